"""veltrax.exe under Wine never loses a user's file, however its run ends: the temporary
output goes with the process (killed with SIGKILL, ended with TerminateProcess), is open to
its owner alone while it is written, and an existing output stays as it was; the
console's and the session's end stop a run as Ctrl+C does, and Ctrl+C stops
one that waits on an idle standard input; paths longer than MAX_PATH work, -r included; the
help says what this build does. (Standard handles that name nothing: test_standard_streams.)

CTest sets the environment: VELTRAX_TOOL (veltrax.exe), VELTRAX_EMULATOR (the 64-bit Wine
loader) and VELTRAX_EVENTS (windows_events.exe, which does to the program what Windows
does: control events through kernelbase's CtrlRoutine, as the console delivers them,
TerminateProcess).

Closing a real console window cannot be tried here: Wine's console host sends no
CTRL_CLOSE_EVENT when its window closes (it quits, and Wine ends the processes attached,
which the deletion mark covers as it covers TerminateProcess), and a console window of its
own is not always made for a program under Wine. The event itself is sent as Windows sends
it (test_every_ending_event_stops_the_run_cleanly)."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time

import pytest

from cli_support import CHUNK, EMULATOR, NATIVE, SEED, read, rng, waits_in_read, write

pytestmark = pytest.mark.skipif(NATIVE, reason="veltrax.exe under Wine")

TOOL = os.path.abspath(os.environ.get("VELTRAX_TOOL", "veltrax.exe"))
EVENTS = os.environ.get("VELTRAX_EVENTS")
EXIT_INTERRUPTED = 130
DISPLAY = bool(os.environ.get("DISPLAY"))
needs_display = pytest.mark.skipif(not DISPLAY, reason="a window under Wine needs a display")


def windows_path(path):
    """The Windows name of a Unix path under Wine (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def names(folder):
    return sorted(n for n in os.listdir(folder) if n != "pw")


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith("vtx") and n.endswith(".tmp")]


def until_no_temporary_file(folder, timeout=30):
    """Waits for the temporary files of a process that has ended to go; returns at the
    deadline all the same, for the test's own check of the folder to report them."""
    deadline = time.monotonic() + timeout
    while temporary_files(folder) and time.monotonic() < deadline:
        time.sleep(0.01)


def run(arguments, folder, **options):
    """Runs veltrax.exe to its end; (exit code, standard error). Files take the output: a
    process Wine starts (its server, explorer) may inherit them and keep a pipe open."""
    with tempfile.TemporaryFile() as err:
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stdout", subprocess.DEVNULL)
        done = subprocess.run([EMULATOR, TOOL] + arguments, cwd=folder, stderr=err, timeout=300,
                              **options)
        err.seek(0)
        return done.returncode, err.read().decode("utf-8", "replace")


def with_events(event, folder, arguments, delay_ms=0):
    """Runs veltrax.exe under windows_events.exe, which does event to it once it writes its
    temporary file; returns (the helper's lines, veltrax.exe's exit code or None, its
    standard error)."""
    if not EVENTS:
        pytest.skip("VELTRAX_EVENTS names no windows_events.exe")
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        subprocess.run([EMULATOR, EVENTS, event, windows_path(folder), str(delay_ms), "--",
                        windows_path(TOOL)] + arguments, cwd=folder, stdin=subprocess.DEVNULL,
                       stdout=out, stderr=err, timeout=300)
        out.seek(0)
        err.seek(0)
        lines = out.read().decode("utf-8", "replace").split()
        code = int(lines[lines.index("ended") + 1]) if "ended" in lines else None
        return lines, code, err.read().decode("utf-8", "replace")


@pytest.fixture(scope="module", autouse=True)
def wine_started():
    """One run first, so that the Wine server is up before the timings of the tests."""
    if not NATIVE:
        subprocess.run([EMULATOR, TOOL, "--version"], stdout=subprocess.DEVNULL, timeout=300)


def large_input(folder, chunks=1500, name="in"):
    """A sparse input of chunks MiB: costs no disk until coded."""
    with open(os.path.join(folder, name), "wb") as f:
        f.truncate(chunks * CHUNK)
    write(os.path.join(folder, "pw"), b"pw\n")


# ---- the temporary output goes with the process ------------------------------------


@pytest.mark.parametrize("mode", ["encode", "decode"])
def test_a_hard_kill_at_random_moments_leaves_nothing(tmp_path, rng, mode):
    """SIGKILL to the Wine process at random moments while it writes 1.5 GB: the folder
    holds what it held, and an existing output is as it was."""
    folder = str(tmp_path)
    large_input(folder, name="in_code" if mode == "decode" else "in")
    source = "in_code" if mode == "decode" else "in"
    old = b"the output before the run"
    for attempt in range(4):
        replacing = attempt % 2 == 0
        if replacing:
            write(os.path.join(folder, "out"), old)
        before = names(folder)
        process = subprocess.Popen([EMULATOR, TOOL, mode, "-q", "-f", "--password-file", "pw",
                                    "-o", "out", source], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not temporary_files(folder) and process.poll() is None:
            assert time.monotonic() < deadline, "no temporary file within 60 s"
            time.sleep(0.01)
        time.sleep(rng.uniform(0, 1.5))
        process.kill()
        process.wait(timeout=60)
        # The Wine server closes the dead process's handles, and with them its
        # temporary file, a moment after the process is gone.
        until_no_temporary_file(folder)
        where = f"attempt {attempt}, VELTRAX_SEED={SEED}"
        left = names(folder)
        assert left in (before, sorted(before + ["out"])), f"{where}: the folder holds {left}"
        if "out" in left:
            whole = os.path.getsize(os.path.join(folder, "out")) == 1500 * CHUNK
            assert whole or (replacing and read(os.path.join(folder, "out")) == old), \
                f"{where}: the output is neither the old one nor whole"
            os.remove(os.path.join(folder, "out"))


def test_a_terminated_process_leaves_nothing(tmp_path):
    """TerminateProcess (taskkill /F, the Task Manager) while 1.5 GB are written."""
    folder = str(tmp_path)
    large_input(folder)
    write(os.path.join(folder, "out"), b"existing output")
    lines, code, err = with_events("terminate", folder, ["encode", "-q", "-f", "--password-file",
                                                         "pw", "-o", "out", "in"], delay_ms=300)
    assert "event" in lines and "failed" not in lines and code is not None, \
        f"TerminateProcess failed: {lines}"
    until_no_temporary_file(folder)
    assert names(folder) == ["in", "out"], f"{names(folder)}; {err!r}"
    assert read(os.path.join(folder, "out")) == b"existing output"


@pytest.mark.parametrize("event", [
    "ctrl-c", "ctrl-break", "close", "logoff", "shutdown",
])
@pytest.mark.parametrize("mode", ["encode", "decode"])
def test_every_ending_event_stops_the_run_cleanly(tmp_path, event, mode):
    """Ctrl+C and Ctrl+Break, the console's closing, logoff and shutdown as console control
    events (as Windows delivers them: a thread at CtrlRoutine) all stop the run as Ctrl+C
    does: exit 130, its message, no temporary file, the existing output as it was."""
    folder = str(tmp_path)
    source = "in_code" if mode == "decode" else "in"
    large_input(folder, name=source)
    write(os.path.join(folder, "out"), b"existing output")
    lines, code, err = with_events(event, folder, [mode, "-q", "-f", "--password-file", "pw",
                                                   "-o", "out", source], delay_ms=200)
    assert "event" in lines and "failed" not in lines, f"{event} could not be done: {lines}"
    assert code == EXIT_INTERRUPTED, f"{event}: exit code {code}; {err!r}"
    assert "veltrax: interrupted; 'out' was not written" in err
    assert names(folder) == sorted([source, "out"])
    assert read(os.path.join(folder, "out")) == b"existing output"


def test_the_temporary_file_is_open_to_its_owner_alone(tmp_path):
    """Watches the folder while 512 MiB are coded: the temporary file gives others no access
    (Wine maps the owner-only DACL onto the Unix mode bits: the owner's, and the group's
    as the umask leaves them). Wine keeps no DACL to give back the folder's usual access,
    so there the output keeps that too; on Windows it gets the folder's usual access."""
    folder = str(tmp_path)
    large_input(folder, chunks=512)
    process = subprocess.Popen([EMULATOR, TOOL, "encode", "-q", "--password-file", "pw", "-o",
                                "out", "in"], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    deadline = time.monotonic() + 300
    while process.poll() is None:
        assert time.monotonic() < deadline, "the run did not end within 300 s"
        for name in temporary_files(folder):
            try:
                seen.setdefault(name, set()).add(stat.S_IMODE(os.lstat(os.path.join(folder,
                                                                                    name)).st_mode))
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    assert process.wait() == 0
    assert seen, "no temporary file was seen"
    for name, modes in seen.items():
        assert all(m & 0o007 == 0 for m in modes), f"{name} was open to others: {sorted(modes)}"
    assert names(folder) == ["in", "out"]
    assert stat.S_IMODE(os.stat(os.path.join(folder, "out")).st_mode) & 0o600 == 0o600


# ---- Ctrl+C while standard input keeps still -------------------------------------


@pytest.mark.parametrize("fed", [0, CHUNK + 1], ids=["nothing sent", "a chunk sent"])
def test_ctrl_c_stops_a_run_that_waits_on_standard_input(tmp_path, fed):
    """Standard input is a pipe whose writer sends fed bytes and then keeps still for a
    minute: Ctrl+C (SIGINT to the process group, as a terminal sends it; Wine makes it
    CTRL_C_EVENT) stops the run at once with exit 130, and nothing is left."""
    folder = str(tmp_path)
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "first"), b"a named input coded first" * 100)
    read_end, write_end = os.pipe()
    pipe_name = f"pipe:[{os.fstat(read_end).st_ino}]"
    still = threading.Event()

    def feed():
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(b"x" * fed)
            pipe.flush()
            still.wait(60)

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        # "first" is coded first: once its output is there, the run has started coding and
        # the next input is standard input (to standard output, a file here).
        with open(os.path.join(folder, "stdout"), "wb") as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen([EMULATOR, TOOL, "encode", "-q", "--password-file", "pw",
                                        "first", "-"], cwd=folder, stdin=read_end, stdout=out,
                                       stderr=err, start_new_session=True)
            os.close(read_end)
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(folder, "first_code")):
                assert process.poll() is None, "veltrax.exe ended before it read standard input"
                assert time.monotonic() < deadline, "first_code did not appear within 60 s"
                time.sleep(0.01)
            # Ctrl+C once veltrax.exe waits in its read of the pipe (all that was fed read).
            while not waits_in_read(process.pid, pipe=pipe_name):
                assert process.poll() is None, "veltrax.exe ended before it waited on the pipe"
                assert time.monotonic() < deadline, "veltrax.exe did not wait on the pipe in 60 s"
                time.sleep(0.01)
            os.killpg(process.pid, signal.SIGINT)
            try:
                code = process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                pytest.fail("Ctrl+C did not stop the run that waits on standard input")
            err.seek(0)
            message = err.read().decode("utf-8", "replace")
        assert code == EXIT_INTERRUPTED, f"exit code {code}; {message!r}"
        assert "interrupted" in message
        assert names(folder) == ["first", "first_code", "stdout"]
    finally:
        still.set()
        feeder.join()


# ---- paths longer than MAX_PATH ------------------------------------------------------


def deep_folder(folder):
    """A folder whose path is over 300 characters long, below folder; its path relative to
    folder."""
    relative = os.path.join("a" * 120, "b" * 120, "c" * 70)
    os.makedirs(os.path.join(folder, relative, "sub"))
    return relative


@pytest.mark.parametrize("spelling", ["relative", "absolute"])
def test_r_walks_a_folder_longer_than_max_path(tmp_path, rng, spelling):
    folder = str(tmp_path)
    relative = deep_folder(folder)
    assert len(windows_path(os.path.join(folder, relative))) > 260
    given = relative if spelling == "relative" else windows_path(os.path.join(folder, relative))
    one, two = rng.randbytes(5000), rng.randbytes(3 * CHUNK + 7)
    write(os.path.join(folder, relative, "one.bin"), one)
    write(os.path.join(folder, relative, "sub", "two.bin"), two)
    write(os.path.join(folder, "pw"), b"pw\n")
    code, err = run(["encode", "-r", "--rm", "--password-file", "pw", given], folder)
    assert code == 0, err
    assert sorted(os.listdir(os.path.join(folder, relative))) == ["one.bin_code", "sub"]
    assert os.listdir(os.path.join(folder, relative, "sub")) == ["two.bin_code"]
    code, err = run(["decode", "-r", "--rm", "--password-file", "pw", given], folder)
    assert code == 0, err
    assert read(os.path.join(folder, relative, "one.bin")) == one
    assert read(os.path.join(folder, relative, "sub", "two.bin")) == two
    assert sorted(os.listdir(folder)) == ["a" * 120, "pw"], "something was written elsewhere"


def test_names_longer_than_max_path_are_read_and_written(tmp_path, rng):
    folder = str(tmp_path)
    relative = deep_folder(folder)
    data = rng.randbytes(2 * CHUNK + 3)
    write(os.path.join(folder, relative, "in.bin"), data)
    write(os.path.join(folder, "pw"), b"pw\n")
    long_in = windows_path(os.path.join(folder, relative, "in.bin"))
    long_out = windows_path(os.path.join(folder, relative, "sub", "coded"))
    code, err = run(["encode", "--password-file", "pw", "-o", long_out, long_in], folder)
    assert code == 0, err
    code, err = run(["decode", "--password-file", "pw", "-o", "back", long_out], folder)
    assert code == 0, err
    assert read(os.path.join(folder, "back")) == data
    assert os.listdir(os.path.join(folder, relative, "sub")) == ["coded"]
    assert sorted(os.listdir(folder)) == ["a" * 120, "back", "pw"]


def test_an_output_in_another_folder_is_put_there(tmp_path, rng):
    """The output is renamed into its own folder, wherever the program runs."""
    folder = str(tmp_path)
    os.makedirs(os.path.join(folder, "elsewhere", "deeper"))
    data = rng.randbytes(4000)
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "pw"), b"pw\n")
    code, err = run(["encode", "--password-file", "pw", "-o", os.path.join("elsewhere", "deeper",
                                                                          "out"), "in"], folder)
    assert code == 0, err
    assert os.listdir(os.path.join(folder, "elsewhere", "deeper")) == ["out"]
    assert sorted(os.listdir(folder)) == ["elsewhere", "in", "pw"]


# ---- the help ---------------------------------------------------------------------------


def test_the_help_says_what_the_windows_build_does():
    with tempfile.TemporaryFile() as out:
        subprocess.run([EMULATOR, TOOL, "--help"], stdout=out, stderr=subprocess.DEVNULL,
                       check=True, timeout=300)
        out.seek(0)
        text = " ".join(out.read().decode("utf-8").split())
    assert "umask" not in text and "SIGTERM" not in text, "the help promises what POSIX does"
    assert "only its owner can open and that Windows deletes when the run fails" in text
    assert "the access any new file gets in its folder" in text
    assert "Ctrl+C, Ctrl+Break, the console closed, logoff or shutdown)" in text


# ---- what the process loads ---------------------------------------------------------


def test_the_tool_loads_no_window_libraries():
    """veltrax.exe imports kernel32, advapi32 and the C runtime only: no user32 or shell32
    (shell32 brings user32), with which under Wine a console program now and then ends
    without a word."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump") or shutil.which("i686-w64-mingw32-objdump")
    if not objdump:
        pytest.skip("no mingw-w64 objdump to read the imports with")
    listing = subprocess.run([objdump, "-p", TOOL], capture_output=True, text=True, check=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    dlls = sorted(line.split(":", 1)[1].strip().lower() for line in listing.splitlines()
                  if "DLL Name:" in line)
    assert dlls == ["advapi32.dll", "kernel32.dll", "msvcrt.dll"], dlls
