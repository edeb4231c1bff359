"""zeltan.exe against the least program that does the dial's job
(zeltan-least.exe, tests/bench/least_program_win32.cpp: one thread, one
read and at most one paint per 16 ms frame), on the same feed in the same
run: the stand-in at COM3 turning its rotor at exactly the 115200-baud line
rate (11,520 bytes a second), no status poll. The two run one after the
other, alternating (twice each at full length), each round followed by
zeltan-reads2ms.exe, the program reading a streaming line every 2 ms as it
did before it read once a frame (what the frame's spacing saves); then the
recording build zeltan-paced.exe once for the dial's paints, and
zeltan.exe once more (twice at full length) with the status poll running
and the rotor still.

For each run: the CPU of every thread of the program (% of one core, from
/proc/PID/task/*/stat) and of the prefix's wineserver, each thread's wakes
per second (voluntary context switches: a wait that ended, a proxy for its
reads, timers and messages; how many of a thread's waits end in a wake
rather than a preemption depends on where the wineserver runs, so it moves
from run to run) and read system calls per second (the port's reads, Wine's
server replies and the X server's alike: the steadier count of round trips). The least program also says what it
did (reads, reports, paints, the pass count), which is checked against a
model of the sent reports: it must take every one. Printed at the end: the
CPU ratio of zeltan.exe to the least program, and with the poll running the
CPU per thousand answered polls. It fails only if it cannot run.

Short unless ZELTAN_BENCH=full (tools/bench): each run once, a second of
measuring each.

usage: least_program_benchmark.py UIDRIVER_EXE ZELTAN_EXE LEAST_EXE PACED_EXE READS2MS_EXE
(the stand-in runs with --line-rate 11520 --step 4)
"""
import os
import statistics
import sys
import tempfile
import time

from dial_pacing_test import expected_dial
from harness import FULL_BENCHMARK, Driver, Program, Standin, replies, thread_cpu, thread_files, wine_path
from pacing_benchmark import process_cpu, read_stats, wineserver_pid

LINE_RATE = 11520
STREAM_SECONDS = 6 if FULL_BENCHMARK else 1
POLLED_SECONDS = 4 if FULL_BENCHMARK else 1
SETTLE_SECONDS = 1.0 if FULL_BENCHMARK else 0.5  # after the port is open (and Читать)
ROUNDS = 2 if FULL_BENCHMARK else 1


class Line:
    """What the stand-in has written into the line (its tx bytes) and how
    many status polls it has answered, read from its transcript as it grows."""

    def __init__(self, standin):
        self.f = open(standin.transcript.path)
        self.tx = bytearray()
        self.update()

    def update(self):
        for line in self.f.readlines():
            if line.startswith("tx "):
                self.tx += bytes.fromhex("".join(line.split()[1:]))
        return len(self.tx)

    def answers(self):
        return self.tx.count(b"V")

    def settle(self, quiet_looks=3):
        """Waits until nothing more has gone out for QUIET_LOOKS looks."""
        last, still, deadline = None, 0, time.monotonic() + 20
        while still < quiet_looks and time.monotonic() < deadline:
            time.sleep(0.2)
            now = self.update()
            still = still + 1 if now == last else 0
            last = now


def thread_counters(pid):
    """{tid: (wakes, involuntary switches, read syscalls)} of every thread."""
    counters = {}
    for tid, texts in thread_files(pid, "status", "io"):
        status, io = (dict(line.split(":", 1) for line in text.splitlines() if ":" in line)
                      for text in texts)
        counters[tid] = (int(status["voluntary_ctxt_switches"]),
                         int(status["nonvoluntary_ctxt_switches"]), int(io["syscr"]))
    return counters


class Sample:
    """Every counter of the program and the wineserver at one moment."""

    def __init__(self, pid, server):
        self.time = time.monotonic()
        self.cpu = thread_cpu(pid)
        self.counters = thread_counters(pid)
        self.server = process_cpu(server) if server else None


class Run:
    def __init__(self, label, load):
        self.label, self.load = label, load
        self.threads = []  # (label, cpu %, wakes/s, involuntary/s, read calls/s): main, worker, others
        self.total = self.server = self.polls = None
        self.stats = {}
        self.notes = []

    def take(self, pid, a, b):
        seconds = b.time - a.time
        for tid, (name, cpu) in b.cpu.items():
            share = (cpu - a.cpu.get(tid, (name, 0.0))[1]) / seconds * 100
            w0 = a.counters.get(tid, (0, 0, 0))
            w1 = b.counters.get(tid, w0)
            rates = [(w1[i] - w0[i]) / seconds for i in range(3)]
            if tid == pid or share >= 0.05 or rates[0] >= 1:
                self.threads.append(("main" if tid == pid else f"{name}[{tid}]", share, *rates))
        # zeltan.exe's one thread of its own besides main is the worker: the
        # other thread that wakes most (Wine's own threads hardly wake).
        others = [t for t in self.threads if t[0] != "main"]
        if others:
            worker = max(others, key=lambda t: t[2])
            self.threads[self.threads.index(worker)] = ("worker",) + worker[1:]
        self.threads.sort(key=lambda t: (t[0] != "main", t[0] != "worker", -t[1]))
        self.total = sum(t[1] for t in self.threads)
        if a.server is not None and b.server is not None:
            self.server = (b.server - a.server) / seconds * 100


def measure(label, exe, load, driver, standin, work):
    """One program, started, connected, measured under LOAD and closed."""
    run = Run(label, load)
    least = label == "least"
    window = "ZELTAN_LEAST" if least else "ZELTAN"
    stats_path = os.path.join(work, "stats.txt")
    if os.path.exists(stats_path):
        os.remove(stats_path)
    env = {"ZELTAN_LEAST_STATS" if least else "ZELTAN_DIAL_STATS": wine_path(stats_path)}
    line = Line(standin)
    program = Program(exe, env)
    try:
        if not replies(driver.run(f"wait-window {window} 60000\n"), "window"):
            # Seen once in a run on a fresh clone (the polled run measured
            # nothing): said with how the program stands, for its cause.
            run.notes.append(f"NOT MEASURED: no window within 60 s; {Program.states()}")
        if not least:
            errors = replies(driver.run('wait-window ZELTAN 5000\nset-text @PortCombo "COM3"\n'
                                        'click @OpenBtn\nexpect 20000 value=0 enabled @OpenBtn\n' +
                                        ("click @ReadBtn\n" if load == "polled" else "")), "error")
            if errors:
                run.notes.append(f"NOT MEASURED: {errors[0]}; {Program.states()}")
        time.sleep(SETTLE_SECONDS)
        pid, server = program.proc.pid, wineserver_pid()
        first = line.update()
        if load == "line rate":
            standin.command("turn right", settle=0.5)
        a = Sample(pid, server)
        sent0, answers0 = line.update(), line.answers()
        time.sleep(STREAM_SECONDS if load == "line rate" else POLLED_SECONDS)
        b = Sample(pid, server)
        line.update()
        run.take(pid, a, b)
        run.polls = (line.answers() - answers0) / (b.time - a.time)
        run.rate = (line.update() - sent0) / (b.time - a.time)
        if load == "line rate":
            standin.command("stop", settle=0.2)
            run.streamed = time.monotonic() - a.time + 0.5
            line.settle()
        run.sent = bytes(line.tx[first:])
        driver.run(f"wait-window {window} 5000\nclose\n")
        if program.wait(10) is None:
            run.notes.append("did not end within 10 s of its close")
        run.stats = read_stats(stats_path)
    finally:
        program.end()
        line.f.close()
    if least and load == "line rate":
        check_least(run)
    return run


def check_least(run):
    """The least program must have done the whole job: every report sent
    taken, the pass count and the arms as the model has them."""
    s = run.stats
    if not s:
        run.notes.append("MISMATCH: the least program wrote no figures")
        return
    arms, count, reports = expected_dial(run.sent)
    took = int(s.get("reports", -1))
    shown = [int(s.get(f"arm{i}", -1)) for i in range(3)]
    same = took == reports and int(s.get("count", -1)) == count and shown == arms
    run.notes.append(f"{'took' if same else 'MISMATCH: took'} {took} of {reports} reports sent; "
                     f"count {int(s.get('count', -1))} (model {count}); arms {shown} (model {arms})")


def describe(run):
    print(f"-- {run.label}, {run.load}")
    if run.load == "line rate":
        print(f"   bytes sent: {run.rate:.0f} B/s ({run.rate / LINE_RATE:.2f}x the line rate)")
    else:
        print(f"   status polls answered: {run.polls:.0f}/s")
    server = f"; wineserver {run.server:.1f} %" if run.server is not None else ""
    print(f"   CPU: {run.total:.1f} % of a core{server}")
    for name, share, wakes, forced, reads in run.threads:
        print(f"     {name}: {share:.1f} %, {wakes:.0f} wakes/s, {forced:.0f} preempted/s, "
              f"{reads:.0f} read calls/s")
    s = run.stats
    if run.label == "least" and s.get("seconds"):
        print(f"   frames: {s['frames'] / s['seconds']:.1f}/s; while streaming: "
              f"reads {s['reads'] / run.streamed:.0f}/s, paints {max(s['paints'] - 1, 0) / run.streamed:.0f}/s")
    if s.get("stream_seconds"):
        print(f"   dial paints while streaming: {s['stream_paints'] / s['stream_seconds']:.0f}/s; "
              f"refreshes asked: {s['requests'] / s['stream_seconds']:.0f}/s")
    for note in run.notes:
        print(f"   {note}")


def summary(runs):
    def mean(values):
        values = [v for v in values if v is not None]
        return statistics.mean(values) if values else None

    def of(label, load):
        return [r for r in runs if r.label == label and r.load == load]

    least, shipped = of("least", "line rate"), of("zeltan.exe", "line rate")
    print("\n== summary")
    own, floor = mean(r.total for r in shipped), mean(r.total for r in least)
    if own is not None and floor:
        print(f"line rate: CPU zeltan.exe / least = {own / floor:.1f}x "
              f"(zeltan.exe {own:.1f} %, least {floor:.1f} % of a core; "
              f"runs {', '.join(f'{r.total:.1f}' for r in shipped)} / "
              f"{', '.join(f'{r.total:.1f}' for r in least)})")
        own_s, floor_s = mean(r.server for r in shipped), mean(r.server for r in least)
        if own_s is not None and floor_s is not None and floor + floor_s > 0:
            print(f"line rate, with the wineserver: {(own + own_s) / (floor + floor_s):.1f}x "
                  f"({own + own_s:.1f} % / {floor + floor_s:.1f} %)")
    before = of("2 ms reads", "line rate")
    gap = mean(r.total for r in before)
    if gap is not None and own and floor:
        print(f"line rate: CPU 2 ms reads (as before) = {gap:.1f} %: "
              f"zeltan.exe {own / gap:.2f}x it; it {gap / floor:.1f}x least "
              f"(runs {', '.join(f'{r.total:.1f}' for r in before)})")
    for label, group in (("zeltan.exe", shipped), ("2 ms reads", before), ("least", least)):
        for r in group:
            parts = [f"{t[0]} {t[1]:.1f} % {t[2]:.0f} wakes/s {t[4]:.0f} read calls/s"
                     for t in r.threads[:3]]
            print(f"line rate, {label} threads: {'; '.join(parts)}")
    paced = of("paced", "line rate")
    if paced and paced[0].stats.get("stream_seconds"):
        s = paced[0].stats
        print(f"line rate, zeltan-paced paints: {s['stream_paints'] / s['stream_seconds']:.0f}/s")
    for r in least:
        if r.stats.get("seconds"):
            print(f"line rate, least paints: {max(r.stats['paints'] - 1, 0) / r.streamed:.0f}/s, "
                  f"reads {r.stats['reads'] / r.streamed:.0f}/s")
    for r in of("zeltan.exe", "polled"):
        if r.polls:
            per = r.total * 10 / (r.polls / 1000)  # CPU ms a second / thousands of answers a second
            with_server = f" ({(r.total + r.server) * 10 / (r.polls / 1000):.0f} ms with the wineserver)" \
                if r.server is not None else ""
            print(f"polled: {r.polls:.0f} answered polls/s, CPU {r.total:.1f} %, "
                  f"{per:.0f} ms of CPU per 1000 answered polls{with_server}")
    for r in runs:
        for note in r.notes:
            if note.startswith(("MISMATCH", "NOT MEASURED")):
                print(f"{r.label}: {note}")


def main():
    driver_exe, shipped, least_exe, paced_exe, reads2ms_exe = sys.argv[1:6]
    driver = Driver(driver_exe)
    standin = Standin(3)
    work = tempfile.mkdtemp(prefix="zeltan-least-")
    plan = []
    for _ in range(ROUNDS):
        plan += [("least", least_exe, "line rate"), ("zeltan.exe", shipped, "line rate"),
                 ("2 ms reads", reads2ms_exe, "line rate")]
    plan += [("paced", paced_exe, "line rate")]
    plan += [("zeltan.exe", shipped, "polled")] * ROUNDS
    runs = []
    for label, exe, load in plan:
        run = measure(label, exe, load, driver, standin, work)
        describe(run)
        sys.stdout.flush()
        runs.append(run)
    summary(runs)


if __name__ == "__main__":
    main()
