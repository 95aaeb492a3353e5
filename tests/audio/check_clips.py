#!/usr/bin/env python3
"""Decodes the clips in a capture of what the audio stream sent to the caller's
terminal apart from the door's code, and checks them: WAV clips with Python's own
base64 and wave modules, FLAC clips with libsndfile's in-memory reader (the
decoder SyncTERM uses), stored and loaded or loaded inline.

usage: check_clips.py CAPTURE CLIPS CHECK [HZ]
  CAPTURE  the bytes the caller's end received
  CLIPS    how many clips it must hold
  CHECK    format | tone (a sine of HZ) | silence | clipped
Prints what it found; exits 1 with the reason when a check fails.
"""
import base64
import io
import os
import re
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import sndfile_reader  # noqa: E402

CLIP = re.compile(rb"\x1b_SyncTERM:(?:C;S;nesa[0-7]\.(?:wav|flac)|A;LoadBlob;S=20[0-7]);([A-Za-z0-9+/=]*)\x1b\\")
RATE = 16000
FRAMES = 3200


def fail(reason):
    print(reason)
    sys.exit(1)


def wav_frames(data, n):
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail("clip %d is not RIFF/WAVE" % n)
    # wave accepts only PCM; anything else raises.
    with wave.open(io.BytesIO(data)) as clip:
        shape = (clip.getnchannels(), clip.getsampwidth(), clip.getframerate(),
                 clip.getcomptype(), clip.getnframes())
        if shape != (1, 1, RATE, "NONE", FRAMES):
            fail("clip %d: channels, bytes, rate, compression, frames = %r" % (n, shape))
        return clip.readframes(FRAMES)


def flac_frames(data, n):
    try:
        info, samples = sndfile_reader.decode(data)
    except ValueError as e:
        fail("clip %d: %s" % (n, e))
    want = {"frames": FRAMES, "samplerate": RATE, "channels": 1,
            "format": sndfile_reader.FORMAT_FLAC | sndfile_reader.FORMAT_PCM_S8}
    if info != want:
        fail("clip %d: %r" % (n, info))
    if any(s % 256 for s in samples):
        fail("clip %d holds samples finer than 8 bits" % n)
    # Back to the unsigned bytes of an 8-bit WAV clip.
    return bytes(s // 256 + 128 for s in samples)


def decode_clips(capture):
    clips = []
    for match in CLIP.finditer(capture):
        data = base64.b64decode(match.group(1), validate=True)
        frames = flac_frames(data, len(clips)) if data[:4] == b"fLaC" else wav_frames(data, len(clips))
        if len(frames) != FRAMES:
            fail("clip %d holds %d frames" % (len(clips), len(frames)))
        clips.append(frames)
    return clips


def frequency(samples):
    """Rising crossings of the middle level per second."""
    rising = sum(1 for a, b in zip(samples, samples[1:]) if a < 127.5 <= b)
    return rising * RATE / len(samples)


def main():
    capture_path, want_clips, check = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(capture_path, "rb") as f:
        clips = decode_clips(f.read())
    if len(clips) != want_clips:
        fail("%d clips, want %d" % (len(clips), want_clips))
    samples = b"".join(clips)
    if check == "tone":
        want = float(sys.argv[4])
        found = frequency(samples)
        if abs(found - want) > 2.0:
            fail("tone of %.1f Hz, want %.1f Hz" % (found, want))
        print("tone of %.1f Hz" % found)
    elif check == "silence":
        if set(samples) != {127}:
            fail("silence holds bytes %s" % sorted(set(samples)))
    elif check == "clipped":
        if set(samples) != {6, 248}:
            fail("loud input gives bytes %s" % sorted(set(samples)))
    elif check != "format":
        fail("unknown check " + check)
    print("%d clips of %d frames" % (len(clips), FRAMES))


if __name__ == "__main__":
    main()
