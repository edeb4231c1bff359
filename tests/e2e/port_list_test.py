"""The port list kept up to date without a restart, through the real program,
and Открыть while the program's own probe holds the port.

Under Wine the system's list of serial ports (SERIALCOMM) names only what
Wine mapped itself and no device message comes: the test enters and removes
its ports there as a Windows driver does (harness Links) and posts the
device message (DBT_DEVNODES_CHANGED) itself.

- a port entered after start is listed at the next drop-down, and another
  at the next device message, with no drop-down; the list stays in
  ascending order;
- a port taken out is removed at the device message, but not the one the
  program is connected to (removed after Закрыть, at the next drop-down),
  and not while the list is dropped down (once it is closed);
- none of this opens a port: the fault library's log counts every open of
  the slow stand-in, and only the probe at start opened it;
- Открыть on a port while the probe at start holds it, the driver made to
  refuse a second open meanwhile (ZELTAN_SLOW_OPEN_EXCLUSIVE, as Windows
  does): no warning; the open waits for the probe's and connects.

usage: port_list_test.py ZELTAN_EXE UIDRIVER_EXE
(stand-ins mapped as COM23 and COM24; ZELTAN_TTYFAULT the library)
"""
import os
import pty
import shutil
import signal
import sys
import tempfile
import time

from harness import CONNECT_GROUP, Failures, Frozen, Links, Rig, cp1251, fault_library, replies, wait_until
from slow_ports_test import SlowLog, ports_listed

CONNECTED, SLOW = 23, 24   # stand-ins
PLUGGED, PLUGGED_TOO = 25, 26  # ptys linked while the program runs
PROBE_MS = 3000            # the slow port's open, the probe's included
OPEN = cp1251("Открыть")
DEVNODES_CHANGED = "send WM_DEVICECHANGE 0x0007 0"  # handled once the driver answers


def names(numbers):
    return [f"COM{n}" for n in numbers]


def listed_after(rig, action, wanted, gone=()):
    """The list once ACTION has made WANTED listed and GONE unlisted (or its
    last state)."""
    action()
    return wait_until(lambda: ports_listed(rig)[0],
                      lambda v: set(wanted) <= set(v) and not set(gone) & set(v), timeout=5)


def ascending(items):
    numbers = [int(n[3:]) for n in items]
    return numbers == sorted(numbers)


def kept_up_to_date(f, exe, driver_exe, library, log, links, ptys):
    rig = Rig(exe, driver_exe, {"LD_PRELOAD": library, "ZELTAN_SLOW_OPEN_LOG": log.path,
                                "ZELTAN_SLOW_OPEN": f"com{SLOW}=50"})
    try:
        items = wait_until(lambda: ports_listed(rig)[0],
                           lambda v: set(names([CONNECTED, SLOW])) <= set(v))
        f.check(set(names([CONNECTED, SLOW])) <= set(items), f"the probe at start lists the stand-ins: {items}")
        opens = log.count("wait", SLOW)

        links.map(PLUGGED, os.ttyname(ptys[0]))
        items = listed_after(rig, lambda: rig.do("dropdown @PortCombo"), names([PLUGGED]))
        f.check(f"COM{PLUGGED}" in items, f"a port entered after start is listed at the drop-down: {items}")
        rig.do("dropdown @PortCombo 0")

        links.map(PLUGGED_TOO, os.ttyname(ptys[1]))
        items = listed_after(rig, lambda: rig.do(DEVNODES_CHANGED), names([PLUGGED_TOO]))
        f.check(f"COM{PLUGGED_TOO}" in items,
                f"a port entered after start is listed at the device message, with no drop-down: {items}")
        f.check(ascending(items), f"the list stays in ascending order: {items}")

        rig.do(f'set-text @PortCombo "COM{CONNECTED}"')
        rig.do("click @OpenBtn")
        f.check(rig.until(lambda: rig.enabled(CONNECT_GROUP), ["0"] * 3, 10) == ["0"] * 3,
                f"COM{CONNECTED}: connected")
        links.unregister(CONNECTED)
        links.unregister(PLUGGED)
        items = listed_after(rig, lambda: rig.do(DEVNODES_CHANGED), [], names([PLUGGED]))
        f.check(f"COM{PLUGGED}" not in items, f"a port taken out is removed at the device message: {items}")
        f.check(f"COM{CONNECTED}" in items, f"but not the one the program is connected to: {items}")
        f.equal(rig.text("@PortCombo"), [f"COM{CONNECTED}"], "the field still names the connected port")

        rig.do("click @CloseBtn")
        rig.do("dropdown @PortCombo")
        links.unregister(PLUGGED_TOO)
        rig.do(DEVNODES_CHANGED)
        items = ports_listed(rig)[0]
        f.check(f"COM{PLUGGED_TOO}" in items, f"while the list is dropped down nothing is removed: {items}")
        items = listed_after(rig, lambda: rig.do("dropdown @PortCombo 0"), [], names([PLUGGED_TOO, CONNECTED]))
        f.check(not set(names([PLUGGED_TOO, CONNECTED])) & set(items),
                f"once it is closed, the port taken out meanwhile and the one connected before are "
                f"removed: {items}")
        f.check(f"COM{SLOW}" in items, f"a port still entered stays: {items}")
        f.equal(log.count("wait", SLOW) - opens, 0,
                "the drop-downs and device messages opened no port (the slow stand-in's opens)")
    finally:
        rig.end()


def open_while_probed(f, exe, driver_exe, library, log):
    rig = Rig(exe, driver_exe, {"LD_PRELOAD": library, "ZELTAN_SLOW_OPEN_LOG": log.path,
                                "ZELTAN_SLOW_OPEN": f"com{SLOW}={PROBE_MS}",
                                "ZELTAN_SLOW_OPEN_EXCLUSIVE": "1"})
    try:
        name = f"COM{SLOW}"
        probed = wait_until(lambda: log.count("wait", SLOW), timeout=20)
        if not f.check(probed == 1 and log.count("done", SLOW) == 0,
                       f"{name}: the probe at start holds the port (its log: {probed} opens)"):
            return
        rig.do(f'set-text @PortCombo "{name}"')
        rig.do("click-async @OpenBtn")
        clicked = time.monotonic()
        # The posted click is handled once Открыть is disabled (from the
        # click on); before that the caption still reads Открыть.
        rig.until(lambda: rig.enabled(["@OpenBtn"]), ["0"], 5)
        # Открыть reads «Подключение…» until the open is done, one way or the other.
        caption = lambda: [r.text_bytes() for r in replies(rig.do("get-text @OpenBtn"), "text")]
        done = rig.until(caption, [OPEN], 2 * PROBE_MS / 1000 + 5) == [OPEN]
        print(f"  {name}: Открыть while the probe held it ({PROBE_MS / 1000:g} s for each open) was done "
              f"{time.monotonic() - clicked:.1f} s after the click")
        box = rig.box(500)
        f.check(box is None, f"{name}: Открыть while the probe holds the port shows no warning"
                + (f" (it showed {box!r})" if box else ""))
        f.check(done and rig.enabled(CONNECT_GROUP) == ["0"] * 3, f"{name}: it connects once the probe is done")
        f.equal(log.count("refused", SLOW), 0, f"{name}: no open was made while the probe's waited")
        f.equal(log.count("wait", SLOW), 2, f"{name}: the probe's open and the connection's, one after the other")
    finally:
        rig.end()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    library = fault_library("port_list_test")
    f = Failures()
    work = tempfile.mkdtemp(prefix="zeltan-port-list-")
    links = Links()
    ptys = [pty.openpty() for _ in range(2)]
    try:
        kept_up_to_date(f, exe, driver_exe, library, SlowLog(os.path.join(work, "list.log")), links,
                        [slave for _, slave in ptys])
        open_while_probed(f, exe, driver_exe, library, SlowLog(os.path.join(work, "open.log")))
    except Frozen as frozen:
        f.check(False, f"the window answered no message in time ({frozen})")
    finally:
        links.remove()
        for master, slave in ptys:
            os.close(master)
            os.close(slave)
        shutil.rmtree(work, ignore_errors=True)
    f.finish()


if __name__ == "__main__":
    main()
