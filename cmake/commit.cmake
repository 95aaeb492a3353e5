# SPDX-License-Identifier: GPL-2.0-or-later
# Run at every build (cmake -P): writes OUTPUT, a header that names the commit the
# programs are built from for --version. COMMIT, when given, is that commit (a tree
# exported from git has no history to ask; tools/package.sh names it). Otherwise, in
# a git checkout of SOURCE_DIR itself, its HEAD, marked modified when tracked files
# differ from it; elsewhere nothing. The same commit always gives the same text, so
# builds stay reproducible. OUTPUT is rewritten only when its text changes, so a
# build without a new commit rebuilds nothing.
cmake_minimum_required(VERSION 3.20)

set(note "")
if(COMMIT)
  if(NOT COMMIT MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "TOLVANE_COMMIT must be a commit's hexadecimal name: ${COMMIT}")
  endif()
  string(SUBSTRING "${COMMIT}" 0 12 short)
  set(note " (commit ${short})")
else()
  find_program(GIT git)
  if(GIT)
    # Only SOURCE_DIR's own checkout counts, not one it happens to lie in.
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT failed AND top STREQUAL source)
      execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                      OUTPUT_VARIABLE short OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed)
        execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" diff --quiet HEAD --
                        RESULT_VARIABLE modified OUTPUT_QUIET ERROR_QUIET)
        if(modified)
          set(note " (commit ${short}, modified)")
        else()
          set(note " (commit ${short})")
        endif()
      endif()
    endif()
  endif()
endif()

set(text "// Written by cmake/commit.cmake at every build.\n#define TOLVANE_COMMIT_NOTE \"${note}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
