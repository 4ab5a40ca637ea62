#!/usr/bin/env python3
"""Writes a large synthetic receiver log for memory and speed measurements:
SIZE_MIB of noise lines with FRAMES frame lines spread evenly among them.
Usage: make_big_log.py SIZE_MIB FRAMES PATH"""
import sys


def main() -> None:
    size = int(sys.argv[1]) << 20
    frames = int(sys.argv[2])
    noise = b"".join(b"2026-12-12 10:00:%02d rx: rssi -11%d dBm doppler +43%02d Hz snr 11.%d dB\r\n"
                     % (i % 60, i % 10, i % 100, i % 10) for i in range(1000))
    every = size // max(frames, 1)
    written = 0
    made = 0
    with open(sys.argv[3], "wb", buffering=1 << 20) as out:
        while written < size:
            out.write(noise)
            written += len(noise)
            if made < frames and written >= (made + 0.5) * every:
                b = [(made * 31 + k * 7) & 0xFF for k in range(26)]
                b[1], b[2], b[3] = made & 0xFF, (made >> 8) & 0xFF, 0
                line = b"AOS quorvat.org " + "".join(f"{x:02X}" for x in b).encode() + b"\r\n"
                out.write(line)
                written += len(line)
                made += 1
        while made < frames:
            out.write(b"quorvat.org " + b"00" * 26 + b"\r\n")
            made += 1


if __name__ == "__main__":
    main()
