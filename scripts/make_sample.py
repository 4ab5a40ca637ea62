#!/usr/bin/env python3
"""Writes samples/beacon_sample.log: a receiver-style log of one simulated pass
with 250 telemetry frames among status and noise lines. Deterministic."""
import math
import random
import sys
from pathlib import Path

MARKER = "quorvat.org "


def frame(seq: int, bus_time: int, rng: random.Random) -> str:
    page_byte = seq % 256
    page = page_byte % 4
    b = [0] * 26
    b[0] = seq & 0xFF
    b[1], b[2], b[3] = bus_time & 0xFF, (bus_time >> 8) & 0xFF, (bus_time >> 16) & 0xFF

    def put16(k, v):
        v = max(0, min(0xFFFF, int(v)))
        b[k], b[k + 1] = v & 0xFF, v >> 8

    sun = max(0.0, math.sin(seq / 40.0 + page))
    put16(4, 20 + 60 * sun + rng.randint(0, 3))             # solar current raw
    put16(6, 560 + 120 * sun + rng.randint(0, 4))           # solar temperature raw
    b[8] = [0x1F, 3 + seq // 200, 7, 2][page]               # health byte
    put16(9, [560, 512 + rng.randint(0, 40), 14 + rng.randint(0, 3), 420][page])
    put16(11, [350, 400, 420, 560][page] + rng.randint(0, 2))
    put16(13, [10, 12, 2 + seq // 100, seq // 8][page])
    put16(15, seq // 4)                                     # payload data page
    put16(17, 2210 + int(40 * math.sin(seq / 25.0)))        # median temperature, hundredths
    b[19] = page_byte
    put16(20, 900 + 300 * sun)
    put16(22, 700 + 250 * sun)
    put16(24, 500 + 150 * sun)
    return MARKER + "".join(f"{x:02X}" for x in b)


def main() -> None:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "samples" / "beacon_sample.log"
    rng = random.Random(20171124)
    lines = ["# beacon receiver log, station KV-1, 437.505 MHz, 9k6 GMSK",
             "2017-11-24 10:12:00 receiver started, waiting for AOS"]
    bus_time = 1_203_400
    for seq in range(250):
        bus_time += rng.choice([4, 4, 4, 5])
        stamp = f"2017-11-24 10:{12 + seq // 60:02d}:{seq % 60:02d}"
        if seq % 7 == 3:
            lines.append(f"{stamp} rssi -1{rng.randint(10, 25)} dBm, doppler {rng.randint(-9000, 9000)} Hz")
        if seq % 50 == 17:
            lines.append(f"{stamp} CRC error, frame dropped")
        lines.append(f"{stamp} KV-1 {frame(seq, bus_time, rng)}")
    lines.append("2017-11-24 10:17:00 LOS, 250 frames received")
    out.write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
