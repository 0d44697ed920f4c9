#!/usr/bin/env python3
"""Writes time_cases.inc: calendar readings with their values computed by
Python's datetime (proleptic Gregorian calendar), independent of the C++
time code. Run it from this folder; commit its output."""
import datetime as dt
from zoneinfo import ZoneInfo

EPOCH_1904 = dt.datetime(1904, 1, 1)
EPOCH_1601 = dt.datetime(1601, 1, 1)
EPOCH_OLE = dt.datetime(1899, 12, 30)

# (year, month, day, hour, minute, second, microsecond-part, nanoseconds)
READINGS = [
    (1904, 1, 1, 0, 0, 0, 0, 0),
    (1903, 12, 31, 23, 59, 59, 750000, 0),
    (1970, 1, 1, 0, 0, 0, 0, 0),
    (2000, 1, 1, 0, 0, 0, 0, 0),
    (2000, 2, 29, 12, 30, 45, 123456, 789),
    (2020, 3, 1, 0, 0, 0, 0, 0),
    (1899, 12, 30, 12, 0, 0, 0, 0),
    (1899, 12, 29, 6, 0, 0, 0, 0),
    (1601, 1, 1, 0, 0, 0, 0, 0),
    (1600, 2, 29, 23, 59, 59, 999000, 0),
    (1900, 2, 28, 1, 2, 3, 4000, 5),
    (100, 3, 1, 0, 0, 0, 0, 0),
    (1, 1, 1, 0, 0, 0, 0, 0),
    (1972, 12, 31, 23, 59, 59, 0, 0),
    (2038, 1, 19, 3, 14, 8, 0, 0),
    (2100, 2, 28, 18, 0, 0, 500000, 0),
    (2400, 12, 31, 0, 0, 1, 1000, 1),
    (9999, 12, 31, 23, 59, 59, 999999, 999),
    (1973, 7, 4, 10, 11, 12, 13000, 0),
    (2067, 11, 30, 8, 0, 0, 250000, 0),
]


def row(r):
    y, mo, d, h, mi, s, us, ns = r
    t = dt.datetime(y, mo, d, h, mi, s, us)
    delta = t - EPOCH_1904
    whole = delta.days * 86400 + delta.seconds  # floor seconds (microseconds are non-negative)
    ft = t - EPOCH_1601
    ticks = (ft.days * 86400 + ft.seconds) * 10**7 + ft.microseconds * 10 + (ns + 50) // 100
    ole_delta = t.replace(microsecond=(us // 1000) * 1000) - EPOCH_OLE
    day_fraction = (ole_delta.seconds + ole_delta.microseconds / 1e6) / 86400
    # the fraction of a negative date counts forward from that day's midnight
    ole = ole_delta.days + day_fraction if ole_delta.days >= 0 else ole_delta.days - day_fraction
    ods = "%04d%02d%02d%02d%02d%02d%03d%03d%03d" % (y, mo, d, h, mi, s, us // 1000, us % 1000, ns)
    return (f'    {{{y}, {mo}, {d}, {h}, {mi}, {s}, {us // 1000}, {us % 1000}, {ns}, '
            f'{whole}LL, {ticks}LL, {ole!r}, "{ods}"}},')


def local_row(r):
    y, mo, d, h, mi, s = r
    t = dt.datetime(y, mo, d, h, mi, s, tzinfo=ZoneInfo("Europe/Berlin"))
    standard = dt.datetime(y, mo, d, h, mi, s) - dt.timedelta(hours=1)  # the zone's standard offset
    std_epoch = int((standard - dt.datetime(1970, 1, 1)).total_seconds())
    utc = t.astimezone(dt.timezone.utc).replace(tzinfo=None)
    ticks = int((utc - EPOCH_1601).total_seconds()) * 10**7
    return f'    {{{y}, {mo}, {d}, {h}, {mi}, {s}, {int(t.timestamp())}LL, {std_epoch}LL, {ticks}LL}},'


LOCAL = [
    (2021, 1, 15, 12, 0, 0),   # winter time
    (2021, 7, 15, 12, 0, 0),   # summer time
    (1995, 3, 26, 1, 59, 59),  # the second before the spring change
    (2030, 10, 27, 4, 0, 0),   # after the autumn change
]

with open("time_cases.inc", "w") as out:
    out.write("// Written by make_time_table.py from Python's datetime; do not edit.\n")
    out.write("// {y, mo, d, h, mi, s, ms, us, ns, seconds since 1904, file-time ticks, automation date, ODS text}\n")
    out.write("#define TIME_CASES \\\n")
    out.write(" \\\n".join(row(r) for r in READINGS) + "\n")
    out.write("// Europe/Berlin: {y, mo, d, h, mi, s, time_t, time_t read as standard time, UTC file-time ticks}\n")
    out.write("#define LOCAL_TIME_CASES \\\n")
    out.write(" \\\n".join(local_row(r) for r in LOCAL) + "\n")
