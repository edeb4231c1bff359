"""Driver faults from below the program, through the real program against the
stand-in at COM3: the fault library (tools/ttyfault), preloaded into the
Wine process of zeltan.exe, makes one terminal call on the port's pty fail
with a chosen errno, which Wine hands to the program as the Win32 call's
error code (EINVAL 87, EIO 21, EACCES 5, ENODEV and EPROTO 31, ENXIO 433).

One more row cuts a line inside a string ("write-part 3": a write moves its
first 3 bytes, then the library suspends the line's output): the program
must send nothing more on that connection, even once the line takes bytes
again.

Each row is one fault and what the operator sees, in a program of its own.
A row checks too that its fault was hit (the library's log), so that a
fault that never reaches the program cannot pass for a handled one.

usage: driver_faults_test.py ZELTAN_EXE UIDRIVER_EXE
(a stand-in mapped as COM3; ZELTAN_STANDIN_TTY_3 names its slave;
ZELTAN_TTYFAULT the library)
"""
import os
import re
import shutil
import signal
import sys
import tempfile
import time

from harness import (CONNECT_GROUP, VERSION, Failures, Frozen, Line, Rig, Standin, cpu_share, fault_library,
                     replies)

# when: "open" (the fault is switched on just before Open) or "connected"
# (once connected and read); call and errno as the library names them; the
# Win32 code the program sees; the expectation.
ROWS = [
    ("open", "tcsetattr", "EINVAL", 87, "the line settings refused: Open is silent, not connected, the port not left open"),
    ("open", "tcsetattr", "EPROTO", 31, "the line settings refused: Open is silent, not connected, the port not left open"),
    ("open", "ioctl", "EINVAL", 87, "a configure step refused: Open is silent, not connected, the port not left open"),
    ("open", "ioctl", "EPROTO", 31, "a configure step refused: Open is silent, not connected, the port not left open"),
    ("connected", "read", "EACCES", 5, "every read fails: no spin, the window answers, Close works, later Open and Read work"),
    ("connected", "read", "EIO", 21, "every read fails: no spin, the window answers, Close works, later Open and Read work"),
    ("connected", "read", "EPROTO", 31, "every read fails: no spin, the window answers, Close works, later Open and Read work"),
    ("connected", "write", "EACCES", 5, "every write fails: no spin, the window answers, Close works, later Open and Read work"),
    ("connected", "write", "EIO", 21, "every write fails: no spin, the window answers, Close works, later Open and Read work"),
    ("connected", "write", "EPROTO", 31, "every write fails: no spin, the window answers, Close works, later Open and Read work"),
    ("cut", "write-part", "3", None, "the line dies inside Записать's block: nothing more goes out, even once the "
                                     "line takes bytes again, until Close and Open"),
]


class Fault:
    """The library's control file and log for one program."""

    def __init__(self, work, device):
        self.control = os.path.join(work, "fault.ctl")
        self.log = os.path.join(work, "fault.log")
        self.device = device
        self.set("")

    def environment(self):
        return {"LD_PRELOAD": os.environ["ZELTAN_TTYFAULT"], "ZELTAN_FAULT_DEVICE": self.device,
                "ZELTAN_FAULT_CONTROL": self.control, "ZELTAN_FAULT_LOG": self.log}

    def set(self, text):
        with open(self.control, "w") as f:
            f.write(text)

    def hits(self, call):
        if not os.path.exists(self.log):
            return 0
        with open(self.log) as f:
            return sum(1 for line in f if line.split()[:1] == [call])


def holds_device(pid, device):
    """Whether the process has a descriptor open on the device."""
    rdev = os.stat(device).st_rdev
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for fd in fds:
        try:
            st = os.stat(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if st.st_rdev == rdev and (st.st_mode & 0o170000) == 0o020000:
            return True
    return False


def until(condition, timeout):
    """Whether condition() holds within timeout seconds (polled)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def refused_at_open(rig, fault, call, name, f, what):
    rig.do(f'set-text @PortCombo "{rig.port}"')
    before = fault.hits(call)
    fault.set(f"{call} {name}\n")
    rig.do("click-async @OpenBtn")
    if not f.check(until(lambda: fault.hits(call) > before, 10), f"{what}: the fault was hit"):
        return
    rig.probe()
    box = rig.box(1000)
    f.check(box is None, f"{what}: Open shows no message box" +
            (f" (it showed {box!r})" if box is not None else ""))
    f.equal(rig.enabled(CONNECT_GROUP), ["1"] * 3, f"{what}: not connected (the connect group is enabled)")
    rig.do("click @CloseBtn")
    f.equal(rig.enabled(CONNECT_GROUP), ["1"] * 3, f"{what}: Close has nothing to do")
    f.check(not replies(rig.do("msgbox 0"), "msgbox"), f"{what}: Close shows no message box either")
    f.check(until(lambda: not holds_device(rig.program.proc.pid, fault.device), 3),
            f"{what}: the program holds no descriptor on the port's device")
    fault.set("")
    if f.equal(rig.open_and_read(), VERSION, f"{what}: once the fault is removed, Open and Read work"):
        # The descriptor check sees an open port, so its "none" above means none.
        f.check(holds_device(rig.program.proc.pid, fault.device),
                f"{what}: connected again, the program holds the port's device")


def failing_while_connected(rig, fault, call, name, f, what):
    if not f.equal(rig.open_and_read(), VERSION, f"{what}: before the fault, Open and Read work"):
        return
    before = fault.hits(call)
    fault.set(f"{call} {name}\n")
    if call == "write":
        rig.do("click-async @ReadBtn")  # a write of the main thread's, beside the worker's poll
    f.check(until(lambda: fault.hits(call) > before, 10), f"{what}: the fault was hit")
    share = cpu_share(rig.program.proc.pid, 2.0)
    f.check(share < 50, f"{what}: the program's threads use {share:.0f} % of a core, well below one")
    worst = rig.probe()
    connected = rig.enabled(["@OpenBtn"]) == ["0"]
    print(f"  {what}: {share:.1f} % of a core, a message waited {worst:.1f} ms, "
          f"{'still connected' if connected else 'disconnected by itself'}, "
          f"{fault.hits(call) - before} failed calls so far", flush=True)
    if call == "write":
        # A write the driver failed moved nothing: it is no cut string, and
        # the connection goes on sending once the driver takes writes again.
        standin = Standin(3)
        mark = len(standin.received())
        fault.set("")
        rig.do("click-async @ReadBtn")
        f.check(until(lambda: b"6+3+9+" in standin.received()[mark:], 5),
                f"{what}: once the driver takes writes again, Read goes out without Close and Open")
    rig.do("click-async @CloseBtn")
    f.check(until(lambda: rig.enabled(CONNECT_GROUP) == ["1"] * 3, 10),
            f"{what}: Close works (the connect group is enabled again)")
    box = rig.box()
    if box is not None:
        print(f"  {what}: a message box is up: {box!r}", flush=True)
    fault.set("")
    f.equal(rig.open_and_read(), VERSION, f"{what}: once the fault is removed, Open and Read work")


def cut_inside_a_string(rig, fault, call, part, f, what):
    """A write that moves its first bytes and then none: the controller
    holds a cut string, and would read whatever came next as its rest."""
    if not f.equal(rig.open_and_read(), VERSION, f"{what}: before the fault, Open and Read work"):
        return
    standin = Standin(3)
    mark = len(standin.received())
    fault.set(f"{call} {part}\n")
    rig.do("click-async @WriteBtn")
    f.check(until(lambda: fault.hits(call) > 0, 10), f"{what}: the fault was hit")
    # Probes are sent messages, served before the posted click; the window
    # hands Write to the connection's sender and answers at once.
    rig.probe(count=10, every_ms=100)
    fault.set("")
    Line(fault.device).close()  # closing resumes it: the line takes bytes again
    rig.do("click-async @ReadBtn")
    rig.probe()
    time.sleep(0.5)  # what Read would send reaches the stand-in within ms
    after = standin.received()[mark:]
    f.check(re.fullmatch(rb"(9\+)*4\+.", after, re.S) is not None,
            f"{what}: the stand-in got polls, then the cut string's {part} bytes, and nothing after "
            f"them (got {after[:40]!r} ... {after[-20:]!r}, {len(after)} bytes)")
    rig.do("click-async @CloseBtn")
    f.check(until(lambda: rig.enabled(CONNECT_GROUP) == ["1"] * 3, 10), f"{what}: Close works")
    mark = len(standin.received())
    rig.do(f'set-text @PortCombo "{rig.port}"')
    rig.do("click @OpenBtn")
    rig.do("click @ReadBtn")
    f.check(until(lambda: b"6+3+9+" in standin.received()[mark:], 5),
            f"{what}: after Close and Open, Read goes out again")


def run_row(exe, driver_exe, device, row, f):
    when, call, name, code, expectation = row
    what = f"{call} {name}" + (f" ({code})" if code is not None else "")
    work = tempfile.mkdtemp(prefix="zeltan-faults-")
    fault = Fault(work, device)
    rig = None
    failed = len(f.items)
    try:
        rig = Rig(exe, driver_exe, fault.environment())
        if when == "open":
            refused_at_open(rig, fault, call, name, f, what)
        elif when == "cut":
            cut_inside_a_string(rig, fault, call, name, f, what)
        else:
            failing_while_connected(rig, fault, call, name, f, what)
    except Frozen as frozen:
        f.check(False, f"{what}: the window answered no message ({frozen})")
    finally:
        if rig:
            rig.end()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{'ok  ' if len(f.items) == failed else 'FAIL'} {what}: {expectation}", flush=True)
    return rig


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    exe, driver_exe = sys.argv[1:3]
    library = fault_library("driver_faults_test")
    device = os.environ["ZELTAN_STANDIN_TTY_3"]
    f = Failures()
    log = []
    for row in ROWS:
        rig = run_row(exe, driver_exe, device, row, f)
        if rig:
            log += rig.driver.log[-15:]
    f.finish("\n".join(log[-60:]))


if __name__ == "__main__":
    main()
