"""Clicks in a row on a slow link with both cores busy, through the real
program against the stand-in at COM3 (--answer-ms 20). The fault library
(tools/ttyfault, "write-late 190") makes every write complete 190 ms late,
as a congested radio link does, and two processes of the test's own keep
both cores busy: the program's window thread then gets the processor only
now and then. Five clicks (Читать, Записать, Восстановить, RST, Читать),
posted as an operator clicks, must all reach the stand-in whole, in click
order, every string of every command (its transcript; status polls may
come between them), and the window keeps answering meanwhile: no command's
writes go out on its thread.

It prints, for the benchmarks, the time until the last click's strings
arrived and the window's worst wait meanwhile.

usage: busy_clicks_test.py ZELTAN_EXE UIDRIVER_EXE
(a stand-in mapped as COM3 with --answer-ms 20; ZELTAN_STANDIN_TTY_3 names
its slave; ZELTAN_TTYFAULT the library)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from driver_faults_test import Fault
from harness import VERSION, Failures, Frozen, Rig, fault_library
from paused_line_test import Received, check_strings_whole
from real_driver_test import heads_after

LATE_MS = 190
BUSY = 2          # processes that each keep a core busy
ARRIVAL_S = 20    # the clicks' strings arrive within this, however slow the link
# The window's worst wait meanwhile: a command whose writes went out on the
# window's thread would hold it for all of them (Записать's three: 570 ms);
# above this bound only the busy cores' share of the processor.
WINDOW_MS = 300
# The clicks and every string they send but the polls, in order (stated
# here on its own).
CLICKS = ["@ReadBtn", "@WriteBtn", "@RestoreBtn", "@ResetBtn", "@ReadBtn"]
CLICKED_HEADS = [b"6+", b"3+", b"4+", b"5+", b"3+", b"7+", b"3+", b"8+", b"6+", b"3+"]


class Busy:
    """Processes that spin, started here and ended by their ids."""

    def __init__(self, count):
        self.procs = []
        for _ in range(count):
            self.procs.append(subprocess.Popen([sys.executable, "-c", "while True: pass"]))

    def end(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.procs = []


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    library = fault_library("busy_clicks_test")
    f = Failures()
    work = tempfile.mkdtemp(prefix="zeltan-busy-")
    fault = Fault(work, os.environ["ZELTAN_STANDIN_TTY_3"])
    received = Received(os.environ["ZELTAN_STANDIN_LOG_3"])
    rig = busy = None
    arrived = worst = None
    try:
        rig = Rig(exe, driver_exe, fault.environment())
        fault.set(f"write-late {LATE_MS}\n")
        if f.equal(rig.open_and_read(), VERSION, f"writes {LATE_MS} ms late: Открыть and Читать work"):
            mark = received.update()
            busy = Busy(BUSY)
            started = time.monotonic()
            for key in CLICKS:
                rig.do(f"click-async {key}")
            worst = 0.0
            while time.monotonic() - started < ARRIVAL_S:
                worst = max(worst, rig.probe(count=5, every_ms=20))
                received.update()
                if heads_after(received, mark) == CLICKED_HEADS:
                    arrived = time.monotonic() - started
                    break
            received.update()
            f.equal(heads_after(received, mark), CLICKED_HEADS,
                    f"five clicks on a link whose writes complete {LATE_MS} ms late, both cores busy: "
                    "every string of every click reached the stand-in, in click order")
            f.check(worst <= WINDOW_MS, f"meanwhile the window answered every message within {WINDOW_MS} ms, "
                                        f"no command's writes went out on its thread (worst {worst:.0f} ms)")
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time ({frozen})")
    finally:
        if busy:
            busy.end()
        if rig:
            rig.end()
        shutil.rmtree(work, ignore_errors=True)
    check_strings_whole(received, f)
    print(f"\nfive clicks, writes {LATE_MS} ms late, {BUSY} busy processes")
    print(f"  all strings arrived after  {'never' if arrived is None else f'{arrived:.2f} s'}")
    print(f"  worst wait of the window   {'-' if worst is None else f'{worst:.0f} ms'}")
    f.finish("\n".join(rig.driver.log[-30:]) if rig and rig.driver else "")


if __name__ == "__main__":
    main()
