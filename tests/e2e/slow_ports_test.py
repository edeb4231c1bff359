"""Ports that take seconds to open, through the real program: a Bluetooth
port pages its device inside CreateFile, 2.5 s per port and more. The fault
library (tools/ttyfault, ZELTAN_SLOW_OPEN), preloaded into the program's
Wine process, makes every CreateFile of a chosen COM port wait in the
calling thread and then open, or fail with ERROR_FILE_NOT_FOUND.

Stand-ins at COM3 (fast), COM9 and COM11 (slow); COM13 is slow and then not
found; COM17 is slow and then refused (a directory mapped as a port:
ERROR_ACCESS_DENIED, what Windows says of a port in use); COM15 is mapped
only while the program runs.

- start: the window is up and answering within START_GOAL_S of a start
  with no slow port; the slow ports are listed, the list in ascending
  numeric order, within LIST_GOAL_S of the window (about a second on a
  quiet machine), its first entry selected;
- Открыть on a slow port: every message to the window is answered within
  ANSWER_MS (a few ms on a quiet machine, the open's own 2 s if the window
  waited on it) while the open waits; meanwhile the button reads "Подключение…",
  the port and baud lists and the button are disabled and a second click
  opens nothing more; then connected as ever, and Читать shows the version;
- Открыть on one that fails: the same while it waits, then the warning for
  its code and the group enabled again;
- Закрыть while the open waits: the group is back at once; when the open
  comes through no warning shows, nothing is connected and the program's
  process keeps no descriptor of the device;
- a port mapped (and entered in the system's list of ports) after start is
  listed once the port list drops down, and
  the window does not wait for that probe;
- the window closed while an open waits: the process ends as soon as one
  whose window closes with nothing open (Wine ends it about 2 s later);
- Закрыть 1 s into a 5 s open: Открыть on another port is connected in its
  own open time, before the left open comes back; Открыть on the same port
  reads "Подключение…" and opens only once the left open came back;
- Читать clicked while a 7 s open waits (longer than the commands' start
  limit) goes out once connected.

It prints, for the benchmarks, the start with and without slow ports, the
window's worst wait while an open waits, and the exit times.

usage: slow_ports_test.py ZELTAN_EXE UIDRIVER_EXE
(stand-ins mapped as COM3, COM9 and COM11; ZELTAN_TTYFAULT the library)
"""
import os
import pty
import shutil
import signal
import sys
import tempfile
import time

from driver_faults_test import holds_device
from harness import (CONNECT_GROUP, ENV, VERSION, Failures, Frozen, Links, Rig, Standin, cp1251,
                     fault_library, replies, wait_until)

FAST, SLOW, SLOW_TOO, NOT_FOUND, PLUGGED, REFUSED = 3, 9, 11, 13, 15, 17
SLOW_MS = 2000          # each slow port's open
CLOSING_SLOW_MS = 4000  # an open the closing must not wait for: waited for, the exit takes 5.5 s and more
# The limits below tell a window that waits on a slow open (SLOW_MS, or
# several of them one after the other) from one that does not, with room for
# a machine loaded by other work: a wait of a few hundred ms under load is no
# fault. The figures themselves are printed for the record.
ANSWER_MS = 1000        # the window answers every message within this (waiting: SLOW_MS)
START_GOAL_S = 3.0      # the window answers within this of a start with no slow port (waiting: 4 x SLOW_MS)
LIST_GOAL_S = 3.0       # the list is filled within this of the window ("about a second"; waiting: 4 x SLOW_MS)
GONE_GOAL_S = 4.5       # closed while an open waits: the process ends within this
HELD_MS = 5000          # an open that Закрыть leaves behind, 1 s in
OWN_OPEN_GOAL_S = 2.5   # another port's Открыть is connected within this (waiting for the left open: 4 s)
LONG_MS = 7000          # an open longer than the commands' start limit (5 s)
OPEN = cp1251("Открыть")
CONNECTING = bytes.fromhex("CFEEE4EAEBFEF7E5EDE8E585")  # "Подключение…" in Windows-1251


def not_found_text(name):
    return cp1251(f"{name} — неверный идентификатор COM-порта.")


def busy_text(name):
    return cp1251(f"Порт {name} недоступен.\n\nВозможно, порт используется другой программой.")


class SlowLog:
    """The library's log of the look-ups it held: "wait comN" when one
    starts waiting, "done comN" when it goes on."""

    def __init__(self, path):
        self.path = path

    def count(self, what, number):
        if not os.path.exists(self.path):
            return 0
        with open(self.path) as f:
            return sum(1 for line in f if line.split()[2:4] == [what, f"com{number}"])


def wineserver_pids():
    """The wineserver of the test's prefix (the one the lane's fixture started)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if not os.readlink(f"/proc/{entry}/exe").startswith("/usr/lib/wine/wineserver"):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if f"WINEPREFIX={ENV['WINEPREFIX']}".encode() in environ:
            pids.append(int(entry))
    return pids


def ports_listed(rig):
    rows = rig.do("combo-items @PortCombo")
    items = [r.text_bytes().decode("cp1251") for r in replies(rows, "item")]
    combo = replies(rows, "combo")
    return items, (combo[0] if combo else None)


def numbers(items):
    return [int(name[3:]) for name in items if name.startswith("COM") and name[3:].isdigit()]


def ascending(items):
    listed = numbers(items)
    return len(listed) == len(items) and listed == sorted(listed)


def caption(rig):
    return (replies(rig.do("get-text @OpenBtn"), "text") or [None])[0]


def probe_for(rig, ms):
    """The worst wait in ms of messages sent to the window for MS ms."""
    rows = rig.do(f"probe-for {ms} 10", timeout=ms / 1000 + 10)
    found = replies(rows, "probe-for")
    if not found:
        raise Frozen("probe-for gave no figure")
    return float(found[0]["worst_us"]) / 1000


def start(exe, driver_exe, extra_env):
    """The program and its driver; the seconds from its start until its
    window answered a message, and the window's worst wait over the half
    second after that (while the ports may still be probed)."""
    rig = Rig(exe, driver_exe, extra_env)
    try:
        rig.probe()
        answered = time.monotonic() - rig.program.started
        return rig, answered, probe_for(rig, 500)
    except BaseException:
        rig.end()
        raise


def close_and_time(rig):
    """Closes the window; the seconds until the program's process ended, or None."""
    rig.do("close")
    closed = time.monotonic()
    if rig.program.wait(15) is None:
        return None
    return time.monotonic() - closed


def open_slow(rig, f, log, tty):
    """Открыть on a slow port that opens; the worst wait meanwhile."""
    name = f"COM{SLOW}"
    rig.do(f'set-text @PortCombo "{name}"')
    opens = log.count("wait", SLOW)
    rig.do("click-async @OpenBtn")
    worst = probe_for(rig, 300)
    shown, group = caption(rig), rig.enabled(CONNECT_GROUP)
    f.equal(shown.text_bytes() if shown else None, CONNECTING,
            f"{name}: while the open waits the button reads Подключение…")
    f.equal(group, ["0"] * 3, f"{name}: while the open waits the port list, baud list and Открыть are disabled")
    rig.do("click-async @OpenBtn")
    worst = max(worst, probe_for(rig, SLOW_MS))
    f.check(worst <= ANSWER_MS, f"{name}: the window answers every message within {ANSWER_MS} ms while "
                                f"the open waits (worst {worst:.0f} ms)")
    # The group is disabled from the click on; connected, the button reads
    # Открыть again. The open may wait for the probe at start's open of the
    # same port first (the probe leaves a slow port behind, still opening).
    state = lambda: (rig.enabled(CONNECT_GROUP), caption(rig).text_bytes() if caption(rig) else None)
    connected = rig.until(state, (["0"] * 3, OPEN), SLOW_MS / 1000 + 5) == (["0"] * 3, OPEN)
    f.check(connected, f"{name}: once the open comes through the program is connected, the button "
                       f"reading Открыть again ({state()})")
    f.equal([rig.text(k)[0] for k in ("@ParamEdit0", "@ParamEdit7", "@VersionEdit")], ["0", "0", ""],
            f"{name}: connected, the fields are reset and the version is empty")
    held = log.count("wait", SLOW) - opens
    f.check(held >= 1, f"{name}: the library held the open (its log)")
    f.check(held <= 1, f"{name}: the second click while it waited opened nothing more ({held} opens)")
    if connected:
        rig.do("click @ReadBtn")
        f.equal(rig.until(lambda: rig.text("@VersionEdit"), [VERSION], 5), [VERSION],
                f"{name}: Читать shows the version")
        # The descriptor checks below see an open port here, so their "none" means none.
        where = [pid for pid in [rig.program.proc.pid] + wineserver_pids() if holds_device(pid, tty)]
        print(f"  {name} connected: the device is held by "
              f"{['the program' if pid == rig.program.proc.pid else f'the wineserver ({pid})' for pid in where]}")
        f.check(rig.program.proc.pid in where and len(where) > 1,
                f"{name}: connected, both the program's process and the prefix's wineserver hold the "
                f"port's device (held by {where})")
        rig.do("click @CloseBtn")
    return worst


def open_refused(rig, f, number, expected):
    name = f"COM{number}"
    rig.do(f'set-text @PortCombo "{name}"')
    rig.do("click-async @OpenBtn")
    worst = probe_for(rig, SLOW_MS)
    f.check(worst <= ANSWER_MS, f"{name}: the window answers every message within {ANSWER_MS} ms while "
                                f"the open waits (worst {worst:.0f} ms)")
    box = replies(rig.do("msgbox 5000"), "msgbox")
    if f.check(box, f"{name}: the failed open shows a warning"):
        f.equal(box[0].text_bytes(), expected, f"{name}: the warning's text")
        f.equal(box[0].text_bytes("caption"), cp1251("Предупреждение"), f"{name}: its caption")
        rig.do("msgbox-ok")
    f.equal(rig.enabled(CONNECT_GROUP), ["1"] * 3, f"{name}: after the warning the group is enabled again")
    shown = caption(rig)
    f.equal(shown.text_bytes() if shown else None, OPEN, f"{name}: the button reads Открыть")
    return worst


def close_while_opening(rig, f, log, tty):
    """Закрыть while the open waits."""
    name = f"COM{SLOW_TOO}"
    rig.do(f'set-text @PortCombo "{name}"')
    opens, done = log.count("wait", SLOW_TOO), log.count("done", SLOW_TOO)
    rig.do("click-async @OpenBtn")
    if not f.check(wait_until(lambda: log.count("wait", SLOW_TOO) > opens, timeout=5),
                   f"{name}: Открыть starts an open"):
        return
    clicked = time.monotonic()
    rig.do("click @CloseBtn")
    took = (time.monotonic() - clicked) * 1000
    group, shown = rig.enabled(CONNECT_GROUP), caption(rig)
    f.check(took <= ANSWER_MS, f"{name}: Закрыть while the open waits is handled within {ANSWER_MS} ms "
                               f"(took {took:.0f} ms)")
    f.check(group == ["1"] * 3 and shown and shown.text_bytes() == OPEN,
            f"{name}: once Закрыть is handled, the group is enabled and the button reads Открыть "
            f"({group}, {shown.text_bytes().decode('cp1251') if shown else None!r})")
    f.check(wait_until(lambda: log.count("done", SLOW_TOO) > done, timeout=SLOW_MS / 1000 + 5),
            f"{name}: the open came through")
    box = rig.box(1000)
    f.check(box is None, f"{name}: no warning when the open comes through after Закрыть" +
            (f" (it showed {box!r})" if box is not None else ""))
    f.equal(rig.enabled(CONNECT_GROUP), ["1"] * 3, f"{name}: nothing is connected afterwards")
    held = lambda: [pid for pid in [rig.program.proc.pid] + wineserver_pids() if holds_device(pid, tty)]
    f.equal(wait_until(lambda: held(), lambda v: not v, timeout=1.0), [],
            f"{name}: within a second of the open coming through, no process of the program holds the device")


def caption_bytes(rig):
    shown = caption(rig)
    return shown.text_bytes() if shown else None


def connect_state(rig):
    """Открыть's enabled state and caption: (["0"], Открыть) once connected."""
    return rig.enabled(["@OpenBtn"]), caption_bytes(rig)


def until_connected(rig, timeout):
    """Whether the program is connected within timeout s."""
    return rig.until(lambda: connect_state(rig), (["0"], OPEN), timeout) == (["0"], OPEN)


def started_open(rig, f, log, number):
    """Открыть on COMnumber, and whether its open is seen waiting in the library."""
    rig.do(f'set-text @PortCombo "COM{number}"')
    opens = log.count("wait", number)
    rig.do("click-async @OpenBtn")
    return f.check(wait_until(lambda: log.count("wait", number) > opens, timeout=5),
                   f"COM{number}: Открыть starts an open")


def slow_open_holds_nobody(exe, driver_exe, f, library, log):
    """Закрыть 1 s into a 5 s open: Открыть on another port is connected in
    that port's own open time, while the left open still waits; Открыть on
    the same port waits for the left open, saying Подключение… meanwhile.
    Then Читать clicked while a 7 s open waits goes out once connected. The
    seconds from the other port's Открыть to connected."""
    held, other, long_open = SLOW, FAST, SLOW_TOO
    rig = Rig(exe, driver_exe, {"LD_PRELOAD": library, "ZELTAN_SLOW_OPEN_LOG": log.path,
                                "ZELTAN_SLOW_OPEN": f"com{held}={HELD_MS},com{long_open}={LONG_MS}"})
    took = None
    try:
        # The start's probe opens the slow ports too: its look-ups end before the opens here.
        wanted = {f"COM{held}", f"COM{long_open}"}
        wait_until(lambda: ports_listed(rig)[0], lambda v: wanted <= set(v), timeout=LONG_MS / 1000 + 10)

        for again in (False, True):
            # No open of it is left from before: the one left here is the only one.
            done = wait_until(lambda: log.count("done", held), lambda v: v == log.count("wait", held),
                              timeout=HELD_MS / 1000 + 5)
            if not started_open(rig, f, log, held):
                return None
            time.sleep(1.0)
            rig.do("click @CloseBtn")
            name = f"COM{held if again else other}"
            rig.do(f'set-text @PortCombo "{name}"')
            clicked = time.monotonic()
            rig.do("click-async @OpenBtn")
            if not again:
                connected = until_connected(rig, HELD_MS / 1000 + 10)
                took = time.monotonic() - clicked
                left_waits = log.count("done", held) == done
                f.check(connected and left_waits,
                        f"{name}: Открыть 1 s into a {HELD_MS / 1000:g} s open of COM{held} and its Закрыть is "
                        f"connected while that open still waits (connected {connected}, after {took:.1f} s)")
                f.check(connected and took <= OWN_OPEN_GOAL_S,
                        f"{name}: connected within {OWN_OPEN_GOAL_S} s of its Открыть, not after the "
                        f"left open's rest (after {took:.1f} s)")
            else:
                shown = rig.until(lambda: caption_bytes(rig), CONNECTING, 2)
                f.equal(shown, CONNECTING, f"{name} again: while the left open waits the button reads Подключение…")
                f.equal(log.count("done", held), done, f"{name} again: the left open still waited meanwhile")
                connected = until_connected(rig, 2 * HELD_MS / 1000 + 10)
                f.check(connected, f"{name} again: connected once the left open has come back")
                order = [line.split()[2] for line in open(log.path) if line.split()[3:4] == [f"com{held}"]]
                f.equal(order[-4:], ["wait", "done", "wait", "done"],
                        f"{name} again: its open starts only once the left open of the same port came back")
            rig.do("click @CloseBtn")

        standin = Standin(long_open)
        mark = len(standin.received())
        if not started_open(rig, f, log, long_open):
            return took
        rig.do("click @ReadBtn")
        connected = until_connected(rig, LONG_MS / 1000 + 10)
        f.check(connected, f"COM{long_open}: connected after its {LONG_MS / 1000:g} s open")
        f.check(wait_until(lambda: b"6+3+9+" in standin.received()[mark:], timeout=5),
                f"COM{long_open}: Читать clicked while the {LONG_MS / 1000:g} s open waited goes out once "
                f"connected (the stand-in got {standin.received()[mark:][:40]!r})")
        f.equal(rig.until(lambda: rig.text("@VersionEdit"), [VERSION], 5), [VERSION],
                f"COM{long_open}: and its version is shown")
        rig.do("click @CloseBtn")
        return took
    finally:
        rig.end()


def plugged_after_start(rig, f, links, slave):
    name = f"COM{PLUGGED}"
    links.map(PLUGGED, os.ttyname(slave))
    rig.do("dropdown @PortCombo")
    worst = probe_for(rig, 1000)
    f.check(worst <= ANSWER_MS, f"dropping the list down: the window answers within {ANSWER_MS} ms while "
                                f"the ports are probed (worst {worst:.0f} ms)")
    items = wait_until(lambda: ports_listed(rig)[0], lambda v: name in v, timeout=5)
    f.check(name in items, f"{name}, mapped after start, is listed once the list dropped down: {items}")
    f.check(ascending(items), f"after the new probe the list is in ascending order: {items}")
    rig.do("dropdown @PortCombo 0")
    return worst


def closing_while_opening(exe, driver_exe, f, library, log):
    """The window closed while an open waits; the port typed before the
    list arrived stays as typed. The seconds until the process ended."""
    name = f"COM{SLOW_TOO}"
    rig = Rig(exe, driver_exe, {"LD_PRELOAD": library, "ZELTAN_SLOW_OPEN_LOG": log.path,
                                "ZELTAN_SLOW_OPEN": f"com{SLOW_TOO}={CLOSING_SLOW_MS}"})
    try:
        # Typed at once: the list, which the probe of the slow port delays, is not there yet.
        rig.do('set-text @PortCombo ""')
        rig.do(f'type @PortCombo "{name}"')
        items = wait_until(lambda: ports_listed(rig)[0], lambda v: name in v, timeout=CLOSING_SLOW_MS / 1000 + 5)
        f.equal(rig.text("@PortCombo"), [name], "a port typed before the list arrived stays as typed")
        opens = log.count("wait", SLOW_TOO)
        rig.do("click-async @OpenBtn")
        if not f.check(wait_until(lambda: log.count("wait", SLOW_TOO) > opens, timeout=5),
                       f"{name}: Открыть starts an open ({items})"):
            return None
        gone = close_and_time(rig)
        f.check(gone is not None and gone <= GONE_GOAL_S,
                f"closed while an open waits ({CLOSING_SLOW_MS / 1000:g} s), the process ends within "
                f"{GONE_GOAL_S} s (after {gone})")
        return gone
    finally:
        rig.end()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    library = fault_library("slow_ports_test")
    f = Failures()
    work = tempfile.mkdtemp(prefix="zeltan-slow-ports-")
    log = SlowLog(os.path.join(work, "slow.log"))
    links = Links()
    master, slave = pty.openpty()
    slow_env = {"LD_PRELOAD": library, "ZELTAN_SLOW_OPEN_LOG": log.path,
                "ZELTAN_SLOW_OPEN": ",".join(f"com{n}={SLOW_MS}" for n in (SLOW, SLOW_TOO, REFUSED)) +
                f",com{NOT_FOUND}={SLOW_MS}:fail"}
    figures = {}
    rig = None
    try:
        os.mkdir(os.path.join(work, "directory"))
        links.map(REFUSED, os.path.join(work, "directory"))

        rig, figures["start, no slow port"], _ = start(exe, driver_exe, None)
        figures["exit, nothing open"] = close_and_time(rig)
        rig.end()

        rig, figures["start, 4 slow ports"], figures["worst wait, after start"] = start(exe, driver_exe, slow_env)
        f.check(figures["start, 4 slow ports"] <= figures["start, no slow port"] + START_GOAL_S,
                f"with 4 slow ports the window answers within {START_GOAL_S} s of a start with none "
                f"({figures['start, 4 slow ports']:.1f} s against {figures['start, no slow port']:.1f} s)")
        f.check(figures["worst wait, after start"] <= ANSWER_MS,
                f"with 4 slow ports the window answers every message within {ANSWER_MS} ms once it is up "
                f"(worst {figures['worst wait, after start']:.0f} ms)")
        window_at = time.monotonic()
        expected = [f"COM{n}" for n in (FAST, SLOW, SLOW_TOO, NOT_FOUND, REFUSED)]
        items = wait_until(lambda: ports_listed(rig)[0], lambda v: set(expected) <= set(v), timeout=10)
        listed = time.monotonic() - window_at
        figures["list after the window"] = listed if set(expected) <= set(items) else None
        f.check(set(expected) <= set(items) and listed <= LIST_GOAL_S,
                f"the slow ports are listed within {LIST_GOAL_S} s of the window: {expected} in {items} "
                f"after {listed:.1f} s")
        f.check(ascending(items), f"the list is in ascending numeric order: {items}")
        items, combo = ports_listed(rig)
        f.check(items and combo and combo["selected"] == "0" and combo.text_bytes() == cp1251(items[0]),
                f"the list's first entry is selected: {combo}")

        figures["worst wait, opening"] = open_slow(rig, f, log, os.environ[f"ZELTAN_STANDIN_TTY_{SLOW}"])
        figures["worst wait, not found"] = open_refused(rig, f, NOT_FOUND, not_found_text(f"COM{NOT_FOUND}"))
        figures["worst wait, refused"] = open_refused(rig, f, REFUSED, busy_text(f"COM{REFUSED}"))
        close_while_opening(rig, f, log, os.environ[f"ZELTAN_STANDIN_TTY_{SLOW_TOO}"])
        figures["worst wait, dropdown"] = plugged_after_start(rig, f, links, slave)
        rig.end()
        rig = None

        figures["exit, an open waiting"] = closing_while_opening(exe, driver_exe, f, library, log)
        figures["other port, an open left"] = slow_open_holds_nobody(exe, driver_exe, f, library, log)
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time ({frozen})")
    finally:
        if rig:
            rig.end()
        links.remove()
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)
    print(f"\nports that take {SLOW_MS / 1000:g} s to open")
    for label, value in figures.items():
        unit = "ms" if label.startswith("worst") else "s"
        shown = "-" if value is None else (f"{value:.0f} {unit}" if unit == "ms" else f"{value:.2f} {unit}")
        print(f"  {label:<26} {shown:>10}")
    f.finish("\n".join(rig.driver.log[-40:]) if rig and rig.driver else "")


if __name__ == "__main__":
    main()
