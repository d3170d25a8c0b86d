#!/usr/bin/env python3
"""Writes Tests/Fixtures/Time/Dates.txt: NanoTime values and their UTC dates, computed
with Python's datetime so that the C++ date conversions are checked against an
independent calendar. Run from the repository root after changing the cases."""

import datetime
import os

EPOCH_2000 = datetime.datetime(2000, 1, 1)
NS = 10**9

def nano(year, month, day, hour=0, minute=0, second=0, ns=0):
    delta = datetime.datetime(year, month, day, hour, minute, second) - EPOCH_2000
    return (delta.days * 86400 + delta.seconds) * NS + ns

CASES = [
    ("the base itself", 0),
    ("one nanosecond before the base", -1),
    ("one second after the base", NS),
    ("the Unix epoch", nano(1970, 1, 1)),
    ("half a second before the Unix epoch", nano(1970, 1, 1) - NS // 2),
    ("before 1970", nano(1969, 7, 20, 20, 17, 40, 123)),
    ("before 1900", nano(1899, 12, 31, 23, 59, 59, 999999999)),
    ("2000 is a leap year", nano(2000, 2, 29, 12, 0, 0, 1)),
    ("the day after", nano(2000, 3, 1)),
    ("last day of a leap year", nano(2004, 12, 31, 23, 59, 59)),
    ("the last second of 32-bit time", nano(2038, 1, 19, 3, 14, 7, 999999999)),
    ("the first second after it", nano(2038, 1, 19, 3, 14, 8)),
    ("2100 is no leap year", nano(2100, 3, 1, 6, 30)),
    ("the largest NanoTime", 2**63 - 1),
    ("the smallest NanoTime", -2**63),
]

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "Tests", "Fixtures", "Time", "Dates.txt")
    with open(path, "w") as out:
        out.write("# Written by Tools/make-date-fixture.py; do not edit.\n")
        out.write("# nanotime year month day hour minute second nanoseconds weekday(0=Sunday) day-of-year(0-based)\n")
        for label, t in CASES:
            seconds, ns = divmod(t, NS)  # floor division, as the dates need
            date = EPOCH_2000 + datetime.timedelta(seconds=seconds)
            weekday = (date.weekday() + 1) % 7
            day_of_year = date.timetuple().tm_yday - 1
            out.write(f"{t} {date.year} {date.month} {date.day} {date.hour} {date.minute} {date.second} "
                      f"{ns} {weekday} {day_of_year} # {label}\n")

if __name__ == "__main__":
    main()
