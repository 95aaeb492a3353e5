#!/usr/bin/env python3
"""Decodes the WAV clips in a capture of what the audio stream sent to the caller's
terminal with Python's own base64 and wave modules, apart from the door's code, and
checks them.

usage: check_clips.py CAPTURE CLIPS CHECK [HZ]
  CAPTURE  the bytes the caller's end received
  CLIPS    how many clips it must hold
  CHECK    format | tone (a sine of HZ) | silence | clipped
Prints what it found; exits 1 with the reason when a check fails.
"""
import base64
import io
import re
import sys
import wave

STORE = re.compile(rb"\x1b_SyncTERM:C;S;nesa[0-7]\.wav;([A-Za-z0-9+/=]*)\x1b\\")
RATE = 16000
FRAMES = 3200


def fail(reason):
    print(reason)
    sys.exit(1)


def decode_clips(capture):
    clips = []
    for match in STORE.finditer(capture):
        data = base64.b64decode(match.group(1), validate=True)
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            fail("clip %d is not RIFF/WAVE" % len(clips))
        # wave accepts only PCM; anything else raises.
        with wave.open(io.BytesIO(data)) as clip:
            shape = (clip.getnchannels(), clip.getsampwidth(), clip.getframerate(),
                     clip.getcomptype(), clip.getnframes())
            if shape != (1, 1, RATE, "NONE", FRAMES):
                fail("clip %d: channels, bytes, rate, compression, frames = %r" % (len(clips), shape))
            frames = clip.readframes(FRAMES)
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
