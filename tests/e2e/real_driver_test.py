"""The line as a PC's adapter has it, through the real program against the
stand-in at COM3, which answers each command 20 ms late (--answer-ms 20).
Wine's pseudo-terminal completes every write inside WriteFile and reports
no output queue; the fault library (tools/ttyfault), preloaded into the
program's Wine process, makes the driver behave as a real one does:

- every write completes late: a few ms (a USB adapter), tens of ms, and up
  to 200 ms (a slow but living link); the clicks of an operator (a Read,
  then Записать, Восстановить, RST, Читать, Читать in a row) reach the
  stand-in whole and in order, the status poll keeps going, and the window
  answers every message within the second a click may cost;
- a line that takes nothing while the driver's output-queue count wobbles,
  sticks or cannot be read: the same clicks cost the window no more, and
  nothing of them reaches the line late once it takes bytes again;
- the stand-in drops one answer to "9+" (the rotor still, and turning): the
  poll is back by itself within about a second; it answers one "9+" 1.5 s
  late: the poll goes on at the pace it had, not doubled.

With --benchmark: per row, the polls per second, the worst wait of a
message to the window and whether the clicks arrived; it fails only if it
cannot run. Short unless ZELTAN_BENCH=full (tools/bench): the 190 ms line
and a dropped answer with the rotor still.

usage: real_driver_test.py ZELTAN_EXE UIDRIVER_EXE [--benchmark]
(a stand-in mapped as COM3 with --answer-ms 20; ZELTAN_STANDIN_TTY_3 names
its slave; ZELTAN_TTYFAULT the library)
"""
import os
import shutil
import signal
import sys
import tempfile
import time

from driver_faults_test import Fault
from harness import FULL_BENCHMARK, VERSION, Failures, Frozen, Line, Rig, Standin, fault_library
from paused_line_test import POLL, Received, check_strings_whole, poll_rate
from stalled_line_test import LIMIT_MS

# The clicks after the Read, and every string but the polls they send, in
# order (stated here on its own).
CLICKS = ["@WriteBtn", "@RestoreBtn", "@ResetBtn", "@ReadBtn", "@ReadBtn"]
CLICKED_HEADS = [b"4+", b"5+", b"3+", b"7+", b"3+", b"8+", b"6+", b"3+", b"6+", b"3+"]
ARRIVAL_S = 10      # the clicks' strings arrive within this on any living line
LOST_ANSWER_S = 1.5  # a dropped answer: the next poll within this ("about a second")
DEAD_LINE_S = 5     # how long the clicks on a dead line are watched before it takes bytes

# label, what the library is told, whether the line takes bytes
LINES = [
    ("writes 5 ms late (USB)", "write-late 5\n", True),
    ("writes 60 ms late", "write-late 60\n", True),
    ("writes 150 ms late, honest count", "write-late 150\noutq-honest 1\n", True),
    ("writes 190 ms late", "write-late 190\n", True),
    ("dead line, count 15 and 0 by turns", "outq-wobble 15\n", False),
    ("dead line, count stuck at 15", "outq-stuck 15\n", False),
    ("dead line, count unreadable", "outq-fail EIO\n", False),
]


def heads_after(received, mark):
    with received.lock:
        return [s[:2] for s in received.strings[mark:] if s != POLL]


def click_in_a_row(rig, received, mark, until_done, seconds=ARRIVAL_S):
    """Clicks CLICKS as an operator would (posted), and probes the window
    until until_done() or, at most, SECONDS: the worst wait in ms."""
    for key in CLICKS:
        rig.do(f"click-async {key}")
    worst, deadline = 0.0, time.monotonic() + seconds
    while time.monotonic() < deadline:
        worst = max(worst, rig.probe(count=5, every_ms=20))
        received.update()
        if until_done():
            break
    return worst


def living_line(rig, received, f, label):
    mark = received.update()
    worst = click_in_a_row(rig, received, mark, lambda: heads_after(received, mark) == CLICKED_HEADS)
    heads = heads_after(received, mark)
    rate = poll_rate(received, 0.5)
    f.equal(heads, CLICKED_HEADS, f"{label}: every click's strings reached the stand-in whole, in order")
    f.check(rate > 0, f"{label}: the status poll keeps going ({rate:.0f} polls/s)")
    f.check(worst <= LIMIT_MS, f"{label}: the window answered every message within {LIMIT_MS} ms "
                               f"(worst {worst:.0f} ms)")
    return rate, worst, heads == CLICKED_HEADS


def dead_line(rig, received, line, fault, f, label):
    line.stall()
    mark = received.update()
    try:
        # Every click is given up on the dead line; the probes run until all are.
        worst = click_in_a_row(rig, received, mark, lambda: False, DEAD_LINE_S)
    finally:
        fault.set("")
        line.resume()
    time.sleep(0.5)
    received.update()
    ghosts = heads_after(received, mark)
    f.equal(ghosts, [], f"{label}: nothing clicked on the dead line reaches it once it takes bytes")
    f.check(worst <= LIMIT_MS, f"{label}: the window answered every message within {LIMIT_MS} ms "
                               f"(worst {worst:.0f} ms)")
    mark = received.update()
    rig.do("click-async @ReadBtn")
    rig.until(lambda: (received.update(), heads_after(received, mark))[1], [b"6+", b"3+"], 5)
    f.equal(heads_after(received, mark), [b"6+", b"3+"], f"{label}: once the line takes bytes, Read goes out")
    rate = poll_rate(received, 0.5)
    f.check(rate > 0, f"{label}: the status poll runs again ({rate:.0f} polls/s)")
    return rate, worst, not ghosts


def reconnect(rig, f, label, fault=None, setting=""):
    """Close, let a write the library still holds go (at most 200 ms), then
    switch the driver to SETTING, Open again and Read: each row starts with
    one poll, on its own driver."""
    if rig.enabled(["@OpenBtn"]) == ["0"]:
        rig.do("click @CloseBtn")
    time.sleep(0.3)
    if fault:
        fault.set(setting)
    return f.equal(rig.open_and_read(), VERSION, f"{label}: Open and Read show the version")


def run_line(rig, fault, line, received, row, f):
    label, setting, living = row
    try:
        if not reconnect(rig, f, label, fault, setting if living else ""):
            return (label, None, None, False)
        if not living:
            fault.set(setting)
            return (label,) + dead_line(rig, received, line, fault, f, label)
        return (label,) + living_line(rig, received, f, label)
    finally:
        fault.set("")


def wait_for_event(standin, event, before, timeout=5):
    deadline = time.monotonic() + timeout
    while standin.events().count(event) <= before:
        if time.monotonic() > deadline:
            return None
        time.sleep(0.01)
    return time.monotonic()


def lost_answers(rig, received, f, rotor_states=(False, True)):
    """A dropped answer and a late one, the rotor still and turning."""
    standin = Standin(3)
    rows = []
    if reconnect(rig, f, "lost answers"):
        for turning in rotor_states:
            rotor = "turning" if turning else "still"
            if turning:
                standin.command("turn right")
            before = poll_rate(received)
            count = standin.events().count("dropped")
            standin.command("drop")
            dropped = wait_for_event(standin, "dropped", count)
            received.update()
            polls = received.polls()
            back = None
            while dropped and time.monotonic() - dropped < 5:
                received.update()
                if received.polls() > polls:
                    back = time.monotonic() - dropped
                    break
                time.sleep(0.01)
            time.sleep(1)
            after = poll_rate(received)
            f.check(back is not None and back <= LOST_ANSWER_S,
                    f"a dropped answer, the rotor {rotor}: the poll is back within {LOST_ANSWER_S} s "
                    f"(after {back})")
            f.check(after > before / 2, f"a dropped answer, the rotor {rotor}: the poll goes on at its pace "
                                        f"({before:.0f} polls/s before, {after:.0f} after)")
            rows.append((f"one answer dropped, rotor {rotor}", after, back))

            standin.command("late 1500")
            time.sleep(2)
            late = poll_rate(received)
            f.check(before / 2 < late < before * 1.5,
                    f"an answer 1.5 s late, the rotor {rotor}: one poll goes on, not two "
                    f"({before:.0f} polls/s before, {late:.0f} after)")
            rows.append((f"one answer 1.5 s late, rotor {rotor}", late, None))
        standin.command("stop")
    return rows


def print_figures(line_rows, answer_rows):
    print("\nthe line as a PC's adapter has it (the stand-in answers each command 20 ms late)")
    print(f"  {'driver':<36}  {'clicks':>9}  {'polls/s after':>13}  {'worst wait':>10}")
    for label, rate, worst, whole in line_rows:
        if worst is None:
            print(f"  {label:<36}  FROZEN or not connected")
            continue
        # A dead line's clicks are given up: what counts is that none arrives late.
        shown = ("none late" if whole else "LATE") if label.startswith("dead") else ("whole" if whole else "BROKEN")
        print(f"  {label:<36}  {shown:>9}  {rate:13.0f}  {worst:7.1f} ms")
    print(f"  {'controller':<36}  {'poll back':>9}  {'polls/s after':>13}")
    for label, rate, back in answer_rows:
        shown = "-" if back is None and "late" in label else (f"{back * 1000:.0f} ms" if back else "never")
        print(f"  {label:<36}  {shown:>9}  {rate:13.0f}")


def main():
    # Interrupted or timed out: still end what was started (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    library = fault_library("real_driver_test")
    device = os.environ["ZELTAN_STANDIN_TTY_3"]
    f = Failures()
    short = sys.argv[3:] == ["--benchmark"] and not FULL_BENCHMARK
    lines = [LINES[3]] if short else LINES
    # One program for every row: the library reads its control file at every
    # call, so each row switches the driver's behaviour and connects anew.
    work = tempfile.mkdtemp(prefix="zeltan-driver-")
    fault = Fault(work, device)
    received = Received(os.environ["ZELTAN_STANDIN_LOG_3"])
    line = Line(device)
    rig = None
    line_rows, answer_rows = [], []
    try:
        rig = Rig(exe, driver_exe, fault.environment())
        try:
            for row in lines:
                line_rows.append(run_line(rig, fault, line, received, row, f))
        except Frozen as frozen:
            f.check(False, f"{row[0]}: the window answered no message ({frozen})")
            line_rows.append((row[0], None, None, False))
            rig.end()  # a frozen program is ended; the answers get a new one
            rig = Rig(exe, driver_exe, fault.environment())
        answer_rows = lost_answers(rig, received, f, (False,) if short else (False, True))
    except Frozen as frozen:
        f.check(False, f"the window answered no message ({frozen})")
    finally:
        if rig:
            rig.end()
        line.close()
        shutil.rmtree(work, ignore_errors=True)
    check_strings_whole(received, f)
    print_figures(line_rows, answer_rows)
    if sys.argv[3:] != ["--benchmark"]:
        f.finish()


if __name__ == "__main__":
    main()
