#!/usr/bin/env python3
"""Writes a synthetic mission: receiver logs of several ground stations over
DAYS days of passes, for trying the mission archive and the mission view.
Five passes a day of ten minutes, one frame a second; each station hears
the passes over it, so logs overlap. The battery voltage ages over the
mission and swings with each orbit; the satellite resets twice (at 40 % and
75 % of the mission), restarting its bus clock and counting up its startup
counter. Lines look like
  2017-11-24 10:12:00.250 KV-1 quorvat.org 00....
Ten years (--years 10) come to about 11,000,000 frames on 19,000,000 lines
(1.7 GB).
Usage: make_mission_logs.py DAYS FOLDER [START]   (START like 2017-01-01)
       make_mission_logs.py --years YEARS FOLDER [START]"""
import datetime
import math
import os
import random
import sys

STATIONS = [("KV-1", 0.20), ("OZ-2", 0.65), ("PA-3", 0.90)]  # name, where in the day it looks
PASS_SECONDS = 600
ORBIT_SECONDS = 5760  # 96 minutes


def frame_digits(bus_time, page, k, battery, startup, temp):
    b = [0] * 26
    b[1], b[2], b[3] = bus_time & 0xFF, (bus_time >> 8) & 0xFF, (bus_time >> 16) & 0xFF
    solar = 200 + (k * 37) % 300
    b[4], b[5] = solar & 0xFF, solar >> 8
    b[6], b[7] = 0x30, 0x01
    b[8] = startup if page == 1 else 31
    b[9], b[10] = 0x20, 0x01
    raw = int(round((battery + 0.05) / 0.0119)) if page == 0 else 400
    b[11], b[12] = raw & 0xFF, raw >> 8
    b[13], b[14] = 0x10, 0x00
    b[15], b[16] = k & 0xFF, (k >> 8) & 0xFF
    t = int(round(temp * 100)) & 0xFFFF
    b[17], b[18] = t & 0xFF, t >> 8
    b[19] = 4 + page
    for i in range(20, 26):
        b[i] = (k * (i + 3)) & 0xFF
    return "".join(f"{x:02X}" for x in b)


def main():
    args = sys.argv[1:]
    if len(args) < 2 or (args[0] == "--years" and len(args) < 3):
        sys.exit(__doc__)
    if args[0] == "--years":
        days = float(args[1]) * 365.25
        args = args[2:]
    else:
        days = float(args[0])
        args = args[1:]
    folder = args[0]
    start = datetime.datetime.fromisoformat(args[1] if len(args) > 1 else "2017-01-01")
    start = start.replace(tzinfo=datetime.timezone.utc)
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(1)
    total = days * 86400
    resets = [total * 0.40, total * 0.75]
    logs = {name: open(os.path.join(folder, f"{name}.log"), "w", buffering=1 << 20)
            for name, _ in STATIONS}
    epoch_start = 0.0
    startup = 3
    k = 0
    frames = 0
    # Passes: five a day, at drifting times.
    passes = []
    day = 0
    while day * 86400 < total:
        for n in range(5):
            at = day * 86400 + (n * 0.2 + 0.05 * math.sin(day / 5.0 + n)) * 86400
            if at + PASS_SECONDS < total:
                passes.append(at)
        day += 1
    for at in passes:
        while resets and at > resets[0]:
            epoch_start = resets.pop(0)
            startup += 1
        day_part = (at % 86400) / 86400
        hearing = [name for name, look in STATIONS
                   if min(abs(day_part - look), 1 - abs(day_part - look)) < 0.3]
        if not hearing:
            hearing = [STATIONS[0][0]]
        for i in range(PASS_SECONDS):
            t = at + i
            k += 1
            frames += 1
            bus = int(t - epoch_start) & 0xFFFFFF
            age = t / total
            battery = 4.1 - 0.35 * age + 0.05 * math.sin(2 * math.pi * t / ORBIT_SECONDS)
            temp = 20 + 15 * math.sin(2 * math.pi * t / ORBIT_SECONDS)
            digits = frame_digits(bus, k % 4, k, battery, startup, temp)
            stamp = start + datetime.timedelta(seconds=t)
            for name in hearing:
                if rng.random() < 0.03:
                    continue  # a frame this station missed
                late = datetime.timedelta(milliseconds=200 + rng.randrange(100))
                when = (stamp + late).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
                logs[name].write(f"{when} {name} quorvat.org {digits}\n")
    for log in logs.values():
        log.close()
    print(f"{frames} frames in {len(passes)} passes, {len(STATIONS)} station logs in {folder}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
