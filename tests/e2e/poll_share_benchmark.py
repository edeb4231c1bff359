"""The status poll's share of a 19200-baud line, after one Читать and after
six, through the real program against the stand-in at COM3: the stand-in
answers each "9+" 2 ms late (--poll-answer-ms 2) and, while its rotor
turns, fills what the answers leave of the line's 1,920 bytes a second with
position reports (--line-rate 1920). For each: the answers and reports per
second the stand-in sent, the share of its bytes that are answers to the
poll, and the time from a report's refresh request to the paint that shows
it (median, 99th percentile; the program built with the dial's recorder,
zeltan-paced, which writes them). One poll
at a time gives the same figures after six Читать as after one. It prints
figures; it fails only if it cannot run.

usage: poll_share_benchmark.py UIDRIVER_EXE ZELTAN_PACED_EXE
(the stand-in runs with --line-rate 1920 --poll-answer-ms 2)
"""
import os
import sys
import tempfile
import time

from harness import FULL_BENCHMARK, Driver, Program, Standin
from pacing_benchmark import read_stats

LINE_RATE = 1920
MEASURE_SECONDS = 6 if FULL_BENCHMARK else 3
SETTLE_SECONDS = 1.0


class Line:
    """What the stand-in sent so far: its bytes, and the answers to the poll
    among them (each a state character and "V", two bytes)."""

    def __init__(self, standin):
        self.f = open(standin.transcript.path)
        self.bytes = self.answers = self.reports = 0
        self.update()

    def update(self):
        for line in self.f.readlines():
            if line.startswith("tx "):
                sent = bytes(int(w, 16) for w in line.split()[1:])
                self.bytes += len(sent)
                self.answers += sent.count(b"V")
                self.reports += sent.count(b"#")
        return self


def measure(exe, reads, driver, standin, work):
    """Opens, clicks Читать READS times, turns the rotor for MEASURE_SECONDS:
    (answers/s, reports/s, answer share, stats)."""
    stats_path = os.path.join(work, f"dial-stats-{reads}.txt")
    program = Program(exe, {"ZELTAN_DIAL_STATS": "Z:" + stats_path.replace("/", "\\")})
    try:
        driver.run("wait-window ZELTAN 60000\n")
        driver.run('wait-window ZELTAN 5000\nset-text @PortCombo "COM3"\nclick @OpenBtn\n' +
                   "click @ReadBtn\n" * reads)
        time.sleep(SETTLE_SECONDS)
        standin.command("turn right", settle=0.5)
        line = Line(standin)
        b0, a0, r0, t0 = line.bytes, line.answers, line.reports, time.monotonic()
        time.sleep(MEASURE_SECONDS)
        line.update()
        seconds = time.monotonic() - t0
        standin.command("stop", settle=0.3)
        driver.run("wait-window ZELTAN 5000\nclose\n")
        program.wait(10)
    finally:
        program.end()
    sent = line.bytes - b0
    answers = line.answers - a0
    return (answers / seconds, (line.reports - r0) / seconds, 2 * answers / sent if sent else 0.0,
            read_stats(stats_path))


def main():
    driver_exe, exe = sys.argv[1:3]
    driver = Driver(driver_exe)
    standin = Standin(3)
    work = tempfile.mkdtemp(prefix="zeltan-poll-share-")
    results = {reads: measure(exe, reads, driver, standin, work) for reads in (1, 6)}
    print(f"\nthe status poll on a 19200-baud line ({LINE_RATE} B/s), answers 2 ms late, the rotor turning")
    for reads, (answers, reports, share, s) in results.items():
        latency = (f"median {s['latency_median_us'] / 1000:.1f} ms, 99% {s['latency_p99_us'] / 1000:.1f} ms"
                   if s.get("latency_p99_us") is not None else "no figures")
        print(f"  after {reads} Читать: {answers:.0f} answers/s, {reports:.0f} reports/s, "
              f"answers {share * 100:.0f} % of the controller's bytes; report to screen {latency}")


if __name__ == "__main__":
    main()
