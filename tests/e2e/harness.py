"""Shared pieces of the end-to-end tests: the program under Wine, the UI
driver that works its window from outside, and the stand-in's transcript.

Every process started here is ended by its own id if it is still running
when the test is done; nothing is ever ended by name.
"""
import os
import re
import shlex
import queue
import subprocess
import sys
import tempfile
import termios
import threading
import time

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
from bmp import read_bmp  # noqa: E402,F401  (the tests read captures with it)


def wine_environment():
    """The environment of tools/wine-env (private prefix, Russian locale)."""
    out = subprocess.run(["bash", "-c", f". {shlex.quote(os.path.join(TOOLS, 'wine-env'))} && env -0"],
                         check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    return env


ENV = wine_environment()

# Benchmarks run in a short form (a second or two of measuring each), enough
# to show that they still run and print their figures, unless tools/bench
# asks for their full length with ZELTAN_BENCH=full.
FULL_BENCHMARK = os.environ.get("ZELTAN_BENCH") == "full"

# How long a check waits for the state it expects. Replies, repaints and the
# stand-in's answers come late on a loaded machine, never wrong, so a check
# waits for its state and returns as soon as it is there; the bound only
# ends the wait for a state that never comes.
BOUND = 20.0


def wait_until(read, done=bool, timeout=BOUND):
    """read()'s first value that done() accepts within timeout seconds, or
    its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value) or time.monotonic() > deadline:
            return value
        time.sleep(0.05)

# The icons that buttons show: every icon of the program (one pixel map each
# in resources/icons) but the window class's own.
ICON_DIR = os.path.join(TOOLS, "..", "resources", "icons")
BUTTON_ICONS = sorted(name[:-4] for name in os.listdir(ICON_DIR)
                      if name.endswith(".txt") and name != "APP.txt")
WINE = ENV["WINE"]


def end_by_input(proc, timeout):
    """Ends a process that runs until the end of its input: closes its input,
    waits up to TIMEOUT s, then kills it (by the handle we started it with)."""
    if proc.poll() is None:
        try:
            proc.stdin.close()
        except OSError:
            pass
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Failures:
    """Collects failed expectations, each one sentence, and reports them all."""

    def __init__(self):
        self.items = []

    def check(self, condition, what):
        if not condition:
            self.items.append(what)
            print("FAIL:", what, flush=True)
        return condition

    def equal(self, actual, expected, what):
        return self.check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")

    def finish(self, context=""):
        if self.items:
            if context:
                print("--- context:\n" + context)
            print(f"{len(self.items)} expectation(s) failed")
            sys.exit(1)
        print("all checks passed")


class Program:
    """zeltan.exe under Wine, started in the background."""

    started_here = []  # every one this test started, for a failure's message

    def __init__(self, exe, extra_env=None):
        self.started = time.monotonic()
        self.exe = os.path.basename(exe)
        self.proc = subprocess.Popen([WINE, exe], env=dict(ENV, **(extra_env or {})),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        Program.started_here.append(self)

    @classmethod
    def states(cls):
        """How the programs that this test started last stand: the running
        ones with their threads' states."""
        running = [p for p in cls.started_here if p.proc.poll() is None]
        if not running:
            return "no program of the test runs"
        return "; ".join(f"{p.exe} (pid {p.proc.pid}) runs, its threads: {process_state(p.proc.pid)}"
                         for p in running)

    def wait(self, timeout):
        """The exit code, or None if it is still running after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def state(self):
        """How the program stands, for a failure's message."""
        code = self.proc.poll()
        return "still runs" if code is None else f"ended with exit code {code}"

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


_WORD = re.compile(r'(\w[\w-]*)=("(?:[^"\\]|\\.)*"|\S*)')


class Reply:
    """One output line of the driver: a kind and its key=value fields."""

    def __init__(self, line):
        self.line = line
        self.kind = line.split(" ", 1)[0]
        self.fields = {}
        for key, value in _WORD.findall(line):
            self.fields[key] = value[1:-1] if value.startswith('"') else value

    def __getitem__(self, key):
        return self.fields[key]

    def get(self, key, default=None):
        return self.fields.get(key, default)

    def text_bytes(self, key="text"):
        return bytes.fromhex(self.fields.get(key + "_hex", ""))

    def __repr__(self):
        return self.line


# Commands of the UI driver that wait, and which of their arguments is the
# wait in ms; every other command answers at once, or within a frozen
# window's limit (ANSWER_S) when the window does not answer.
_WAITS = {"wait-window": 2, "expect": 1, "sleep": 1, "wait-gone": 1, "msgbox": 1}
# What a Wine process may take beyond the waits it was told: its start on a
# loaded machine, and each command's limit for a window that does not answer.
START_S = 30.0


def script_bound(script):
    """How long a script of the UI driver may run: the waits it names, a
    frozen window's limit per command, and a start."""
    total = START_S
    for line in script.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        total += ANSWER_S + 1.0  # a frozen window's limit and a second's slack
        at = _WAITS.get(words[0])
        if at is not None and len(words) > at:
            try:
                total += int(words[at]) / 1000
            except ValueError:
                pass
        if words[0] == "probe-wait" and len(words) > 2:
            total += int(words[1]) * (int(words[2]) / 1000 + 5.0)
    return total


def process_state(pid):
    """Each thread's state and the kernel function it waits in, for a
    failure's message: "name S futex_wait_queue; ..."."""
    states = []
    for _, (stat, wchan) in thread_files(pid, "stat", "wchan"):
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        states.append(f"{name} {stat.rsplit(')', 1)[1].split()[0]} {wchan or '-'}")
    return "; ".join(states) or "gone"


class DriverTimeout(RuntimeError):
    """A UI driver that ran past every wait it was told."""


class Driver:
    """Runs scripts of the UI driver; each run is one Wine process, ended
    by its id if it runs past the waits of its script."""

    def __init__(self, exe):
        self.exe = exe

    def run(self, script, timeout=None):
        bound = timeout if timeout is not None else script_bound(script)
        proc = subprocess.Popen([WINE, self.exe, "script"], env=ENV, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, _ = proc.communicate(script.encode(), timeout=bound)
        except subprocess.TimeoutExpired:
            where = process_state(proc.pid)  # before it is ended: where it waits
            proc.kill()
            out, errors = proc.communicate()
            said = out.decode("utf-8", "replace").strip().splitlines()
            errors = errors.decode("utf-8", "replace").strip().splitlines()
            raise DriverTimeout(
                f"the UI driver ran past {bound:.0f} s on the script {script.strip()!r}; "
                f"it last printed {said[-5:]!r}; on its error output {errors[-5:]!r}; "
                f"its threads then: {where}; {Program.states()}") from None
        self.last_output = out.decode("utf-8", "replace")
        return [Reply(line) for line in self.last_output.splitlines() if line.strip()]


class LiveDriver:
    """One UI driver process kept running, fed one command at a time, so that
    a command's answer can be awaited with a bound: a program whose window
    stopped answering leaves the command without its "ok" line, and the test
    goes on. Ended by its own id by end()."""

    def __init__(self, exe):
        # Its error output (Wine's own, when a process cannot start) is kept
        # for a failure's message.
        self.errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([WINE, exe, "script"], env=ENV, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.errors)
        self.lines = queue.Queue()
        self.log = []
        self.ended = False  # its output ended: the process is gone or going
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def command(self, line, timeout):
        """The replies of one command up to its "ok" or "error" line, or None
        if that line did not come within timeout seconds."""
        try:
            self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended: its output says so below
        rows, deadline = [], time.monotonic() + timeout
        while True:
            try:
                text = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                self.log.append(f"{line} -> no answer in {timeout:g} s "
                                f"(its threads: {process_state(self.proc.pid)})")
                return None
            if text is None:
                self.ended = True
                try:
                    code = self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    code = "none yet"
                self.log.append(f"{line} -> the driver's output ended (exit code {code}; "
                                f"its error output {self.error_lines()[-5:]!r})")
                return None
            self.log.append(text)
            if text.strip():
                rows.append(Reply(text))
            if text == "ok" or text.startswith("error "):
                return rows

    def error_lines(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace").strip().splitlines()

    def end(self):
        end_by_input(self.proc, 5)
        self.errors.close()


TICK = os.sysconf("SC_CLK_TCK")


def thread_files(pid, *names):
    """(tid, [text of /proc/PID/task/TID/NAME for each name]) for every
    thread of the process that is still there to read."""
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return
    for tid in tids:
        try:
            texts = []
            for name in names:
                with open(f"/proc/{pid}/task/{tid}/{name}") as f:
                    texts.append(f.read())
        except OSError:
            continue
        yield int(tid), texts


def thread_cpu(pid):
    """{tid: (name, cpu seconds)} of every thread of the process."""
    threads = {}
    for tid, (text,) in thread_files(pid, "stat"):
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        threads[tid] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return threads


def cpu_share(pid, seconds):
    """The CPU the process's threads use over the next `seconds`, in % of one
    core (threads that end meanwhile count until their last reading)."""
    before, start = thread_cpu(pid), time.monotonic()
    time.sleep(seconds)
    after, took = thread_cpu(pid), time.monotonic() - start
    used = sum(cpu - before.get(tid, (name, 0.0))[1] for tid, (name, cpu) in after.items())
    return used / took * 100


class Links:
    """dosdevices/comN links of the prefix that a test makes, each entered in
    the system's list of serial ports (SERIALCOMM, as a Windows driver enters
    its ports), removed when done."""

    def __init__(self):
        self.dosdevices = os.path.join(ENV["WINEPREFIX"], "dosdevices")
        self.made = []
        self.registered = set()

    def map(self, number, target):
        link = os.path.join(self.dosdevices, f"com{number}")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)
        self.made.append(link)
        self.register(number)

    def register(self, number):
        """Enters COMnumber in the system's list of serial ports."""
        serialcomm("add", number, f"COM{number}")
        self.registered.add(number)

    def unregister(self, number):
        """Takes COMnumber out of that list again, as its driver does when
        the device goes."""
        serialcomm("delete", number)
        self.registered.discard(number)

    def remove(self):
        for link in self.made:
            if os.path.islink(link):
                os.unlink(link)
        for number in sorted(self.registered):
            self.unregister(number)


def serialcomm(action, number, name=None):
    """wine reg add|delete of the value \\Device\\zeltanN under
    HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM (it lives as long as the prefix's
    wineserver)."""
    command = [WINE, "reg", action, r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v", rf"\Device\zeltan{number}", "/f"]
    if name:
        command[6:6] = ["/d", name]
    done = subprocess.run(command, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if action == "add" and done.returncode != 0:
        raise RuntimeError(f"wine reg add of COM{number} to SERIALCOMM failed ({done.returncode})")


def fault_library(test):
    """The native tree's fault library (ZELTAN_TTYFAULT); TEST ends with a
    message when it is not built."""
    library = os.environ.get("ZELTAN_TTYFAULT", "")
    if not os.path.isfile(library):
        sys.exit(f"{test}: the fault library {library!r} is not built (cmake --build --preset native)")
    return library


def connected(driver, timeout=BOUND):
    """Whether the program is connected within timeout s: Открыть disabled
    and no longer saying «Подключение…» (it is disabled from the click on,
    while the port opens)."""
    def state():
        rows = driver.run("wait-window ZELTAN 5000\nenabled @OpenBtn\nget-text @OpenBtn\n")
        return ([r["value"] for r in replies(rows, "enabled")],
                [r.text_bytes() for r in replies(rows, "text")])
    return wait_until(state, lambda s: s == (["0"], [cp1251("Открыть")]), timeout) == (
        ["0"], [cp1251("Открыть")])


ANSWER_S = 5.0  # a window that answers no sent message for this long is frozen
CONNECT_GROUP = ["@PortCombo", "@BaudCombo", "@OpenBtn"]  # enabled while not connected
VERSION = "STANDIN 1.0"  # what the stand-in answers to the version request


class Frozen(Exception):
    """The window answered no sent message within ANSWER_S."""


class Rig:
    """The program and one driver process that works it, started together;
    end() ends both by their ids (a frozen program is killed)."""

    def __init__(self, exe, driver_exe, extra_env=None, port="COM3"):
        self.port = port
        self.program = Program(exe, extra_env)
        self.driver = None
        try:
            # A driver of ours that ends before it could look is started once
            # more: the program under test has not been asked anything yet.
            for attempt in (1, 2):
                self.driver = LiveDriver(driver_exe)
                if replies(self.driver.command("wait-window ZELTAN 30000", 40) or [], "window"):
                    break
                why = f"{' | '.join(self.driver.log[-5:])}; the program {self.program.state()}"
                if attempt == 2 or not self.driver.ended or self.program.proc.poll() is not None:
                    raise RuntimeError(f"the program's window did not appear: {why}")
                print(f"  the UI driver ended at its start ({why}); starting it again", flush=True)
                self.driver.end()
        except BaseException:
            self.end()
            raise

    def do(self, line, timeout=ANSWER_S + 3):
        start = time.monotonic()
        rows = self.driver.command(line, timeout)
        if rows is None or any(r.kind == "error" and "did not answer" in r.line for r in rows):
            raise Frozen(f"{line!r} ended after {time.monotonic() - start:.1f} s without an answer")
        return rows

    def probe(self, count=1, every_ms=0):
        """The worst wait in ms of COUNT messages sent to the main window,
        one every EVERY_MS; Frozen if one is not answered within ANSWER_S."""
        rows = self.do(f"probe-wait {count} {every_ms}",
                       timeout=count * (every_ms / 1000 + ANSWER_S) + 3)
        found = replies(rows, "probe-wait")
        if not found:
            raise Frozen("probe-wait gave no figure")
        worst = float(found[0]["worst_us"]) / 1000
        if worst >= ANSWER_S * 1000:
            raise Frozen(f"a message waited {worst:.0f} ms")
        return worst

    def box(self, wait_ms=0):
        """The text of a message box the program shows within WAIT_MS, closed
        with OK, or None."""
        rows = self.do(f"msgbox {wait_ms}")
        found = replies(rows, "msgbox")
        if not found:
            return None
        self.do("msgbox-ok")
        return found[0].text_bytes().decode("cp1251")

    def enabled(self, keys):
        return [r["value"] for k in keys for r in replies(self.do(f"enabled {k}"), "enabled")]

    def text(self, key):
        return [r.text_bytes().decode("cp1251") for r in replies(self.do(f"get-text {key}"), "text")]

    def until(self, read, expected, timeout):
        """read() once it gives expected, or its last answer after timeout s."""
        deadline = time.monotonic() + timeout
        while True:
            value = read()
            if value == expected or time.monotonic() > deadline:
                return value
            time.sleep(0.1)

    def open_and_read(self):
        """Open the port and Read; the version text shown (or what is there)."""
        self.do(f'set-text @PortCombo "{self.port}"')
        self.do("click @OpenBtn")
        if self.until(lambda: self.enabled(["@OpenBtn"]), ["0"], 5) != ["0"]:
            return "(not connected)"
        self.do('set-text @VersionEdit ""')
        self.do("click @ReadBtn")
        version = (self.until(lambda: self.text("@VersionEdit"), [VERSION], 5) or [""])[0]
        # The click only hands Read's strings to the connection: the Read is
        # done once its parameter reply is shown too (Open left "0" there).
        wait_until(lambda: self.text("@ParamEdit0") != ["0"], timeout=5)
        return version

    def end(self):
        if self.driver:
            self.driver.end()
        self.program.end()


class Line:
    """The port's pty slave, opened once more: its output suspended and
    resumed through this fd. Resumed and closed by close(), whatever happened."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)

    def stall(self):
        termios.tcflow(self.fd, termios.TCOOFF)

    def resume(self):
        termios.tcflow(self.fd, termios.TCOON)

    def close(self):
        if self.fd is not None:
            try:
                self.resume()
            finally:
                os.close(self.fd)
                self.fd = None


def replies(rows, kind):
    return [r for r in rows if r.kind == kind]


class Transcript:
    """The bytes the stand-in received (its --log file)."""

    def __init__(self, path):
        self.path = path

    def received(self, direction="rx"):
        data = bytearray()
        if not os.path.exists(self.path):
            return bytes(data)
        with open(self.path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] == direction:
                    data += bytes.fromhex("".join(parts[1:]))
        return bytes(data)

    def sent(self):
        """The bytes the stand-in sent."""
        return self.received("tx")

    def events(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return [line.split(None, 1)[1].strip() for line in f if line.startswith("ev ")]

    def wait_taken(self, line, before):
        """Waits until the stand-in has taken LINE, one more time than BEFORE
        (its event in the transcript)."""
        if not wait_until(lambda: self.events().count(line.strip()) > before):
            raise RuntimeError(f"the stand-in did not take {line!r} within {BOUND} s")


def cp1251(text):
    return text.encode("cp1251")


class Standin:
    """The stand-in mapped at one COM number: its control file and transcript."""

    def __init__(self, number):
        self.control = os.environ[f"ZELTAN_STANDIN_CONTROL_{number}"]
        self.transcript = Transcript(os.environ[f"ZELTAN_STANDIN_LOG_{number}"])

    def command(self, line, settle=None):
        """Gives the stand-in LINE and waits until it has taken it; with
        SETTLE, the benchmarks' timed phases, sleeps that long instead."""
        before = None if settle is not None else self.events().count(line.strip())
        with open(self.control, "a") as f:
            f.write(line + "\n")
        if settle is not None:
            time.sleep(settle)
        else:
            self.transcript.wait_taken(line, before)

    def received(self):
        return self.transcript.received()

    def sent(self):
        return self.transcript.sent()

    def events(self):
        return self.transcript.events()


def wine_path(path):
    """A Unix path as Windows programs under Wine see it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WindowsStandin:
    """zeltan-standin.exe under Wine on a COM port, worked through its
    console (standard input) as an operator types; the same commands and the
    same transcript as the Linux stand-in. Ended by its own id if `quit` and
    the end of its input do not end it."""

    def __init__(self, exe, port, work):
        self.port = port
        self.transcript = Transcript(os.path.join(work, f"standin-{port}.log"))
        self.out_path = os.path.join(work, f"standin-{port}.out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([WINE, exe, port, "--log", wine_path(self.transcript.path)],
                                     env=ENV, stdin=subprocess.PIPE, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while b"zeltan-standin> " not in self.output() and time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        if b"zeltan-standin> " not in self.output():
            raise RuntimeError(f"zeltan-standin.exe did not start on {port}: {self.output()!r}")

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    # What the console says once the port is closed or open again.
    LINE_DONE = {"unplug": b" closed", "plug": b" open again"}

    def command(self, line, settle=None):
        """Types LINE and waits until the simulator has taken it (and, for
        unplug and plug, has closed or reopened its port)."""
        before = self.transcript.events().count(line.strip())
        done = self.LINE_DONE.get(line.strip())
        said = self.output().count(done) if done else 0
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        if settle is not None:
            time.sleep(settle)
            return
        self.transcript.wait_taken(line, before)
        if done and not wait_until(lambda: self.output().count(done) > said):
            raise RuntimeError(f"the simulator did not say {done!r} within {BOUND} s")

    def received(self):
        return self.transcript.received()

    def sent(self):
        return self.transcript.sent()

    def end(self):
        end_by_input(self.proc, 10)
        self.out.close()
        return self.proc.returncode
