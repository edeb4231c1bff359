"""Figures of the receive loop's and the dial's pacing, side by side, each
build under Wine against the stand-in at COM3, which answers every status
poll at once and, while its rotor turns, sends position reports at exactly
the 115200-baud line rate (11,520 bytes a second), or flat out. The builds
(benchmark-only ones from tests/bench, but the last):

  unpaced        as before pacing: every read at once, every report repaints
  no gap         the program without the gap between reads
  paced          the program
  tick, no gap   the program without the gap, on Windows' 15.625 ms tick
  tick           the program on Windows' 15.625 ms tick
  zeltan.exe     the shipped program, which records nothing

Each is opened and measured under four loads: the rotor still with the
status poll running (Читать starts it: every answer is polled again), the
rotor turning at the line rate without the poll and with it, and the line
flooded. For each: the status polls per second the stand-in received, the
CPU of the program's threads (% of one core, per thread, and of
the wineserver that serves their calls), dial paints per second, the time
from a report's refresh request to the end of the first paint that shows it
(median, 99th percentile, worst), and how long a message sent to the main
window waits. It prints figures; it fails only if it cannot run.

Short unless ZELTAN_BENCH=full (tools/bench): each build runs once, under
one load in turn, so that every build and every load still runs, for half a
second of measuring each.

usage: pacing_benchmark.py UIDRIVER_EXE ZELTAN_EXE LABEL=EXE...
(the stand-in runs with --line-rate 11520)
"""
import os
import subprocess
import sys
import tempfile
import time

from harness import (ENV, FULL_BENCHMARK, TICK, WINE, Driver, DriverTimeout, Program, Standin, process_state,
                     script_bound, thread_cpu)

LINE_RATE = 11520
POLLED_SECONDS = 3 if FULL_BENCHMARK else 0.5
STREAM_SECONDS = 6 if FULL_BENCHMARK else 0.5
FLOOD_SECONDS = 5 if FULL_BENCHMARK else 0.5
SETTLE_SECONDS = 1.0 if FULL_BENCHMARK else 0.5  # after Open (and Читать)
PROBES = 300 if FULL_BENCHMARK else 50  # messages to the main window, one every 10 ms
POLL = b"9+"
FLOOD_BACKLOG = 25000  # reports queued ahead of what the program has taken


def wineserver_pid():
    """The wineserver of this run's prefix (it serves every Wine call that
    needs the server; the driver's calls too)."""
    prefix = ENV["WINEPREFIX"].encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix + b"\0" in f.read() + b"\0":
                    return int(entry)
        except OSError:
            continue
    return None


def process_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Sent:
    """Bytes and reports the stand-in has written into the line so far (the
    pty takes only a few kilobytes ahead of the reader), and the status polls
    it has received, read incrementally."""

    def __init__(self, standin):
        self.f = open(standin.transcript.path)
        self.bytes = self.reports = self.polls = 0
        self.rx_tail = b""
        self.update()

    def update(self):
        for line in self.f.readlines():
            words = line.split()
            if line.startswith("tx "):
                self.bytes += len(words) - 1
                self.reports += words.count("23")
            elif line.startswith("rx "):
                received = self.rx_tail + bytes(int(w, 16) for w in words[1:])
                self.polls += received.count(POLL)
                self.rx_tail = received[-1:]  # a poll may be cut between chunks
        return self.bytes


def read_stats(path):
    stats = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                key, value = line.split()
                stats[key] = float(value)
    return stats


class Run:
    """One program under one load, with every figure it gave."""

    def __init__(self, build, load):
        self.build, self.load = build, load
        self.threads = []  # (label, % of a core), busiest first
        self.total = 0.0
        self.server = None
        self.stats = {}
        self.probe = None
        self.rate = None
        self.polls = None


def measure(label, exe, load, driver, standin, work):
    run = Run(label, load)
    stats_path = os.path.join(work, "dial-stats.txt")
    if os.path.exists(stats_path):
        os.remove(stats_path)
    win_path = "Z:" + stats_path.replace("/", "\\")
    program = Program(exe, {"ZELTAN_DIAL_STATS": win_path})
    probe = None
    try:
        driver.run("wait-window ZELTAN 60000\n")
        driver.run('wait-window ZELTAN 5000\nset-text @PortCombo "COM3"\nclick @OpenBtn\n' +
                   ('click @ReadBtn\n' if load in POLLED else ''))
        time.sleep(SETTLE_SECONDS)
        pid = program.proc.pid
        server = wineserver_pid()
        sent = Sent(standin)
        before = sent.bytes
        offered = sent.reports
        if load in TURNING:
            standin.command("turn right", settle=0.5)
        elif load == "polled":
            pass
        else:
            standin.command(f"burst {FLOOD_BACKLOG}", settle=0.3)
            offered += FLOOD_BACKLOG
        probe_script = f"wait-window ZELTAN 5000\nprobe-wait {PROBES} 10\n"
        probe = subprocess.Popen([WINE, driver.exe, "script"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, env=ENV)
        probe.stdin.write(probe_script.encode())
        probe.stdin.close()
        probe.stdin = None  # given whole: what is left is to read its answer
        cpu0, server0, t0 = thread_cpu(pid), server and process_cpu(server), time.monotonic()
        sent.update()
        polls0 = sent.polls
        if load == "polled":
            time.sleep(POLLED_SECONDS)
            cpu1, server1, t1 = thread_cpu(pid), server and process_cpu(server), time.monotonic()
            sent.update()
            polls1 = sent.polls
            run.rate = (sent.update() - before) / (t1 - t0)
        elif load in TURNING:
            time.sleep(STREAM_SECONDS)
            cpu1, server1, t1 = thread_cpu(pid), server and process_cpu(server), time.monotonic()
            sent.update()
            polls1 = sent.polls
            standin.command("stop", settle=0.5)
            run.rate = (sent.update() - before) / (t1 - t0 + 0.5)
        else:
            # Keep the line full for FLOOD_SECONDS: top the stand-in's queue
            # up whenever the program has taken half of what waits.
            bytes0 = sent.update()
            while time.monotonic() - t0 < FLOOD_SECONDS:
                time.sleep(0.05)
                sent.update()
                if offered - sent.reports < FLOOD_BACKLOG // 2:
                    standin.command(f"burst {FLOOD_BACKLOG}", settle=0)
                    offered += FLOOD_BACKLOG
            cpu1, server1, t1 = thread_cpu(pid), server and process_cpu(server), time.monotonic()
            sent.update()
            polls1 = sent.polls
            run.rate = (sent.update() - bytes0) / (t1 - t0)
            deadline = time.monotonic() + 20
            while sent.reports < offered and time.monotonic() < deadline:
                time.sleep(0.2)
                sent.update()
        seconds = t1 - t0
        run.polls = (polls1 - polls0) / seconds
        for tid, (name, cpu) in cpu1.items():
            share = (cpu - cpu0.get(tid, (name, 0.0))[1]) / seconds * 100
            if share >= 0.05:
                run.threads.append(("main" if tid == pid else f"{name}[{tid}]", share))
        run.threads.sort(key=lambda item: -item[1])
        run.total = sum(share for _, share in run.threads)
        if server:
            run.server = (server1 - server0) / seconds * 100
        try:
            out = probe.communicate(timeout=script_bound(probe_script))[0].decode()
        except subprocess.TimeoutExpired:
            where = process_state(probe.pid)
            probe.kill()
            probe.communicate()
            raise DriverTimeout(f"the probing UI driver ran past the waits of {probe_script!r}; "
                                f"its threads then: {where}; {Program.states()}") from None
        probe = None
        for line in out.splitlines():
            if line.startswith("probe-wait"):
                run.probe = dict(word.split("=") for word in line.split()[1:])
        driver.run("wait-window ZELTAN 5000\nclose\n")
        program.wait(10)
        run.stats = read_stats(stats_path)
    finally:
        if probe is not None and probe.poll() is None:
            probe.kill()
            probe.wait()
        program.end()
    return run


LOADS = ("polled", "line rate", "line rate, polled", "flooded")
POLLED = ("polled", "line rate, polled")  # Читать was sent: the status poll runs
TURNING = ("line rate", "line rate, polled")
LOAD_TITLES = {
    "polled": " (the rotor still; the status poll runs)",
    "line rate": " (115200 baud, 11,520 B/s; no status poll)",
    "line rate, polled": " (115200 baud, 11,520 B/s; the status poll runs)",
    "flooded": " (the stand-in sends as fast as the line takes; no status poll)",
}


def report(runs):
    for load in LOADS:
        print(f"\n== reports {load}{LOAD_TITLES[load]}")
        for run in (r for r in runs if r.load == load):
            print(f"-- {run.build}")
            if load in POLLED:
                print(f"   status polls: {run.polls:.0f}/s")
            if load != "polled":
                print(f"   bytes taken: {run.rate:.0f} B/s ({run.rate / LINE_RATE:.1f}x the line rate)")
            threads = ", ".join(f"{label} {share:.1f}" for label, share in run.threads[:4])
            print(f"   CPU of the program's threads: {run.total:.1f} % of a core ({threads})")
            if run.server is not None:
                print(f"   CPU of the wineserver meanwhile: {run.server:.1f} %")
            s = run.stats
            if s.get("stream_seconds"):
                print(f"   dial paints: {s['stream_paints'] / s['stream_seconds']:.0f}/s; "
                      f"refreshes asked: {s['requests'] / s['stream_seconds']:.0f}/s")
                print(f"   report to screen: median {s['latency_median_us'] / 1000:.1f} ms, "
                      f"99% {s['latency_p99_us'] / 1000:.1f} ms, "
                      f"worst {s['latency_worst_us'] / 1000:.1f} ms "
                      f"({s['shown']:.0f} reports, {s['lost']:.0f} not timed)")
            if run.probe:
                p = run.probe
                print(f"   message to the main window waits: median {float(p['median_us']) / 1000:.2f} ms, "
                      f"99% {float(p['p99_us']) / 1000:.2f} ms, worst {float(p['worst_us']) / 1000:.2f} ms "
                      f"(message {p.get('worst_at', '?')} of {p['count']})")
    by = {(r.build, r.load): r for r in runs}
    print()
    for load in LOADS:
        for build, reference in (("paced", "no gap"), ("tick", "tick, no gap"),
                                 ("zeltan.exe", "no gap")):
            own, ref = by.get((build, load)), by.get((reference, load))
            if load in POLLED and own and ref and ref.polls:
                print(f"{load}: status polls of {build} / {reference} = {own.polls / ref.polls:.2f}")
        for build, reference in (("unpaced", "paced"), ("before", "zeltan.exe")):
            own, ref = by.get((build, load)), by.get((reference, load))
            if own and ref and ref.total > 0:
                print(f"{load}: CPU {build}/{reference} = {own.total / ref.total:.1f}x")


def main():
    driver_exe, shipped = sys.argv[1:3]
    builds = [arg.split("=", 1) for arg in sys.argv[3:]] + [("zeltan.exe", shipped)]
    driver = Driver(driver_exe)
    standin = Standin(3)
    work = tempfile.mkdtemp(prefix="zeltan-pacing-")
    runs = []
    idle = Program(shipped)
    try:
        driver.run("wait-window ZELTAN 60000\n")
        base = [l for l in driver.run("wait-window ZELTAN 5000\nprobe-wait 100 5\n")
                if l.kind == "probe-wait"]
        if base:
            print(f"a message to the idle main window (the driver's own floor): "
                  f"median {float(base[0]['median_us']) / 1000:.2f} ms, "
                  f"worst {float(base[0]['worst_us']) / 1000:.2f} ms")
        driver.run("wait-window ZELTAN 5000\nclose\n")
        idle.wait(10)
    finally:
        idle.end()
    if FULL_BENCHMARK:
        plan = [(label, exe, load) for load in LOADS for label, exe in builds]
    else:
        plan = [(label, exe, LOADS[i % len(LOADS)]) for i, (label, exe) in enumerate(builds)]
    for label, exe, load in plan:
        runs.append(measure(label, exe, load, driver, standin, work))
    report(runs)


if __name__ == "__main__":
    main()
