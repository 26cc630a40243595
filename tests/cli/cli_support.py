"""What the command-line tests share: the program under test (natively, or veltrax.exe
under Wine), its reference helper, a pseudo-terminal to run it on, and small file helpers.

The programs come from the environment that CTest sets: VELTRAX_TOOL (the program),
VELTRAX_REFERENCE (the native code_buffer_reference helper) or VELTRAX_EMULATOR (wine).
Random data comes from VELTRAX_SEED, or from a fresh seed that each test prints."""
import errno
import os
import pty
import random
import select
import signal
import subprocess
import tempfile
import termios
import time

import pytest

MIB = 1 << 20
CHUNK = MIB  # the core's FileChunkSize: runs cross it to test the chunk seams

# Exit codes, as the help text lists them.
EXIT_USAGE, EXIT_INPUT, EXIT_OUTPUT, EXIT_EXISTS = 2, 3, 4, 5
EXIT_PASSWORD_REFUSED, EXIT_NO_PASSWORD, EXIT_NAME = 6, 7, 8
EXIT_SUSPICIOUS = 9
EXIT_INTERRUPTED = 130

EMULATOR = os.environ.get("VELTRAX_EMULATOR") or None
NATIVE = EMULATOR is None
native_only = pytest.mark.skipif(not NATIVE, reason="needs the native build")
SEED = int(os.environ["VELTRAX_SEED"]) if os.environ.get("VELTRAX_SEED") else \
    random.SystemRandom().randrange(1 << 32)


class Tool:
    """Runs the program under test, its reference helper and, on Windows, Wine."""

    def __init__(self):
        path = os.environ.get("VELTRAX_TOOL")
        if not path:
            pytest.exit("VELTRAX_TOOL names no program to test", returncode=2)
        self.path = os.path.abspath(path)
        reference = os.environ.get("VELTRAX_REFERENCE")
        self.reference = os.path.abspath(reference) if reference else None
        self.emulator = EMULATOR
        self.native = NATIVE
        if self.native and not self.reference:
            pytest.exit("a native run needs VELTRAX_REFERENCE", returncode=2)

    def command(self, arguments):
        prefix = [self.emulator] if self.emulator else []
        return prefix + [self.path] + list(arguments)

    def run_bytes(self, arguments, cwd, stdin=b"", env=None, preexec=None, new_session=False):
        """Runs the tool; returns (exit code, stdout, stderr) as bytes."""
        result = self._run_once(arguments, cwd, stdin, env, preexec, new_session)
        if self.emulator and result[0] == -signal.SIGSEGV and \
                (stdin is None or isinstance(stdin, bytes)):
            # qemu, which runs the 32-bit Wine here, rarely dies of a segmentation fault
            # of its own (gone on the rerun); said here so that it shows in the report.
            print(f"the emulator crashed running {arguments} (signal 11): running it once more")
            result = self._run_once(arguments, cwd, stdin, env, preexec, new_session)
        return result

    def _run_once(self, arguments, cwd, stdin, env, preexec, new_session):
        environment = dict(os.environ)
        environment.update(env or {})
        for name in [k for k, v in environment.items() if v is None]:
            del environment[name]
        # Files, not pipes, take the output: a wineserver that Wine starts inherits
        # them and would hold a pipe open for seconds after the program ends.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            if isinstance(stdin, bytes):
                done = subprocess.run(self.command(arguments), cwd=cwd, input=stdin, stdout=out,
                                      stderr=err, env=environment, timeout=300,
                                      preexec_fn=preexec, start_new_session=new_session)
            else:  # an open file, or None to inherit
                done = subprocess.run(self.command(arguments), cwd=cwd, stdin=stdin, stdout=out,
                                      stderr=err, env=environment, timeout=300,
                                      preexec_fn=preexec, start_new_session=new_session)
            out.seek(0)
            err.seek(0)
            return done.returncode, out.read(), err.read()

    def run(self, arguments, cwd, **options):
        """Runs the tool; returns (exit code, stdout, stderr) as text."""
        rc, out, err = self.run_bytes(arguments, cwd, **options)
        return rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def code_buffer(self, mode, data, password, folder):
        """What CodeBuffer makes of data (native runs only)."""
        source = os.path.join(folder, ".reference-in")
        target = os.path.join(folder, ".reference-out")
        write(source, data)
        subprocess.run([self.reference, mode, source, target, password], check=True)
        result = read(target)
        os.remove(source)
        os.remove(target)
        return result


def catches(pid, signum):
    """Whether process pid has a handler for signal signum (Linux's /proc/PID/status)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (signum - 1) & 1)
    except OSError:
        pass
    return False


def waits_in_read(pid, fd=0, pipe=None):
    """Whether a thread of the process is blocked in read() on fd (Linux's
    /proc/PID/task/*/syscall: the call's number, then its arguments), or, with pipe
    ("pipe:[inode]"), on whichever descriptor of its own is that pipe. A signal that comes
    then interrupts that read; one that comes just before it could be missed by it."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/syscall") as f:
                fields = f.read().split()
            if len(fields) < 2 or fields[0] != "0":
                continue
            read_fd = int(fields[1], 16)
            if (read_fd == fd) if pipe is None else os.readlink(f"/proc/{pid}/fd/{read_fd}") == pipe:
                return True
        except OSError:
            continue
    return False


def bytes_read(pid):
    """How many bytes process pid has read so far (Linux's /proc/PID/io), or 0."""
    try:
        with open(f"/proc/{pid}/io") as io:
            return int(io.read().split("rchar: ")[1].split()[0])
    except (OSError, IndexError):
        return 0


def wait_until(condition, what, timeout=30):
    """Waits for condition() to hold, failing the test with what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"timed out after {timeout} s waiting for {what}"
        time.sleep(0.002)


def child_of(pid, timeout=30):
    """The first child process of pid, once it has one."""
    def children():
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                return f.read().split()
        except OSError:
            return []
    wait_until(lambda: children(), f"a child of process {pid}", timeout)
    return int(children()[0])


def wait_until_coding(process, least=4 * CHUNK, timeout=30):
    """Returns once the running tool has read more than least bytes (Linux's
    /proc/PID/io), or has ended, or timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/io") as io:
                if int(io.read().split("rchar: ")[1].split()[0]) > least:
                    return
        except (OSError, IndexError):
            pass
        time.sleep(0.001)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


def pattern(length):
    """Deterministic, irregular bytes for the known answers."""
    return bytes(((i * i * 31 + i * 7 + 3) >> 3) & 0xFF for i in range(length))


def expect(result, code, message=None):
    """Checks an exit code and that the message on standard error says what it should."""
    rc, out, err = result
    assert rc == code, f"exit code {rc}, expected {code}; stderr: {err!r}"
    if code == 0:
        assert out == "" and err == "", f"success is silent, got {out!r} / {err!r}"
    else:
        assert err.startswith("veltrax: "), f"message without the program's name: {err!r}"
        if message:
            assert message in err, f"message {err!r} does not say {message!r}"


@pytest.fixture(scope="session")
def tool():
    return Tool()


@pytest.fixture
def folder(tmp_path):
    return str(tmp_path)


@pytest.fixture
def rng(request):
    print(f"seed {SEED} (set VELTRAX_SEED={SEED} to repeat)")
    return random.Random(f"{SEED}:{request.node.name}")


class TerminalRun:
    """The tool with a new pseudo-terminal as its controlling terminal, and as its
    standard input, output and error (native only)."""

    def __init__(self, tool, arguments, cwd, command=None, env=None):
        """Runs the tool with arguments, or another command (a shell) on the terminal."""
        self.output = b""
        command = command or [tool.path] + list(arguments)
        environment = dict(os.environ, **(env or {}))
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(command[0], command, environment)
            finally:
                os._exit(127)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 4096)
        except OSError as e:  # EIO once the program has closed the terminal
            if e.errno != errno.EIO:
                raise
            data = b""
        if not data:
            return None
        self.output += data
        return True

    def wait_for(self, text, start=0, timeout=20):
        """Reads until text appears after position start; returns where it ends."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.output.find(text, start)
            if found >= 0:
                return found + len(text)
            left = deadline - time.monotonic()
            assert left > 0, f"no {text!r} on the terminal; it shows {self.output!r}"
            if self._read(left) is None:
                pytest.fail(f"the terminal closed before {text!r}; it showed {self.output!r}")

    def poll(self, timeout):
        """Reads what the terminal shows within timeout seconds, if anything."""
        self._read(timeout)

    def echo_on(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=60):
        """Reads to the end; returns the exit code (minus the signal when killed)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self._read(deadline - time.monotonic()) is not None:
            pass
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                pytest.fail(f"the program did not end; the terminal shows {self.output!r}")
            time.sleep(0.05)
        self.echo_after = self.echo_on()
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def text(self):
        return self.output.decode("utf-8", "replace")
