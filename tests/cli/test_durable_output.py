"""The native veltrax's output as the system sees it, through strace: the output is
flushed, then named, then its folder is flushed (or a power cut could lose the name or
the bytes of a replaced output); and an output that appears while the tool codes is
kept, with exit 5, because the name is given by a call that fails on an existing one.

strace (Debian's strace) traces the tool; the tests skip where it cannot run (no
ptrace). The tool and the CodeBuffer reference come from VELTRAX_TOOL and
VELTRAX_REFERENCE."""
import os
import re
import signal
import subprocess
import time

import pytest

from cli_support import read, write

TOOL = os.environ.get("VELTRAX_TOOL", "veltrax")
REFERENCE = os.environ.get("VELTRAX_REFERENCE")
CHUNK = 1 << 20
EXIT_EXISTS = 5
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+= (-?\d+)")


def strace_works():
    try:
        return subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True,
                              timeout=30).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


pytestmark = pytest.mark.skipif(not strace_works(), reason="strace cannot run here")


def names(folder):
    return sorted(n for n in os.listdir(folder) if n != ".pw")


def reference(mode, data, password, folder):
    source, target = os.path.join(folder, ".ref-in"), os.path.join(folder, ".ref-out")
    write(source, data)
    subprocess.run([REFERENCE, mode, source, target, password], check=True)
    coded = read(target)
    os.remove(source)
    os.remove(target)
    return coded


def traced(folder, arguments, trace, extra=()):
    """The tool under strace -f, its password in a file; returns the Popen and the log's path."""
    write(os.path.join(folder, ".pw"), b"pw\n")
    log = os.path.join(folder, "..", os.path.basename(folder) + ".strace")
    command = ["strace", "-f", "-o", log, "-e", "trace=" + trace, *extra,
               TOOL, "--password-file", ".pw", *arguments]
    # LeakSanitizer (in the sanitizer build) cannot work under ptrace; the other
    # sanitizers still do.
    environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=environment), log


def calls(log):
    """(call, arguments, result) of each finished call in a strace log."""
    found = []
    with open(log) as f:
        for line in f:
            m = CALL.match(line)
            if m:
                found.append((m.group(2), m.group(3), int(m.group(4))))
    return found


@pytest.mark.parametrize("size", [5000, 3 * CHUNK + 7], ids=["one-chunk", "pieces"])
@pytest.mark.parametrize("replacing", [False, True], ids=["new", "replacing"])
def test_flushed_then_named_then_the_folder_flushed(tmp_path, size, replacing):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), os.urandom(size))
    if replacing:
        write(os.path.join(folder, "out"), b"old")
    process, log = traced(folder, ["encode", "-q", *(["-f"] if replacing else []), "-o", "out", "in"],
                          "openat,fsync,fdatasync,link,linkat,rename,renameat,renameat2")
    err = process.communicate(timeout=120)[1]
    assert process.returncode == 0, err

    output_fds, folder_fds, steps = set(), set(), []
    for call, arguments, result in calls(log):
        if call == "openat" and result >= 0:
            if "O_TMPFILE" in arguments or ".veltrax-" in arguments:
                output_fds.add(result)
            elif "O_DIRECTORY" in arguments and '"."' in arguments:
                folder_fds.add(result)
        elif call in ("fsync", "fdatasync") and result == 0:
            fd = int(arguments.split(",")[0])
            steps.append("flush output" if fd in output_fds else
                         "flush folder" if fd in folder_fds else f"flush {fd}")
        elif call in ("link", "linkat", "rename", "renameat", "renameat2") and result == 0:
            steps.append("name" if arguments.rstrip().endswith('"out"') or '"out",' in arguments
                         else "hidden name")
    steps = [s for s in steps if s != "hidden name"]
    assert steps == ["flush output", "name", "flush folder"], steps


@pytest.mark.parametrize("replacing", [False, True], ids=["kept", "replaced-with-f"])
@pytest.mark.parametrize("size", [5000, 3 * CHUNK + 7], ids=["one-chunk", "pieces"])
def test_an_output_that_appears_while_it_runs(tmp_path, replacing, size):
    """Stops the tool at its output's flush (strace sends it SIGSTOP there), makes the
    output appear, and lets it go on: without -f the newcomer is kept and the tool ends
    with 5; with -f it is replaced by the coded input."""
    folder = str(tmp_path)
    data = os.urandom(size)
    write(os.path.join(folder, "in"), data)
    process, log = traced(folder, ["encode", "-q", *(["-f"] if replacing else []), "-o", "out", "in"],
                          "fsync", ["-e", "inject=fsync:signal=SIGSTOP:when=1"])
    stopped = None
    deadline = time.monotonic() + 60
    while stopped is None and time.monotonic() < deadline and process.poll() is None:
        try:
            with open(log) as f:
                stopped = next((int(line.split()[0]) for line in f if "stopped by SIGSTOP" in line),
                               None)
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    if stopped is None:
        process.kill()
        process.wait()
        pytest.fail("the tool never stopped at its flush")
    write(os.path.join(folder, "out"), b"newcomer")
    os.kill(stopped, signal.SIGCONT)
    err = process.communicate(timeout=120)[1].decode()
    if replacing:
        assert process.returncode == 0, err
        assert read(os.path.join(folder, "out")) == reference("encode", data, "pw", folder)
    else:
        assert process.returncode == EXIT_EXISTS, err
        assert "'out' exists" in err
        assert read(os.path.join(folder, "out")) == b"newcomer"
    assert names(folder) == ["in", "out"]


def test_a_folder_is_flushed_as_a_group_before_any_name(tmp_path):
    """-r --rm over a folder of small files: every output is on the disk (a flush of the
    file system or of the file) before the first is named, each folder is flushed after
    its last name, and only then is an input removed."""
    folder = str(tmp_path)
    os.mkdir(os.path.join(folder, "tree"))
    os.mkdir(os.path.join(folder, "tree", "sub"))
    inputs = ["tree/a", "tree/b", "tree/sub/c", "tree/sub/d"]
    for name in inputs:
        write(os.path.join(folder, name), os.urandom(3000))
    process, log = traced(folder, ["encode", "-q", "-r", "--rm", "tree"],
                          "openat,fsync,fdatasync,syncfs,linkat,rename,unlink,unlinkat")
    err = process.communicate(timeout=120)[1]
    assert process.returncode == 0, err

    output_fds, folder_fds, steps = set(), {}, []
    for call, arguments, result in calls(log):
        if call == "openat" and result >= 0:
            output_fds.discard(result)  # a number used again names another file now
            folder_fds.pop(result, None)
            if "O_TMPFILE" in arguments or ".veltrax-" in arguments:
                output_fds.add(result)
            elif "O_DIRECTORY" in arguments:
                folder_fds[result] = arguments.split('"')[1]
        elif call in ("fsync", "fdatasync", "syncfs") and result == 0:
            fd = int(arguments.split(",")[0])
            if fd in output_fds:
                steps.append(("flush output", None))
            elif fd in folder_fds:
                steps.append(("flush folder", folder_fds[fd]))
        elif call in ("linkat", "rename") and result == 0 and "_code" in arguments:
            steps.append(("name", arguments.rsplit('"', 2)[1]))
        elif call in ("unlink", "unlinkat") and result == 0 and ".veltrax-" not in arguments:
            steps.append(("remove", arguments.split('"')[1]))

    kinds = [kind for kind, _ in steps]
    assert "flush output" in kinds and kinds.count("name") == len(inputs), steps
    first_name = kinds.index("name")
    assert all(kind == "flush output" for kind in kinds[:first_name]), steps
    for sub in ("tree", "tree/sub"):
        last_name = max(i for i, (kind, what) in enumerate(steps)
                        if kind == "name" and os.path.dirname(what) == sub)
        flushed = [i for i, (kind, what) in enumerate(steps)
                   if kind == "flush folder" and what == sub and i > last_name]
        assert flushed, (sub, steps)
        removals = [i for i, (kind, what) in enumerate(steps)
                    if kind == "remove" and os.path.dirname(what) == sub]
        assert len(removals) == 2 and min(removals) > flushed[0], (sub, steps)
    assert sorted(os.listdir(os.path.join(folder, "tree"))) == ["a_code", "b_code", "sub"]


def test_folders_made_for_the_outputs_are_flushed_into_their_parents(tmp_path):
    """--output-dir makes the folders it needs; each is made durable in the folder that
    holds it before any output is named in it, or a power cut could lose the folder with
    outputs whose inputs --rm removed."""
    folder = str(tmp_path)
    os.makedirs(os.path.join(folder, "src", "a"))
    write(os.path.join(folder, "src", "a", "x"), b"x" * 100)
    process, log = traced(folder, ["encode", "-q", "-r", "--rm", "--output-dir", "out/deep", "src"],
                          "mkdir,mkdirat,openat,fsync,linkat")
    err = process.communicate(timeout=120)[1]
    assert process.returncode == 0, err
    folder_fds, steps = {}, []
    for call, arguments, result in calls(log):
        if call in ("mkdir", "mkdirat") and result == 0:
            steps.append(("made", arguments.split('"')[1]))
        elif call == "openat" and result >= 0:
            folder_fds.pop(result, None)
            if "O_DIRECTORY" in arguments:
                folder_fds[result] = arguments.split('"')[1]
        elif call == "fsync" and result == 0 and int(arguments.split(",")[0]) in folder_fds:
            steps.append(("flushed", folder_fds[int(arguments.split(",")[0])]))
        elif call == "linkat" and result == 0 and "_code" in arguments:
            steps.append(("named", arguments.rsplit('"', 2)[1]))
    made = [what for kind, what in steps if kind == "made"]
    assert made == ["out", "out/deep", "out/deep/a"], steps
    first_name = steps.index(("named", "out/deep/a/x_code"))
    for new in made:
        holder = os.path.dirname(new) or "."
        at = steps.index(("made", new))
        assert ("flushed", holder) in steps[at:first_name], (new, steps)
    assert read(os.path.join(folder, "out", "deep", "a", "x_code"))
