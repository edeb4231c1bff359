"""A line that pauses and comes back, through the real program against the
stand-in at COM3, which answers each command 20 ms late (--answer-ms 20), so
that the status poll runs at a controller's pace. The pseudo-terminal's
output is suspended (tcflow TCOOFF on its slave) for a while and resumed, as
a Bluetooth or radio link that retries, or an adapter that stalls, does.

For each pause (0.3, 0.7, 1.5 and 3 s, the last three past the write bound):
- the status poll goes on within 1 s of the line taking bytes again, with no
  click to restart it;
- a Записать clicked while the line takes nothing arrives whole or not at
  all, and a Восстановить clicked 0.2 s after the resume reaches the
  stand-in whole;
and over the whole run every byte the stand-in received belongs to a whole
command string, and every "4+" block is followed by its "5+" and "3+".

With --benchmark: per pause, the wait until the poll resumed, whether the
click after the resume arrived, the worst wait of a message sent to the main
window meanwhile, and the poll rate afterwards. It prints figures and fails
only if it cannot run.

usage: paused_line_test.py ZELTAN_EXE UIDRIVER_EXE [--benchmark]
(a stand-in mapped as COM3 with --answer-ms; ZELTAN_STANDIN_TTY_3 names its slave)
"""
import os
import signal
import sys
import threading
import time

from harness import FULL_BENCHMARK, VERSION, Failures, Frozen, Line, Rig

PAUSES_S = [0.3, 0.7, 1.5, 3.0]
RESUME_GOAL_S = 1.0   # the poll goes on within this of the line taking bytes again
CLICK_AFTER_S = 0.2   # the click after the resume
WATCH_AFTER_S = 2.0   # how long each pause is watched after its resume

# Every string the program sends, stated here on its own: a byte outside
# these (or a "4+" without its 13 bytes) is a string cut on the line.
COMMANDS = [b"3+", b"5+", b"6+", b"7+", b"8+", b"9+", b"n", b"x"]
WRITE_HEAD, BLOCK_LENGTH = b"4+", 13
POLL = b"9+"


def split_commands(data, at=0):
    """The whole command strings in DATA from offset AT, the offset where
    they end, and whether a byte there starts none (a string cut on the
    line). A "4+" whose block has not all come yet, or a last byte that may
    start a string, is left for later."""
    strings = []
    while at < len(data):
        if data.startswith(WRITE_HEAD, at):
            if len(data) - at < 2 + BLOCK_LENGTH:
                break
            strings.append(data[at:at + 2 + BLOCK_LENGTH])
            at += 2 + BLOCK_LENGTH
            continue
        found = next((c for c in COMMANDS if data.startswith(c, at)), None)
        if found is None:
            if at == len(data) - 1 and data[at:at + 1].isdigit():
                break
            return strings, at, True
        strings.append(found)
        at += len(found)
    return strings, at, False


def broken_writes(strings):
    """Every Записать that did not arrive whole: "4+" and its block, then
    "5+", then "3+" (polls may come between them); only the last one may
    still be on its way."""
    heads = [s[:2] for s in strings if s != POLL]
    faults = []
    for i, head in enumerate(heads):
        rest = heads[i + 1:i + 3]
        whole = rest == [b"5+", b"3+"] or (len(rest) < 2 and rest == [b"5+", b"3+"][:len(rest)])
        if head == WRITE_HEAD and not whole:
            faults.append(f"a Записать went out as {heads[i:i + 3]!r}")
        if head == b"5+" and (i == 0 or heads[i - 1] != WRITE_HEAD):
            faults.append('a "5+" went out without its "4+" block')
    return faults


class Received:
    """The command strings the stand-in has received, read off its
    transcript ("rx" lines) as they come; safe to update from two threads."""

    def __init__(self, log_path):
        self.path = log_path
        self.lock = threading.Lock()
        self.offset, self.data, self.parsed = 0, bytearray(), 0
        self.strings, self.torn_at = [], None

    def update(self):
        """Reads what the transcript gained; the number of strings so far."""
        with self.lock:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
            complete = chunk[:chunk.rfind(b"\n") + 1]
            self.offset += len(complete)
            for text in complete.decode().splitlines():
                if text.startswith("rx "):
                    self.data += bytes.fromhex(text[3:].replace(" ", ""))
            if self.torn_at is None:
                strings, self.parsed, torn = split_commands(bytes(self.data), self.parsed)
                self.strings += strings
                if torn:
                    self.torn_at = self.parsed
            return len(self.strings)

    def polls(self, since=0):
        with self.lock:
            return sum(1 for s in self.strings[since:] if s == POLL)


def check_strings_whole(received, f):
    """Over the whole run: no string cut on the line, no Записать in part."""
    received.update()
    f.equal(received.torn_at, None, "every byte the stand-in received belongs to a whole command string")
    f.equal(broken_writes(received.strings), [], "every Записать arrived whole or not at all")


def poll_rate(received, seconds=1.0):
    start = received.update()
    time.sleep(seconds)
    received.update()
    return received.polls(start) / seconds


class Pause:
    """One pause of the line, seen from outside: the line is suspended at 0
    and resumed at `pause` s by a thread of its own, while the caller probes
    the window and clicks. Results: resume_wait (s until the first poll after
    the resume, None if none came), click_arrived, worst_ms."""

    def __init__(self, rig, line, received, pause, click_during=None, click_after=None):
        self.rig, self.line, self.received, self.pause = rig, line, received, pause
        self.click_during, self.click_after = click_during, click_after
        self.resumed_at = None
        self.strings_at_resume = 0
        self.resume_wait = None
        self.click_arrived = None
        self.after_click = []  # what the stand-in received after the click
        self.worst_ms = 0.0

    def _line_timeline(self, start):
        self.line.stall()
        time.sleep(max(0.0, start + self.pause - time.monotonic()))
        self.strings_at_resume = self.received.update()
        self.line.resume()
        self.resumed_at = time.monotonic()

    def run(self):
        start = time.monotonic()
        timeline = threading.Thread(target=self._line_timeline, args=(start,))
        timeline.start()
        try:
            clicked_during = self.click_during is None
            click_mark = None
            while True:
                now = time.monotonic()
                if not clicked_during and now - start >= 0.1:
                    self.rig.do(f"click-async {self.click_during}")
                    clicked_during = True
                if self.resumed_at is not None:
                    since = now - self.resumed_at
                    count = self.received.update()
                    if self.resume_wait is None and self.received.polls(self.strings_at_resume) > 0:
                        self.resume_wait = since
                    if self.click_after and click_mark is None and since >= CLICK_AFTER_S:
                        click_mark = count
                        self.rig.do(f"click-async {self.click_after}")
                    if click_mark is not None and not self.click_arrived:
                        self.click_arrived = self._restore_arrived(click_mark)
                    if since >= WATCH_AFTER_S:
                        break
                self.worst_ms = max(self.worst_ms, self.rig.probe())
                time.sleep(0.01)
        finally:
            timeline.join()
        return self

    def _restore_arrived(self, mark):
        """Восстановить's "7+" and then its "3+" among the strings after MARK."""
        with self.received.lock:
            heads = [s for s in self.received.strings[mark:] if s != POLL]
        self.after_click = heads
        return b"7+" in heads and b"3+" in heads[heads.index(b"7+"):]


def connect(exe, driver_exe, received):
    """The program, connected and read, with its status poll running."""
    rig = Rig(exe, driver_exe)
    if rig.open_and_read() != VERSION:
        rig.end()
        raise RuntimeError("Open and Read do not work before the pauses")
    if poll_rate(received, 0.5) == 0:
        rig.end()
        raise RuntimeError("the status poll does not run after Read")
    return rig


def test(exe, driver_exe, f):
    line = Line(os.environ["ZELTAN_STANDIN_TTY_3"])
    received = Received(os.environ["ZELTAN_STANDIN_LOG_3"])
    rig = None
    try:
        rig = connect(exe, driver_exe, received)
        for pause in PAUSES_S:
            alone = Pause(rig, line, received, pause).run()
            f.check(alone.resume_wait is not None and alone.resume_wait <= RESUME_GOAL_S,
                    f"{pause:g} s pause: the status poll goes on within {RESUME_GOAL_S:g} s of the "
                    f"resume (waited {alone.resume_wait})")
            clicked = Pause(rig, line, received, pause, click_during="@WriteBtn",
                            click_after="@RestoreBtn").run()
            f.check(clicked.click_arrived,
                    f"{pause:g} s pause: Восстановить clicked {CLICK_AFTER_S:g} s after the resume "
                    f"reaches the stand-in whole (it received {clicked.after_click[:6]!r} but polls)")
        check_strings_whole(received, f)
        f.check(poll_rate(received) > 0, "after the last pause the status poll still runs")
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time (frozen: {frozen})")
    finally:
        if rig:
            rig.end()
        line.close()
    f.finish("\n".join(rig.driver.log[-40:]) if rig and rig.driver else "")


def benchmark(exe, driver_exe):
    """Per pause, in one program connected once: the figures of a pause
    with no click, then of one with a Записать during it and a Восстановить
    after it."""
    line = Line(os.environ["ZELTAN_STANDIN_TTY_3"])
    received = Received(os.environ["ZELTAN_STANDIN_LOG_3"])
    rows = []
    rig = None
    try:
        rig = connect(exe, driver_exe, received)
        # The short form (tools/bench runs the full one): the shortest pause.
        for pause in PAUSES_S if FULL_BENCHMARK else PAUSES_S[:1]:
            try:
                alone = Pause(rig, line, received, pause).run()
                clicked = Pause(rig, line, received, pause, click_during="@WriteBtn",
                                click_after="@RestoreBtn").run()
                rows.append((pause, alone.resume_wait, clicked.click_arrived,
                             max(alone.worst_ms, clicked.worst_ms), poll_rate(received)))
            except Frozen:
                rows.append((pause, None, None, None, None))
    finally:
        if rig:
            rig.end()
        line.close()
    print("\na line that pauses and comes back (the stand-in answers each command 20 ms late)")
    print(f"  {'pause':>6}  {'poll again after':>16}  {'click 0.2 s after':>17}  "
          f"{'worst wait':>10}  {'polls/s after':>13}")
    for pause, wait, arrived, worst, rate in rows:
        if worst is None:
            print(f"  {pause:5.1f}s  FROZEN")
            continue
        waited = f"{wait * 1000:.0f} ms" if wait is not None else "never (2 s)"
        print(f"  {pause:5.1f}s  {waited:>16}  {'reached' if arrived else 'NEVER SENT':>17}  "
              f"{worst:7.1f} ms  {rate:13.0f}")


def main():
    # Interrupted or timed out: still end what was started (the finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    if sys.argv[3:] == ["--benchmark"]:
        benchmark(exe, driver_exe)
    else:
        test(exe, driver_exe, Failures())


if __name__ == "__main__":
    main()
