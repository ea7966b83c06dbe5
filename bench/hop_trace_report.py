#!/usr/bin/env python3
"""Where a one-in-flight round trip's time goes, from a KORV_HOP_TRACE file.

  hop_trace_report.py TRACE

Each packet a game sends is followed along the hops, in time order:
game.send -> pc.out (the sending machine's write to its line box) -> lb.pc_in
-> lb.srv_out -> srv.in -> srv.out -> lb.srv_in -> lb.pc_out -> pc.in (the
receiving machine's read) -> game.recv. Prints the median and p90 of each hop
in microseconds, and what the machines did meanwhile (interrupts, idle waits,
the host waits that slept longer than 50 us). Only one packet may be in flight
(the ping/echo phase of bench/pinggame.cpp); the burst phase is left out.
"""
import statistics
import sys

HOPS = ["game.send", "pc.out", "lb.pc_in", "lb.srv_out", "srv.in", "srv.out",
        "lb.srv_in", "lb.pc_out", "pc.in", "game.recv"]


def load(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 4:
                continue
            events.append((int(parts[0]), int(parts[1]), parts[2], int(parts[3])))
    events.sort()
    return events


def pct(values, q):
    v = sorted(values)
    return v[min(len(v) - 1, int(q * (len(v) - 1) + 0.5))]


def main():
    events = load(sys.argv[1])
    # Packets of the ping phase only: kinds 'P' (80) and 'E' (69).
    segments = {h: [] for h in HOPS[1:]}
    totals = []
    slept = []
    irqs = []
    waits = []
    i = 0
    n = len(events)
    while i < n:
        t, pid, what, value = events[i]
        if what != "game.send" or value not in (80, 69):
            i += 1
            continue
        stamps = [t]
        j = i + 1
        ok = True
        for hop in HOPS[1:]:
            while j < n and not (events[j][2] == hop and
                                 (hop != "game.recv" or events[j][1] != pid)):
                if events[j][2] == "game.send":
                    ok = False
                    break
                j += 1
            if not ok or j >= n:
                ok = False
                break
            stamps.append(events[j][0])
        if not ok:
            i += 1
            continue
        for k, hop in enumerate(HOPS[1:]):
            segments[hop].append((stamps[k + 1] - stamps[k]) / 1000)
        totals.append((stamps[-1] - stamps[0]) / 1000)
        inside = events[i:j + 1]
        irqs.append(sum(1 for e in inside if e[2] == "irq"))
        waits.append(sum(1 for e in inside if e[2] == "idle.wait"))
        last_wait = {}
        for e in inside:
            if e[2] == "idle.wait":
                last_wait[e[1]] = e[0]
            elif e[2] == "idle.woke" and e[1] in last_wait:
                d = (e[0] - last_wait.pop(e[1])) / 1000
                if d > 50:
                    slept.append(d)
        i = j
    if not totals:
        print("no one-way trip found")
        return 1
    print(f"one-way trips: {len(totals)}  median {statistics.median(totals):.0f} us"
          f"  p90 {pct(totals, 0.9):.0f} us")
    prev = HOPS[0]
    for hop in HOPS[1:]:
        s = segments[hop]
        print(f"  {prev:>10} -> {hop:<10} median {statistics.median(s):7.1f}"
              f"  p90 {pct(s, 0.9):7.1f}  max {max(s):7.1f}")
        prev = hop
    print(f"  per trip: interrupts {statistics.median(irqs):.0f}, host waits"
          f" {statistics.median(waits):.0f}; waits over 50 us: {len(slept)}"
          f" (total {sum(slept):.0f} us)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
