"""A line that stops taking bytes, through the real program against the
stand-in at COM3: the pseudo-terminal's output is suspended (tcflow TCOOFF on
its slave, the device the program opened), as a USB adapter that stops
reading or a virtual pair whose far end is gone looks to a program on
Windows: every write to the port stays pending.

By default, the test: connect and Read; stall the line; click Read and each
other command that sends (Write, Restore, Left, Right, Reset), then three
Reads in a row: after each the window answers every sent message within
LIMIT_MS (the 100 ms goal and a margin for a busy machine), and meanwhile no
core spins; Close works;
once the line takes bytes again, Open and Read work; stalled once more, a
Read and closing the window end the program with exit code 0.

With --benchmark: the worst wait of a message sent to the main window while the
line is stalled, after one click of each sender and after several clicks of
one in a row, printed against the 100 ms goal (GOAL_MS). It prints figures and
fails only if it cannot run.

usage: stalled_line_test.py ZELTAN_EXE UIDRIVER_EXE [--benchmark]
(a stand-in mapped as COM3; ZELTAN_STANDIN_TTY_3 names its slave)
"""
import os
import signal
import sys
import time

import paused_line_test
from harness import ANSWER_S, CONNECT_GROUP, FULL_BENCHMARK, VERSION, Failures, Frozen, Line, Rig, cpu_share

GOAL_MS = 100  # the wait a click may cost while the line is stalled
# The test's limit: the goal and a margin for two cores shared by the
# program, Wine's server, the stand-in and the driver. The window hands a
# click's strings to the connection's sender and never waits on the line,
# so only a wait on the window's thread goes past this.
LIMIT_MS = GOAL_MS + 400
# key, caption
SENDERS = [("@ReadBtn", "Читать"), ("@WriteBtn", "Записать"), ("@RestoreBtn", "Восстановить"),
           ("@LeftBtn", "Влево"), ("@RightBtn", "Вправо"), ("@ResetBtn", "Сброс")]


def click_and_probe(rig, key, clicks=1):
    """Click KEY as an operator would (posted, the driver does not wait for
    it) and keep sending messages to the main window for a while, long
    enough for the click to be handled and a bounded write to end: the worst
    wait in ms."""
    for _ in range(clicks):
        rig.do(f"click-async {key}")
    return rig.probe(count=15 * clicks, every_ms=100)


def test(exe, driver_exe, f):
    line = Line(os.environ["ZELTAN_STANDIN_TTY_3"])
    rig = None
    step = "connecting"
    try:
        rig = Rig(exe, driver_exe)
        f.equal(rig.open_and_read(), VERSION, "before the stall, Open and Read show the version")
        line.stall()
        for key, caption, clicks in [(k, c, 1) for k, c in SENDERS] + [("@ReadBtn", "Читать ×3", 3)]:
            step = f"after {caption} on the stalled line"
            worst = click_and_probe(rig, key, clicks)
            f.check(worst <= LIMIT_MS, f"{caption} on the stalled line: the window answered every message "
                                       f"within {LIMIT_MS} ms (worst {worst:.0f} ms)")
            shown = rig.box()
            if shown is not None:
                print(f"  {caption} showed a message box: {shown!r}", flush=True)
        step = "measuring the CPU while stalled"
        share = cpu_share(rig.program.proc.pid, 2.0)
        f.check(share < 50, f"stalled: the program's threads use {share:.0f} % of a core, well below one")
        step = "Close on the stalled line"
        rig.do("click-async @CloseBtn")
        f.equal(rig.until(lambda: rig.enabled(CONNECT_GROUP), ["1"] * 3, 10), ["1"] * 3,
                "Close on the stalled line: the port list, the baud list and Open are enabled again")
        rig.probe()
        step = "Open and Read after the line takes bytes again"
        line.resume()
        f.equal(rig.open_and_read(), VERSION, "once the line takes bytes again, Open and Read show the version")
        step = "closing the window with a Read pending on the stalled line"
        line.stall()
        click_and_probe(rig, "@ReadBtn")
        rig.box()
        rig.do("close")
        code = rig.program.wait(ANSWER_S + 3)
        f.equal(code, 0, "stalled with a Read sent: closing the window ends the program with exit code 0")
    except Frozen as frozen:
        f.check(False, f"{step}: the window answered no message within {ANSWER_S:g} s "
                       f"(frozen: {frozen})")
    finally:
        if rig:
            rig.end()
        line.close()
    f.finish("\n".join(rig.driver.log[-40:]) if rig and rig.driver else "")


def benchmark(exe, driver_exe):
    """Worst waits of a message to the main window on a stalled line. Each
    series runs in a program of its own, connected and read before the
    stall, so that a frozen program ends only its own series."""
    line = Line(os.environ["ZELTAN_STANDIN_TTY_3"])
    series = [(caption, key, 1) for key, caption in SENDERS] + [("Читать ×3 in a row", "@ReadBtn", 3),
                                                               ("Записать ×3 in a row", "@WriteBtn", 3)]
    if not FULL_BENCHMARK:  # the short form (tools/bench runs the full one): one click
        series = series[:1]
    results = []
    try:
        for label, key, clicks in series:
            line.resume()
            rig = Rig(exe, driver_exe)
            try:
                if rig.open_and_read() != VERSION:
                    raise RuntimeError("Open and Read do not work before the stall")
                rig.probe()
                line.stall()
                for _ in range(clicks):
                    rig.do(f"click-async {key}")
                worst = rig.probe(count=20 * clicks, every_ms=100)
                results.append((label, f"{worst:8.1f} ms", "within" if worst <= GOAL_MS else "OVER"))
            except Frozen:
                results.append((label, f"  > {ANSWER_S * 1000:.0f} ms", "FROZEN"))
            finally:
                rig.end()
    finally:
        line.close()
    print(f"\nworst wait of a message sent to the main window while the line takes no bytes"
          f" (goal: {GOAL_MS} ms)")
    for label, figure, verdict in results:
        print(f"  {label:24} {figure}  {verdict}")


def main():
    # Interrupted or timed out: still end what was started (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    if sys.argv[3:] == ["--benchmark"]:
        benchmark(exe, driver_exe)
        paused_line_test.benchmark(exe, driver_exe)
    else:
        test(exe, driver_exe, Failures())


if __name__ == "__main__":
    main()
