#!/usr/bin/env python3
"""dosbox_leftovers.py WORK: the processes still running for a test's runs of
the emulator under WORK: confined (a mount whose source lies in WORK) or not
(an argument naming a file of WORK/tmp, the TMPDIR of the runs)."""
import os
import sys

work = sys.argv[1]
for pid in os.listdir("/proc"):
    if not pid.isdigit() or int(pid) == os.getpid():
        continue
    try:
        with open("/proc/%s/mountinfo" % pid) as f:
            mounts = f.read()
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        continue
    roots = [line.split()[3] for line in mounts.splitlines() if len(line.split()) > 4]
    if any(r.startswith(work + "/") for r in roots) or any(
            a.startswith((work + "/tmp/").encode()) for a in args):
        print(pid)
