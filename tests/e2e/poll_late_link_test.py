"""The status poll on links that answer it late, through the real program
against three stand-ins that answer each "9+" a set time late, in order,
while other replies and reports go by (--poll-answer-ms):

- COM3, 600 ms late, and COM4, 1500 ms late: after Читать the polls on the
  line are those of one poll at a time (about one per round trip), never a
  second chain that a late answer taken for a lost one would start;
- COM5, 2 ms late: five more Читать after the first leave the poll's pace
  as it was after one (the commands' own "9+" start nothing beside it).

It prints the polls counted in the stand-ins' transcripts, against what one
poll at a time sends.

usage: poll_late_link_test.py ZELTAN_EXE UIDRIVER_EXE
(stand-ins mapped as COM3, COM4, COM5 with --poll-answer-ms 600, 1500, 2)
"""
import os
import signal
import sys
import time

from harness import CONNECT_GROUP, VERSION, Failures, Frozen, Rig
from paused_line_test import Received, poll_rate

LATE_LINKS = [("COM3", 3, 0.6), ("COM4", 4, 1.5)]  # port, stand-in number, lateness in s
FAST_LINK = ("COM5", 5)
WINDOW_S = 6.0        # each late link's polls are counted over this
SLACK = 1.4           # at most this many times one poll at a time, and one more
FAST_MEASURE_S = 2.0
# After six Читать the pace is within this of the one after one: a second
# chain per Читать would make it about six times; a loaded machine moves it
# by a fraction either way.
PACE_FACTOR = 2.5
FAST_LEAST = 20       # polls/s at the least on the fast link (hundreds, one at a time, on a quiet machine)


def connect(rig, f, port):
    """Открыть on PORT, waiting until connected; whether it connected."""
    if rig.enabled(["@OpenBtn"]) == ["0"]:
        rig.do("click @CloseBtn")
        rig.until(lambda: rig.enabled(CONNECT_GROUP), ["1"] * 3, 5)
    rig.do(f'set-text @PortCombo "{port}"')
    rig.do("click @OpenBtn")
    return f.equal(rig.until(lambda: rig.enabled(CONNECT_GROUP), ["0"] * 3, 5), ["0"] * 3,
                   f"{port}: Открыть connects")


def read(rig, f, port):
    rig.do("click @ReadBtn")
    return f.equal(rig.until(lambda: rig.text("@VersionEdit"), [VERSION], 5), [VERSION],
                   f"{port}: Читать shows the version")


def late_link(rig, f, port, number, late):
    """The polls on the line over WINDOW_S after Читать, or None."""
    received = Received(os.environ[f"ZELTAN_STANDIN_LOG_{number}"])
    if not connect(rig, f, port) or not read(rig, f, port):
        return None
    start = received.update()
    time.sleep(WINDOW_S)
    received.update()
    polls = received.polls(start)
    one_at_a_time = WINDOW_S / late
    f.check(0 < polls <= one_at_a_time * SLACK + 1,
            f"{port}, answers {late:g} s late: the polls of one poll at a time, about "
            f"{one_at_a_time:.0f} in {WINDOW_S:g} s ({polls})")
    return polls


def six_reads(rig, f):
    """The poll's pace after one Читать and after six, or Nones."""
    port, number = FAST_LINK
    received = Received(os.environ[f"ZELTAN_STANDIN_LOG_{number}"])
    if not connect(rig, f, port) or not read(rig, f, port):
        return None, None
    before = poll_rate(received, FAST_MEASURE_S)
    for _ in range(5):
        rig.do("click @ReadBtn")
    time.sleep(0.5)  # the five commands are on the line
    after = poll_rate(received, FAST_MEASURE_S)
    f.check(before >= FAST_LEAST and before / PACE_FACTOR <= after <= before * PACE_FACTOR,
            f"{port}: after six Читать the poll keeps its pace after one ({before:.0f} polls/s, "
            f"then {after:.0f})")
    return before, after


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    f = Failures()
    rig = None
    counted = {}
    before = after = None
    try:
        rig = Rig(exe, driver_exe)
        for port, number, late in LATE_LINKS:
            counted[port] = late_link(rig, f, port, number, late)
        before, after = six_reads(rig, f)
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time ({frozen})")
    finally:
        if rig:
            rig.end()
    print("\nthe status poll on links that answer it late (polls on the line)")
    for port, _, late in LATE_LINKS:
        polls = counted.get(port)
        print(f"  answers {late:g} s late: {'-' if polls is None else polls} in {WINDOW_S:g} s "
              f"(one poll at a time: {WINDOW_S / late:.0f})")
    print(f"  answers 2 ms late: polls/s after one Читать {'-' if before is None else f'{before:.0f}'}, "
          f"after six {'-' if after is None else f'{after:.0f}'}")
    f.finish("\n".join(rig.driver.log[-30:]) if rig and rig.driver else "")


if __name__ == "__main__":
    main()
