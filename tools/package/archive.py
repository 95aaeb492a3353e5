#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Packs a folder into a .zip or .tar.gz that depends on nothing but the files'
names, contents and executable bits: entries in name order, every time stamp
SOURCE_DATE_EPOCH, owner and group 0 without names, modes 0755 for folders and
executables and 0644 for the rest, no gzip name or time. The same folder gives
the same bytes on any machine, whatever the umask, clock or user.

    archive.py OUTPUT.zip|OUTPUT.tar.gz FOLDER [PREFIX]

PREFIX, when given, is a folder name every entry is put under."""

import gzip
import os
import stat
import sys
import tarfile
import time
import zipfile


def entries(folder):
    """(relative name, full path, is a folder) of everything under folder, sorted
    by name; folders come before what they hold."""
    found = []
    for parent, dirs, files in os.walk(folder):
        dirs.sort()
        for name in dirs + files:
            full = os.path.join(parent, name)
            if os.path.islink(full):
                raise SystemExit(f"archive: {full} is a symbolic link; the packages hold none")
            found.append((os.path.relpath(full, folder).replace(os.sep, "/"), full, name in dirs))
    return sorted(found)


def mode_of(full, is_dir):
    return 0o755 if is_dir or os.stat(full).st_mode & stat.S_IXUSR else 0o644


def write_zip(output, items, epoch):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
    with zipfile.ZipFile(output, "w") as z:
        for name, full, is_dir in items:
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below count
            mode = mode_of(full, is_dir)
            info.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode) << 16
            if is_dir:
                info.external_attr |= 0x10  # the MS-DOS folder bit
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(full, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def write_tar_gz(output, items, epoch):
    with open(output, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as gz, \
            tarfile.open(fileobj=gz, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, full, is_dir in items:
            info = tarfile.TarInfo(name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mode = mode_of(full, is_dir)
            if is_dir:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = os.path.getsize(full)
                with open(full, "rb") as f:
                    tar.addfile(info, f)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    output, folder = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3].strip("/") if len(sys.argv) == 4 else ""
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    items = entries(folder)
    if prefix:
        items = [(prefix, folder, True)] + [(prefix + "/" + name, full, d) for name, full, d in items]
    if output.endswith(".zip"):
        write_zip(output, items, epoch)
    elif output.endswith(".tar.gz"):
        write_tar_gz(output, items, epoch)
    else:
        raise SystemExit("archive: the output must end in .zip or .tar.gz")


if __name__ == "__main__":
    main()
