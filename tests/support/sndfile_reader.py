# SPDX-License-Identifier: GPL-2.0-or-later
"""Sound files decoded by libsndfile (Debian's libsndfile1) through its in-memory
reader, sf_open_virtual, the way SyncTERM reads the clips it is sent: an outside
decoder for the door's FLAC (and WAV) clips.

decode(data) gives (info, samples): info a dict of frames, samplerate, channels and
format, samples the 16-bit values libsndfile reads (an 8-bit sample s reads as
s * 256, unsigned 8-bit WAV bytes taken as b - 128). It raises ValueError for a
file libsndfile will not open."""

import ctypes
import ctypes.util

FORMAT_WAV = 0x010000
FORMAT_FLAC = 0x170000
FORMAT_PCM_S8 = 0x0001
FORMAT_PCM_U8 = 0x0005

_count = ctypes.c_int64
_GET_LENGTH = ctypes.CFUNCTYPE(_count, ctypes.c_void_p)
_SEEK = ctypes.CFUNCTYPE(_count, _count, ctypes.c_int, ctypes.c_void_p)
_READ = ctypes.CFUNCTYPE(_count, ctypes.c_void_p, _count, ctypes.c_void_p)
_WRITE = ctypes.CFUNCTYPE(_count, ctypes.c_void_p, _count, ctypes.c_void_p)
_TELL = ctypes.CFUNCTYPE(_count, ctypes.c_void_p)


class _VirtualIO(ctypes.Structure):
    _fields_ = [("get_filelen", _GET_LENGTH), ("seek", _SEEK), ("read", _READ),
                ("write", _WRITE), ("tell", _TELL)]


class _Info(ctypes.Structure):
    _fields_ = [("frames", _count), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


_lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
_lib.sf_open_virtual.restype = ctypes.c_void_p
_lib.sf_open_virtual.argtypes = [ctypes.POINTER(_VirtualIO), ctypes.c_int, ctypes.POINTER(_Info),
                                 ctypes.c_void_p]
_lib.sf_read_short.restype = _count
_lib.sf_read_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), _count]
_lib.sf_close.argtypes = [ctypes.c_void_p]
_lib.sf_strerror.restype = ctypes.c_char_p
_lib.sf_strerror.argtypes = [ctypes.c_void_p]
_lib.sf_error.argtypes = [ctypes.c_void_p]
_SFM_READ = 0x10


def decode(data):
    data = bytes(data)
    at = [0]

    def get_length(_):
        return len(data)

    def seek(offset, whence, _):
        to = {0: offset, 1: at[0] + offset, 2: len(data) + offset}.get(whence, -1)
        if to < 0 or to > len(data):
            return -1
        at[0] = to
        return to

    def read(out, count, _):
        count = max(0, min(count, len(data) - at[0]))
        ctypes.memmove(out, data[at[0]:at[0] + count], count)
        at[0] += count
        return count

    def write(_out, _count_, _):
        return 0

    def tell(_):
        return at[0]

    io = _VirtualIO(_GET_LENGTH(get_length), _SEEK(seek), _READ(read), _WRITE(write), _TELL(tell))
    info = _Info()
    handle = _lib.sf_open_virtual(ctypes.byref(io), _SFM_READ, ctypes.byref(info), None)
    if not handle:
        raise ValueError("libsndfile will not open it: %s" % _lib.sf_strerror(None).decode())
    try:
        # One more than it claims, so that samples beyond the stated length show.
        want = info.frames * info.channels + 1
        buffer = (ctypes.c_short * want)()
        got = _lib.sf_read_short(handle, buffer, want)
        if _lib.sf_error(handle):
            raise ValueError("libsndfile: %s" % _lib.sf_strerror(handle).decode())
        samples = list(buffer[:got])
    finally:
        _lib.sf_close(handle)
    return ({"frames": info.frames, "samplerate": info.samplerate, "channels": info.channels,
             "format": info.format}, samples)
