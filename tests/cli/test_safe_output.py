"""Safe output of the native veltrax on a real POSIX system: the output's permissions,
what is refused before any byte is written (special files, names too long, inputs that
change), signals, and hard kills at random moments while a large file is written.

The tool and the CodeBuffer reference come from the environment (VELTRAX_TOOL,
VELTRAX_REFERENCE); CTest sets them. VELTRAX_DISK_FOLDER names a folder on a real disk
for the crash test (default: the system's temporary folder)."""

import hashlib
import os
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time

import pytest

from cli_support import SEED, read, rng, wait_until_coding, write

TOOL = os.environ.get("VELTRAX_TOOL", "veltrax")
REFERENCE = os.environ.get("VELTRAX_REFERENCE")
CHUNK = 1 << 20

EXIT_INPUT, EXIT_OUTPUT, EXIT_EXISTS, EXIT_INTERRUPTED = 3, 4, 5, 130


def run_tool(args, cwd, password=b"pw", **kwargs):
    """Runs veltrax with the password in a file; returns (exit code, standard error)."""
    if password is not None:
        with open(os.path.join(cwd, ".pw"), "wb") as f:
            f.write(password + b"\n")
        args = ["--password-file", ".pw"] + args
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("stdout", subprocess.PIPE)
    result = subprocess.run([TOOL] + args, cwd=cwd, stderr=subprocess.PIPE, timeout=300, **kwargs)
    return result.returncode, result.stderr.decode(errors="replace")


def reference(mode, data, password, folder):
    source, target = os.path.join(folder, ".ref-in"), os.path.join(folder, ".ref-out")
    with open(source, "wb") as f:
        f.write(data)
    subprocess.run([REFERENCE, mode, source, target, password], check=True)
    with open(target, "rb") as f:
        coded = f.read()
    os.remove(source)
    os.remove(target)
    return coded


def names(folder):
    return sorted(n for n in os.listdir(folder) if n != ".pw")


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def with_umask(mask):
    return lambda: os.umask(mask)


@pytest.mark.parametrize("input_mode,mask,expected", [
    (0o600, 0o022, 0o600),
    (0o640, 0o022, 0o640),
    (0o644, 0o077, 0o600),
    (0o666, 0o022, 0o644),
    (0o755, 0o022, 0o755),
    (0o400, 0o022, 0o400),
])
@pytest.mark.parametrize("replacing", [False, True], ids=["new", "replacing"])
def test_output_takes_the_input_permissions_less_the_umask(tmp_path, input_mode, mask, expected,
                                                            replacing):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"private bytes" * 100)
    os.chmod(os.path.join(folder, "in"), input_mode)
    if replacing:
        write(os.path.join(folder, "in_code"), b"old")
        os.chmod(os.path.join(folder, "in_code"), 0o666)
    args = ["encode", "in"] + (["-f"] if replacing else [])
    code, err = run_tool(args, folder, preexec_fn=with_umask(mask))
    assert code == 0, err
    assert mode_of(os.path.join(folder, "in_code")) == expected
    # And back: decoding a private coded file gives a private plain file.
    os.remove(os.path.join(folder, "in"))
    code, err = run_tool(["decode", "in_code"], folder, preexec_fn=with_umask(mask))
    assert code == 0, err
    assert mode_of(os.path.join(folder, "in")) == expected


def test_no_entry_open_to_others_appears_while_it_runs(tmp_path):
    """Watches the folder while a 256 MiB private file is coded: whatever entry shows up
    before the end is readable by its owner alone."""
    folder = str(tmp_path)
    source = os.path.join(folder, "in")
    with open(source, "wb") as f:
        f.truncate(256 * CHUNK)
    os.chmod(source, 0o600)
    write(os.path.join(folder, ".pw"), b"pw\n")
    process = subprocess.Popen([TOOL, "encode", "-q", "--password-file", ".pw", "in"], cwd=folder,
                               stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=with_umask(0o022))
    seen = {}
    deadline = time.monotonic() + 120
    while process.poll() is None:
        if time.monotonic() > deadline:
            process.kill()
            process.wait()
            pytest.fail("the tool did not end within 120 s")
        for name in os.listdir(folder):
            if name in ("in", ".pw"):
                continue
            try:
                seen.setdefault(name, set()).add(mode_of(os.path.join(folder, name)))
            except FileNotFoundError:
                pass
    assert process.wait() == 0, process.stderr.read()
    for name, modes in seen.items():
        assert all(m & 0o077 == 0 for m in modes), f"{name} was open to others: {modes}"
    assert names(folder) == ["in", "in_code"]


def make_special(path, kind):
    """Makes a FIFO, a socket, a folder or a character device (as root) at path; False
    where the system refuses."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "socket":
        s = socket.socket(socket.AF_UNIX)
        s.bind(path)
        s.close()
    elif kind == "folder":
        os.mkdir(path)
        write(os.path.join(path, "keep"), b"keep")
    elif kind == "device":
        try:
            os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))  # a null device
        except PermissionError:
            return False
    return True


@pytest.mark.parametrize("kind", ["fifo", "socket", "folder", "device"])
def test_only_a_regular_file_is_replaced(tmp_path, kind):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"data")
    target = os.path.join(folder, "in_code")
    if not make_special(target, kind):
        pytest.skip("making a device needs root")
    before = os.lstat(target)
    code, err = run_tool(["encode", "-f", "in"], folder)
    assert code == EXIT_OUTPUT, err
    assert f"'in_code' is not a regular file" in err
    after = os.lstat(target)
    assert (after.st_ino, after.st_mode) == (before.st_ino, before.st_mode)
    assert names(folder) == ["in", "in_code"]


def test_a_symbolic_link_is_replaced_as_a_link(tmp_path):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"data")
    write(os.path.join(folder, "elsewhere"), b"keep")
    os.symlink("elsewhere", os.path.join(folder, "in_code"))
    code, err = run_tool(["encode", "-f", "in"], folder)
    assert code == 0, err
    assert not os.path.islink(os.path.join(folder, "in_code"))
    assert read(os.path.join(folder, "elsewhere")) == b"keep"


@pytest.mark.parametrize("kind", ["fifo", "socket", "device", "dev-null"])
def test_an_input_that_is_not_a_regular_file_is_refused(tmp_path, kind):
    folder = str(tmp_path)
    source = "/dev/null" if kind == "dev-null" else os.path.join(folder, "special")
    if kind != "dev-null" and not make_special(source, kind):
        pytest.skip("making a device needs root")
    code, err = run_tool(["encode", "-o", "out", source], folder)
    assert code == EXIT_INPUT, err
    assert f"'{source}' is not a regular file" in err
    assert "out" not in names(folder)


@pytest.mark.parametrize("name,reason", [
    ("n" * 300, "File name too long"),
    ("/".join(["d" * 200] * 25) + "/out", "File name too long"),
    ("no-such-folder/out", "No such file or directory"),
], ids=["long-part", "long-path", "missing-folder"])
def test_an_unusable_output_name_is_refused_before_the_password_is_asked(tmp_path, name, reason):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"data" * 1000)
    # No password source and no terminal: had the tool got as far as asking, it would
    # end with "no password" (7) instead.
    code, err = run_tool(["encode", "-o", name, "in"], folder, password=None,
                         start_new_session=True)
    assert code == EXIT_OUTPUT, err
    assert reason in err
    assert names(folder) == ["in"]


def test_a_folder_that_takes_no_files_is_refused_first(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root writes into any folder")
    folder = str(tmp_path)
    os.mkdir(os.path.join(folder, "locked"))
    write(os.path.join(folder, "in"), b"data")
    os.chmod(os.path.join(folder, "locked"), 0o500)
    code, err = run_tool(["encode", "-o", "locked/out", "in"], folder, password=None,
                         start_new_session=True)
    os.chmod(os.path.join(folder, "locked"), 0o700)
    assert code == EXIT_OUTPUT, err
    assert "Permission denied" in err


def test_an_input_that_grows_while_it_is_read_fails_and_writes_nothing(tmp_path):
    folder = str(tmp_path)
    source = os.path.join(folder, "in")
    write(source, os.urandom(64 * CHUNK))
    write(os.path.join(folder, "in_code"), b"old")
    write(os.path.join(folder, ".pw"), b"pw\n")
    process = subprocess.Popen([TOOL, "encode", "-f", "-q", "--password-file", ".pw", "in"],
                               cwd=folder, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def grow():
        deadline = time.monotonic() + 120
        with open(source, "ab") as f:
            while process.poll() is None and time.monotonic() < deadline:
                f.write(b"more")
                f.flush()
                time.sleep(0.001)

    writer = threading.Thread(target=grow)
    writer.start()
    err = process.communicate(timeout=120)[1].decode()
    writer.join()
    assert process.returncode == EXIT_INPUT, err
    assert "'in' changed while it was read" in err
    assert read(os.path.join(folder, "in_code")) == b"old"
    assert names(folder) == ["in", "in_code"]


@pytest.mark.parametrize("content,password", [
    (b"secret\n", b"secret"),
    (b"secret\r\n", b"secret"),
    (b"secret\r", b"secret\r"),
    (b"secret", b"secret"),
    (b"sec\rret\nignored", b"sec\rret"),
])
def test_only_a_final_line_break_leaves_the_password_file(tmp_path, content, password):
    folder = str(tmp_path)
    data = os.urandom(3000)
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "key"), content)
    code, err = run_tool(["encode", "--password-file", "key", "in"], folder, password=None)
    assert code == 0, err
    assert read(os.path.join(folder, "in_code")) == reference("encode", data, password, folder)


def start_long_run(folder, size_chunks=2047, ignore=(), extra=()):
    """Starts encoding a sparse file of size_chunks MiB into an existing output, and
    returns once the tool has read its first chunks."""
    source = os.path.join(folder, "in")
    with open(source, "wb") as f:
        f.truncate(size_chunks * CHUNK)
    write(os.path.join(folder, "out"), b"existing output")
    write(os.path.join(folder, ".pw"), b"pw\n")

    def prepare():
        for s in ignore:
            signal.signal(s, signal.SIG_IGN)

    process = subprocess.Popen([TOOL, "encode", "-q", "-f", "--password-file", ".pw", "-o", "out",
                                "in", *extra], cwd=folder, stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=prepare)
    wait_until_coding(process)
    return process


@pytest.mark.parametrize("sent", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=lambda s: signal.Signals(s).name)
def test_each_ending_signal_cancels_cleanly(tmp_path, sent):
    folder = str(tmp_path)
    process = start_long_run(folder)
    process.send_signal(sent)
    err = process.communicate(timeout=120)[1].decode()
    assert process.returncode == EXIT_INTERRUPTED, err
    assert "interrupted" in err
    assert read(os.path.join(folder, "out")) == b"existing output"
    assert names(folder) == ["in", "out"]


@pytest.mark.parametrize("sent", [signal.SIGHUP, signal.SIGINT],
                         ids=lambda s: signal.Signals(s).name)
def test_a_signal_ignored_from_the_start_stays_ignored(tmp_path, sent):
    folder = str(tmp_path)
    process = start_long_run(folder, size_chunks=256, ignore=(sent,))
    process.send_signal(sent)
    err = process.communicate(timeout=120)[1].decode()
    assert process.returncode == 0, err
    assert os.path.getsize(os.path.join(folder, "out")) == 256 * CHUNK
    assert names(folder) == ["in", "out"]


def disk_folder():
    return os.environ.get("VELTRAX_DISK_FOLDER") or tempfile.gettempdir()


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def test_a_hard_kill_at_any_moment_leaves_nothing_new(rng):
    """Kills the tool (SIGKILL, and now and then SIGQUIT) at random moments while it
    encodes 256 MiB into a folder on a real disk, with and without an output to replace:
    afterwards the folder holds nothing new, and the output is either the old one or the
    whole, correct new one."""
    os.makedirs(disk_folder(), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="veltrax-crash-", dir=disk_folder()) as folder:
        source = os.path.join(folder, "in")
        with open(source, "wb") as f:
            for _ in range(256):
                f.write(rng.randbytes(CHUNK))
        write(os.path.join(folder, ".pw"), b"pw\n")
        command = [TOOL, "encode", "-q", "-f", "--password-file", ".pw", "-o", "out", "in"]

        started = time.monotonic()
        subprocess.run(command, cwd=folder, check=True, stdin=subprocess.DEVNULL)
        whole = time.monotonic() - started
        # The whole output is CodeBuffer's, not merely the tool's own earlier result.
        subprocess.run([REFERENCE, "encode", source, os.path.join(folder, ".reference"), "pw"],
                       check=True)
        complete = sha256(os.path.join(folder, ".reference"))
        os.remove(os.path.join(folder, ".reference"))
        assert sha256(os.path.join(folder, "out")) == complete, "the uninterrupted run is wrong"
        old = b"the output before the run"

        outcomes = {"old": 0, "complete": 0}
        for attempt in range(24):
            replacing = attempt % 2 == 0
            os.remove(os.path.join(folder, "out"))
            if replacing:
                write(os.path.join(folder, "out"), old)
            expected = ["in", "out"] if replacing else ["in"]
            sent = signal.SIGQUIT if attempt % 6 == 5 else signal.SIGKILL
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, whole * 1.4))
            process.send_signal(sent)
            process.wait(timeout=120)
            left = names(folder)
            where = f"attempt {attempt}, {signal.Signals(sent).name}, VELTRAX_SEED={SEED}"
            assert left in (expected, ["in", "out"]), f"{where}: the folder holds {left}"
            if "out" in left:
                if replacing and os.path.getsize(os.path.join(folder, "out")) == len(old) and \
                        read(os.path.join(folder, "out")) == old:
                    outcomes["old"] += 1
                else:
                    assert sha256(os.path.join(folder, "out")) == complete, \
                        f"{where}: the output is neither the old one nor complete"
                    outcomes["complete"] += 1
            if not replacing and "out" not in left:
                outcomes["old"] += 1
            if "out" not in left:
                write(os.path.join(folder, "out"), b"")  # for the next attempt's remove
        print(f"outcomes: {outcomes}; a whole run took {whole:.2f} s")


def test_a_hard_kill_while_a_folder_is_coded_leaves_only_whole_outputs(rng):
    """Kills the tool (SIGKILL) at random moments while it encodes a folder of small files
    on a real disk with -r, where outputs are finished in groups: afterwards every name in
    the folder is an input or a whole, correct output, and nothing else is there."""
    os.makedirs(disk_folder(), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="veltrax-crash-", dir=disk_folder()) as folder:
        tree = os.path.join(folder, "tree")
        os.mkdir(tree)
        inputs = [f"f{i:04}" for i in range(600)]
        for name in inputs:
            write(os.path.join(tree, name), rng.randbytes(rng.randrange(1, 20000)))
        write(os.path.join(folder, ".pw"), b"pw\n")
        command = [TOOL, "encode", "-q", "--password-file", ".pw", "-r", "tree"]

        started = time.monotonic()
        subprocess.run(command, cwd=folder, check=True, stdin=subprocess.DEVNULL)
        whole = time.monotonic() - started
        expected = {name: sha256(os.path.join(tree, name + "_code")) for name in inputs}
        for name in rng.sample(inputs, 3):  # the tool's outputs are CodeBuffer's
            subprocess.run([REFERENCE, "encode", os.path.join(tree, name),
                            os.path.join(folder, ".reference"), "pw"], check=True)
            assert sha256(os.path.join(folder, ".reference")) == expected[name], name
        os.remove(os.path.join(folder, ".reference"))

        for attempt in range(12):
            for name in os.listdir(tree):
                if name.endswith("_code"):
                    os.remove(os.path.join(tree, name))
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, whole * 1.2))
            process.kill()
            process.wait(timeout=120)
            where = f"attempt {attempt}, VELTRAX_SEED={SEED}"
            left = set(os.listdir(tree))
            assert left >= set(inputs), f"{where}: an input is gone"
            outputs = left - set(inputs)
            assert all(n.endswith("_code") and n[:-5] in expected for n in outputs), \
                f"{where}: the folder holds {sorted(outputs - {n + '_code' for n in inputs})}"
            for name in outputs:
                assert sha256(os.path.join(tree, name)) == expected[name[:-5]], \
                    f"{where}: {name} is not whole"
            print(f"{where}: {len(outputs)} outputs of {len(inputs)}")
