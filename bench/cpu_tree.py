#!/usr/bin/env python3
"""cpu_tree.py [--by-name] ROOT...: the CPU seconds used so far by the live
processes under each ROOT (itself included), split in two: the machine's
processes (pc, the bridge and the driver) and the emulator's
(dosbox, bwrap, its gate). Prints "MACHINE EMULATOR" for each ROOT, one line
each; --by-name prints "NAME SECONDS" for each process name instead."""
import os
import sys

TICK = os.sysconf("SC_CLK_TCK")
EMULATOR = {"dosbox", "bwrap", "gate", "korvpc_dosbox_g", "dosbox_light.sh"}


def run_time(pid, rest):
    """Seconds on a CPU, to the nanosecond where the kernel keeps it."""
    total = 0
    try:
        for task in os.listdir("/proc/%s/task" % pid):
            with open("/proc/%s/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except OSError:
        return (int(rest[11]) + int(rest[12])) / TICK


def table():
    procs = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        rest = stat[stat.rindex(")") + 2:].split()
        procs[int(pid)] = (comm, int(rest[1]), run_time(pid, rest))
    return procs


by_name = sys.argv[1:2] == ["--by-name"]
procs = table()
for root in map(int, sys.argv[2 if by_name else 1:]):
    machine = emulator = 0.0
    names = {}
    for pid, (comm, _, cpu) in procs.items():
        p = pid
        while p > 1 and p != root:
            p = procs.get(p, ("", 0, 0))[1]
        if p != root:
            continue
        names[comm] = names.get(comm, 0.0) + cpu
        if comm in EMULATOR:
            emulator += cpu
        else:
            machine += cpu
    if by_name:
        for comm, cpu in sorted(names.items()):
            print("%s %.4f" % (comm, cpu))
    else:
        print("%.4f %.4f" % (machine, emulator))
