# SPDX-License-Identifier: GPL-2.0-or-later
# libjxl's fast lossless JPEG XL encoder (BSD-3-Clause), built into the door as one
# translation unit. Its source is taken at configure time from the archive kept
# beside the checkout (../shared/third_party/); where that is absent, the same
# files of the same commit are fetched from the public repository, each checked
# against its known SHA-256. Nothing of it is ever committed here.
set(TOLVANE_FJXL_COMMIT aea3a06e281fdee13e04815bfbf4f4132e7f59ea)
set(TOLVANE_THIRD_PARTY "${PROJECT_SOURCE_DIR}/../shared/third_party" CACHE PATH
    "Folder with the pinned third-party source archives")
set(TOLVANE_FJXL_URL "https://raw.githubusercontent.com/libjxl/libjxl/${TOLVANE_FJXL_COMMIT}" CACHE STRING
    "Where the encoder's files are fetched from when the archive is absent")
set(TOLVANE_FJXL_DIR "${PROJECT_BINARY_DIR}/third_party/libjxl-fast-lossless")

# Each file the build takes, as path=SHA-256 at that commit.
set(TOLVANE_FJXL_FILES
    "LICENSE=8405932022a556380c2d8c272eff154a923feb197233f348ce5f7334fb0a5ede"
    "PATENTS=91915f8ae056a68a3c5bdf05d9f6f78bb6903e27a8ca3a8434c9e4ac87300575"
    "lib/jxl/enc_fast_lossless.cc=1b2c24764921b680c264064ffc24547f9692fea2fcce2fb62784067f73bec252"
    "lib/jxl/enc_fast_lossless.h=5b5b06b99287a8b5db033c2f6277a92b226eff807ce7821ef3d419d9e556e1ed"
    "lib/jxl/base/common.h=117912699c47463593dcc126efbcf5814cbb382c3376f39b25a361abc1b01822"
    "lib/jxl/base/compiler_specific.h=a05ed469d414dbf4b423bb25c8c1fd84042f93a05565c71dc58177de673b9e09"
    "lib/jxl/base/sanitizer_definitions.h=059ef67d7b549bf8655bc508424cc3afb597617f9c27f0c0f48ca290a1560517"
    "lib/jxl/base/status.h=30101c43cc5ebf09a13587aca1a1739fa69d60e5f47dfa1766811d8b638b14e9")

function(tolvane_fjxl_source_ready result)
  set(ready TRUE)
  foreach(entry ${TOLVANE_FJXL_FILES})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 path)
    list(GET pair 1 hash)
    if(NOT EXISTS "${TOLVANE_FJXL_DIR}/${path}")
      set(ready FALSE)
    else()
      file(SHA256 "${TOLVANE_FJXL_DIR}/${path}" got)
      if(NOT got STREQUAL hash)
        set(ready FALSE)
      endif()
    endif()
  endforeach()
  set(${result} ${ready} PARENT_SCOPE)
endfunction()

set(TOLVANE_FJXL_ARCHIVE "${TOLVANE_THIRD_PARTY}/libjxl-fast-lossless-aea3a06.tar.gz")
tolvane_fjxl_source_ready(fjxl_ready)
if(NOT fjxl_ready)
  file(REMOVE_RECURSE "${TOLVANE_FJXL_DIR}")
  if(EXISTS "${TOLVANE_FJXL_ARCHIVE}")
    set(unpack "${PROJECT_BINARY_DIR}/third_party/unpack")
    file(REMOVE_RECURSE "${unpack}")
    file(ARCHIVE_EXTRACT INPUT "${TOLVANE_FJXL_ARCHIVE}" DESTINATION "${unpack}")
    file(RENAME "${unpack}/libjxl-fast-lossless-aea3a06" "${TOLVANE_FJXL_DIR}")
    file(REMOVE_RECURSE "${unpack}")
  else()
    message(STATUS "No ${TOLVANE_FJXL_ARCHIVE}: fetching the fast lossless encoder at ${TOLVANE_FJXL_COMMIT}")
    foreach(entry ${TOLVANE_FJXL_FILES})
      string(REPLACE "=" ";" pair "${entry}")
      list(GET pair 0 path)
      list(GET pair 1 hash)
      file(DOWNLOAD "${TOLVANE_FJXL_URL}/${path}" "${TOLVANE_FJXL_DIR}/${path}" STATUS status TLS_VERIFY ON)
      list(GET status 0 code)
      if(NOT code EQUAL 0)
        list(GET status 1 text)
        file(REMOVE_RECURSE "${TOLVANE_FJXL_DIR}")
        message(FATAL_ERROR "Could not fetch ${path} of libjxl ${TOLVANE_FJXL_COMMIT}: ${text}")
      endif()
    endforeach()
  endif()
  tolvane_fjxl_source_ready(fjxl_ready)
  if(NOT fjxl_ready)
    file(REMOVE_RECURSE "${TOLVANE_FJXL_DIR}")
    message(FATAL_ERROR "The fast lossless encoder's source is not the pinned one (a file's SHA-256 differs)")
  endif()
endif()

add_library(tolvane_fjxl STATIC "${TOLVANE_FJXL_DIR}/lib/jxl/enc_fast_lossless.cc")
target_compile_definitions(tolvane_fjxl PUBLIC FJXL_STANDALONE=1)
target_include_directories(tolvane_fjxl SYSTEM PUBLIC "${TOLVANE_FJXL_DIR}")
# Not our code: its warnings are its authors' business, and -Werror must not break on them.
target_compile_options(tolvane_fjxl PRIVATE -w)
if(TOLVANE_SANITIZE)
  # It copies zero bytes from a writer that has no block yet (memcpy from null with a
  # length of 0): harmless, but UBSan stops the program there. Every other check stays.
  target_compile_options(tolvane_fjxl PRIVATE -fno-sanitize=nonnull-attribute)
endif()
