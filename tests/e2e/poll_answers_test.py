"""The status poll when its answers go astray, through the real program
against the stand-in at COM3, which answers each command 20 ms late
(--answer-ms 20, about 48 polls a second):

- the first answer lost: the stand-in drops the answer to the "9+" that
  Читать itself sends right after Открыть; the poll still starts by itself
  within about a second and a half;
- answers held: the stand-in holds every answer for 2.5 s and then sends
  them all at once, in order (a link that stalls, then delivers what it
  kept); afterwards the poll runs at the pace it had before, one poll on
  the line, not two or three.

It prints, for the benchmarks, the wait until the first poll after the
lost answer and the poll's pace before and after the held answers.

usage: poll_answers_test.py ZELTAN_EXE UIDRIVER_EXE
(a stand-in mapped as COM3 with --answer-ms 20)
"""
import os
import signal
import sys
import time

from harness import CONNECT_GROUP, VERSION, Failures, Frozen, Rig, Standin
from paused_line_test import Received, poll_rate

LOST_GOAL_S = 1.5    # the poll starts within this of the lost answer
HOLD_MS = 2500       # how long the stand-in holds every answer
PACE_FACTOR = 1.5    # after the held answers the pace is within this of the one before
MEASURE_S = 1.5      # each pace is measured over this


def connect(rig, f, label):
    """Открыть, waiting until connected; whether it connected."""
    if rig.enabled(["@OpenBtn"]) == ["0"]:
        rig.do("click @CloseBtn")
    rig.do(f'set-text @PortCombo "{rig.port}"')
    rig.do("click @OpenBtn")
    return f.equal(rig.until(lambda: rig.enabled(CONNECT_GROUP), ["0"] * 3, 5), ["0"] * 3,
                   f"{label}: Открыть connects")


def wait_event(standin, event, before, timeout=10):
    """The time the stand-in's transcript showed EVENT once more than BEFORE times, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if sum(1 for e in standin.events() if e.split()[0] == event) > before:
            return time.monotonic()
        time.sleep(0.01)
    return None


def count_event(standin, event):
    return sum(1 for e in standin.events() if e.split()[0] == event)


def sent_while_held(standin):
    """Of the last hold in the transcript: the chunks the stand-in sent
    during it and the replies it released, or None."""
    with open(standin.transcript.path) as f:
        lines = f.read().splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith("ev hold ")]
    if not starts:
        return None
    ends = [i for i, line in enumerate(lines) if line.startswith("ev released ") and i > starts[-1]]
    if not ends:
        return None
    during = sum(1 for line in lines[starts[-1]:ends[0]] if line.startswith("tx "))
    return during, int(lines[ends[0]].split()[2])


def first_answer_lost(rig, standin, received, f):
    """The seconds from the lost answer until the next poll, or None."""
    label = "the first answer lost"
    if not connect(rig, f, label):
        return None
    dropped_before = count_event(standin, "dropped")
    standin.command("drop")
    rig.do("click @ReadBtn")
    f.equal(rig.until(lambda: rig.text("@VersionEdit"), [VERSION], 5), [VERSION],
            f"{label}: Читать shows the version")
    dropped = wait_event(standin, "dropped", dropped_before)
    if not f.check(dropped, f"{label}: the stand-in dropped the answer to Читать's poll"):
        return None
    polls = (received.update(), received.polls())[1]
    back = None
    while time.monotonic() - dropped < LOST_GOAL_S + 3:
        received.update()
        if received.polls() > polls:
            back = time.monotonic() - dropped
            break
        time.sleep(0.01)
    f.check(back is not None and back <= LOST_GOAL_S,
            f"{label}: the poll starts by itself within {LOST_GOAL_S} s (after {back})")
    rate = poll_rate(received, MEASURE_S)
    f.check(rate > 0, f"{label}: the poll then runs ({rate:.0f} polls/s)")
    return back


def answers_held(rig, standin, received, f):
    """The poll's pace before and after the held answers."""
    label = f"answers held {HOLD_MS / 1000:g} s"
    if not connect(rig, f, label):
        return None, None
    rig.do("click @ReadBtn")
    before = poll_rate(received, MEASURE_S)
    if not f.check(before > 0, f"{label}: after Читать the poll runs ({before:.0f} polls/s)"):
        return before, None
    released = count_event(standin, "released")
    standin.command(f"hold {HOLD_MS}")
    f.check(wait_event(standin, "released", released, HOLD_MS / 1000 + 5),
            f"{label}: the stand-in sent what it held")
    held = sent_while_held(standin)
    f.check(held and held[0] == 0 and held[1] > 0,
            f"{label}: the stand-in sent nothing while it held the answers, then what it held ({held})")
    time.sleep(0.5)  # the held answers and the polls they bring are on the line
    after = poll_rate(received, MEASURE_S)
    f.check(before / PACE_FACTOR <= after <= before * PACE_FACTOR,
            f"{label}: afterwards the poll keeps its pace, not doubled ({before:.0f} polls/s before, "
            f"{after:.0f} after)")
    return before, after


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    f = Failures()
    standin = Standin(3)
    received = Received(os.environ["ZELTAN_STANDIN_LOG_3"])
    rig = None
    back = before = after = None
    try:
        rig = Rig(exe, driver_exe)
        back = first_answer_lost(rig, standin, received, f)
        before, after = answers_held(rig, standin, received, f)
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time ({frozen})")
    finally:
        if rig:
            rig.end()
    print("\nthe status poll when its answers go astray (the stand-in answers 20 ms late)")
    print(f"  first answer lost: the poll again after  {'never' if back is None else f'{back * 1000:.0f} ms'}")
    print(f"  answers held {HOLD_MS / 1000:g} s: polls/s before        "
          f"{'-' if before is None else f'{before:.0f}'}")
    print(f"  answers held {HOLD_MS / 1000:g} s: polls/s after         "
          f"{'-' if after is None else f'{after:.0f}'}")
    f.finish("\n".join(rig.driver.log[-30:]) if rig and rig.driver else "")


if __name__ == "__main__":
    main()
