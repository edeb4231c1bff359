"""Figures of the real program under Wine against the stand-in at COM3:
position-report bytes per second taken from a stand-in sending as fast as
the line takes them, CPU used while connected on a quiet line, the time from
Close to a completed new Open, and the start-up time to the window shown
(the 256-port probe runs beside it). It prints figures; it fails only if it cannot run.
Short unless ZELTAN_BENCH=full (tools/bench): a second of quiet line, one
run of Closes and Opens, a tenth of the burst.

usage: benchmark.py ZELTAN_EXE UIDRIVER_EXE
"""
import os
import sys
import time

from harness import FULL_BENCHMARK, Driver, Program, Standin

LINE_RATE = 11520  # bytes per second at 115200 baud
QUIET_SECONDS = 10 if FULL_BENCHMARK else 1
CLOSE_OPEN_RUNS = 3 if FULL_BENCHMARK else 1
BURST_REPORTS = 40000 if FULL_BENCHMARK else 4000


def sent_bytes(standin):
    total = 0
    with open(standin.transcript.path) as f:
        for line in f:
            if line.startswith("tx "):
                total += len(line.split()) - 1
    return total


def main():
    exe, driver_exe = sys.argv[1], sys.argv[2]
    driver = Driver(driver_exe)
    standin = Standin(3)

    started = time.monotonic()
    program = Program(exe)
    try:
        driver.run("wait-window ZELTAN 60000\n")
        startup = time.monotonic() - started
        print(f"start-up to the window shown: {startup:.2f} s "
              "(includes about 0.2 s of the driver's own start)")

        driver.run('wait-window ZELTAN 5000\nset-text @PortCombo "COM3"\nclick @OpenBtn\n')
        time.sleep(1)
        cpu = program.cpu_seconds()
        time.sleep(QUIET_SECONDS)
        quiet = (program.cpu_seconds() - cpu) / QUIET_SECONDS * 100
        print(f"CPU while connected on a quiet line: {quiet:.2f} % of a core (goal under 1 %)")

        # Five Closes and Opens in one driver run, against five pairs of
        # commands that wait for nothing in another: a driver run's own
        # start under Wine varies by more than one Close and Open take, so
        # only what the two runs share is taken out.
        def seconds_of(script):
            start = time.monotonic()
            driver.run("wait-window ZELTAN 5000\n" + script * 5)
            return time.monotonic() - start

        means = []
        for _ in range(CLOSE_OPEN_RUNS):
            idle = seconds_of("enabled @CloseBtn\nenabled @CloseBtn\n")
            # Open hands the port to the connection's thread; it has come
            # through once Открыть says so again (not «Подключение…»).
            pairs = seconds_of("click @CloseBtn\nclick @OpenBtn\n"
                               "expect 5000 text_hex=cef2eaf0fbf2fc get-text @OpenBtn\n")
            means.append((pairs - idle) / 5)
        print(f"Close to a completed new Open: {min(means) * 1000:.0f}–{max(means) * 1000:.0f} ms "
              f"(the mean of five, in each of {CLOSE_OPEN_RUNS} runs)")

        reports = BURST_REPORTS
        before = sent_bytes(standin)
        t = time.monotonic()
        standin.command(f"burst {reports}", settle=0)
        last, still = before, 0
        while still < 5:
            time.sleep(0.2)
            now = sent_bytes(standin)
            still = still + 1 if now == last else 0
            if now != last:
                moved_at = time.monotonic()
            last = now
        taken = last - before
        seconds = moved_at - t
        print(f"position reports taken: {taken / seconds:.0f} bytes/s ({taken} bytes in "
              f"{seconds:.2f} s), line rate at 115200 baud {LINE_RATE} bytes/s")
        driver.run("wait-window ZELTAN 5000\nclose\n")
        program.wait(10)
    finally:
        program.end()


if __name__ == "__main__":
    main()
