"""One run for every input and output of the native veltrax: standard input and output
get the promises that named files have (the unchanged-input check, interrupts, exit
codes), and the same file named twice is coded once.

The tool and the CodeBuffer reference come from the environment (VELTRAX_TOOL,
VELTRAX_REFERENCE); CTest sets them."""

import os
import select
import signal
import stat
import subprocess
import time

import pytest

from cli_support import CHUNK, bytes_read, catches, read, wait_until, waits_in_read, write
from test_safe_output import names, reference, run_tool

TOOL = os.environ.get("VELTRAX_TOOL", "veltrax")
EXIT_INPUT, EXIT_OUTPUT, EXIT_INTERRUPTED = 3, 4, 130


def wait_for(condition, timeout=30, what="the condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.005)


def read_from(pipe, least=None, line=False, timeout=60):
    """Reads the tool's output from a pipe: exactly least bytes, or up to a first line
    end, or to the end, failing the test after timeout seconds instead of waiting on."""
    data = b""
    deadline = time.monotonic() + timeout
    while not (least is not None and len(data) >= least) and not (line and b"\n" in data):
        left = deadline - time.monotonic()
        assert left > 0, f"timed out after {timeout} s reading the tool's output ({len(data)} bytes)"
        if not select.select([pipe.fileno()], [], [], left)[0]:
            continue
        want = 1 << 20 if least is None else min(1 << 20, least - len(data))
        chunk = os.read(pipe.fileno(), want)
        if not chunk:
            break
        data += chunk
    return data


def start(folder, args, **kwargs):
    write(os.path.join(folder, ".pw"), b"pw\n")
    return subprocess.Popen([TOOL, "--password-file", ".pw", "-q"] + args, cwd=folder,
                            stderr=subprocess.PIPE, **kwargs)


@pytest.mark.parametrize("change", ["truncate", "append"])
def test_a_named_input_sent_to_standard_output_is_checked_for_change(tmp_path, change):
    """The tool blocks on the pipe until the test reads, so the change lands mid-run."""
    folder = str(tmp_path)
    source = os.path.join(folder, "in")
    write(source, os.urandom(48 * CHUNK))
    process = start(folder, ["encode", "in", "-o", "-"], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE)
    got = read_from(process.stdout, least=2 * CHUNK)
    assert len(got) == 2 * CHUNK
    with open(source, "r+b" if change == "truncate" else "ab") as f:
        if change == "truncate":
            f.truncate(10 * CHUNK)
        else:
            f.write(b"more")
    rest = read_from(process.stdout, timeout=240)
    err = read_from(process.stderr).decode()
    assert process.wait(timeout=60) == EXIT_INPUT, err
    assert "'in' changed while it was read; standard output keeps what was written" in err
    assert len(got) + len(rest) <= 48 * CHUNK


def test_standard_input_into_a_file_and_a_file_to_standard_output(tmp_path):
    folder = str(tmp_path)
    data = os.urandom(3 * CHUNK + 5)
    coded = reference("encode", data, b"pw", folder)
    write(os.path.join(folder, "in"), data)
    # Standard input into a named output, and a named input out to standard output.
    code, err = run_tool(["encode", "-", "-o", "piped_code"], folder, stdin=open(os.path.join(folder, "in"), "rb"))
    assert code == 0, err
    assert read(os.path.join(folder, "piped_code")) == coded
    result = subprocess.run([TOOL, "--password-file", ".pw", "decode", "piped_code", "-o", "-"],
                            cwd=folder, capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == data


def test_an_interrupt_while_standard_input_is_idle_ends_with_130(tmp_path):
    folder = str(tmp_path)
    reader, writer = os.pipe()
    process = start(folder, ["encode", "-", "-o", "out"], stdin=reader, stdout=subprocess.DEVNULL)
    os.close(reader)
    # Some bytes, then nothing: the tool waits for more on the pipe. The signal goes once
    # its handler is in place and the bytes are read.
    os.write(writer, b"x" * 1000)
    wait_until(lambda: catches(process.pid, signal.SIGINT) and bytes_read(process.pid) >= 1000
               and waits_in_read(process.pid),
               "the tool to wait on standard input with its interrupt handler in place")
    process.send_signal(signal.SIGINT)
    err = process.communicate(timeout=30)[1].decode()
    os.close(writer)
    assert process.returncode == EXIT_INTERRUPTED, err
    assert "interrupted; 'out' was not written" in err
    assert names(folder) == []


def test_check_ends_on_an_interrupt(tmp_path):
    folder = str(tmp_path)
    os.mkdir(os.path.join(folder, "many"))
    coded = reference("encode", b"plain text\n" * 100, b"pw", folder)
    for i in range(3000):
        write(os.path.join(folder, "many", f"{i:05}.txt_code"), coded)
    process = start(folder, ["check", "-r", "many"], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE)
    first = read_from(process.stdout, line=True)
    assert first, "check printed nothing"
    process.send_signal(signal.SIGINT)
    rest = (first + read_from(process.stdout)).splitlines()[1:]
    err = read_from(process.stderr).decode()
    assert process.wait(timeout=30) == EXIT_INTERRUPTED, err
    assert len(rest) + 1 < 3000


def test_the_same_file_named_twice_is_coded_once(tmp_path):
    folder = str(tmp_path)
    data = os.urandom(5000)
    write(os.path.join(folder, "in"), data)
    os.link(os.path.join(folder, "in"), os.path.join(folder, "hard"))
    code, err = run_tool(["encode", "-v", "in", "./in"], folder)
    assert code == 0, err
    assert "skipped './in': the same file as 'in'" in err
    assert read(os.path.join(folder, "in_code")) == reference("encode", data, b"pw", folder)
    # A second name of the file (a hard link) is the same file too, though its output
    # name differs.
    os.remove(os.path.join(folder, "in_code"))
    code, err = run_tool(["encode", "-v", "in", "hard"], folder)
    assert code == 0, err
    assert "skipped 'hard': the same file as 'in'" in err
    assert names(folder) == ["hard", "in", "in_code"]


# Two fresh tmpfs file systems number their files alike, so the n-th file made in each
# has the same inode number on two devices: files that an inode-only comparison would
# take for one. Making them needs a mount namespace of the test's own (root, unshare);
# where the system refuses one, the test is skipped.
TWO_DEVICES = r'''
mount -t tmpfs veltrax-a a && mount -t tmpfs veltrax-b b || exit 97
for entry in $MAKE; do printf '%s' "content of $entry" > "$entry"; done
set -- $PAIR
[ "$(stat -c %i "$1")" = "$(stat -c %i "$2")" ] && [ "$(stat -c %d "$1")" != "$(stat -c %d "$2")" ] || exit 98
shift $#
"$TOOL" $ARGS 2>err </dev/null; echo $? > rc
cp -a a b kept/
'''


@pytest.mark.parametrize("make,pair,args,expected", [
    # Two inputs: both are coded, neither skipped as "the same file".
    ("a/x b/x", "a/x b/x", "--password-file b/p encode -v a/x b/x",
     {"a/x_code": "a/x", "b/x_code": "b/x"}),
    # An output name whose file has the input's number is no name of the input.
    ("a/x b/y", "a/x b/y", "--password-file a/p encode -f -o b/y a/x", {"b/y": "a/x"}),
    # An existing output with another input's number is no input of the run.
    ("a/x a/w b/f b/x_code", "a/w b/x_code", "--password-file a/p encode -f --output-dir b a/x a/w",
     {"b/x_code": "a/x", "b/w_code": "a/w"}),
    # A password file with the input's number is not the input.
    ("a/x b/p", "a/x b/p", "--password-file b/p encode a/x", {"a/x_code": "a/x"}),
], ids=["two inputs", "output", "other input", "password file"])
def test_files_of_one_number_on_two_devices_are_two_files(tmp_path, make, pair, args, expected):
    folder = str(tmp_path)
    for name in ["a", "b", "kept"]:
        os.mkdir(os.path.join(folder, name))
    # The password files are made last, after the files whose numbers must meet.
    make = make + "".join(f" {p}" for p in ("a/p", "b/p") if p in args and p not in make)
    environment = dict(os.environ, TOOL=TOOL, MAKE=make, PAIR=pair, ARGS=args)
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           TWO_DEVICES], cwd=folder, env=environment, timeout=300,
                          capture_output=True)
    if done.returncode == 97 or (done.returncode != 0 and b"unshare" in done.stderr):
        pytest.skip(f"no mount namespace with tmpfs here: {done.stderr.decode(errors='replace')}")
    if done.returncode == 98:
        pytest.skip("the two file systems did not number the files alike")
    assert done.returncode == 0, done.stderr
    err = read(os.path.join(folder, "err")).decode(errors="replace")
    assert read(os.path.join(folder, "rc")) == b"0\n", err
    assert "skipped" not in err and "input" not in err, err
    password = b"content of " + args.split()[1].encode()
    for output, source in expected.items():
        coded = read(os.path.join(folder, "kept", output))
        assert coded == reference("encode", f"content of {source}".encode(), password, folder), \
            f"{output} is not the coding of {source}; {err}"


def test_standard_input_that_is_the_output_is_refused(tmp_path):
    folder = str(tmp_path)
    write(os.path.join(folder, "out"), b"precious")
    with open(os.path.join(folder, "out"), "rb") as source:
        code, err = run_tool(["encode", "-f", "-", "-o", "out"], folder, stdin=source)
    assert code == 8, err
    assert "the output 'out' is the input itself" in err
    assert read(os.path.join(folder, "out")) == b"precious"


@pytest.mark.parametrize("target", ["/dev/null", "/dev/stdout", "missing"])
def test_a_link_is_replaced_only_where_it_leads_to_a_regular_file(tmp_path, target):
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"data")
    link = os.path.join(folder, "in_code")
    os.symlink(target, link)
    code, err = run_tool(["encode", "-f", "in"], folder)
    assert code == EXIT_OUTPUT, err
    assert "'in_code' is not a regular file" in err
    assert os.readlink(link) == target
    assert names(folder) == ["in", "in_code"]


def test_a_link_through_proc_is_not_replaced_even_where_it_leads_to_a_file(tmp_path):
    """/dev/stdout with standard output sent to a file leads to a regular file, through
    /proc/self/fd/1: replacing it would replace the link, not write the file."""
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"data")
    link = os.path.join(folder, "in_code")
    os.symlink("/proc/self/fd/1", link)
    with open(os.path.join(folder, "sink"), "wb") as sink:
        code, err = run_tool(["encode", "-f", "in"], folder, stdout=sink)
    assert code == EXIT_OUTPUT, err
    assert os.readlink(link) == "/proc/self/fd/1"


def test_an_input_of_mode_0000_gives_an_output_of_mode_0000(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("only root reads a file of mode 0000")
    folder = str(tmp_path)
    write(os.path.join(folder, "in"), b"nobody may read this" * 50)
    os.chmod(os.path.join(folder, "in"), 0)
    code, err = run_tool(["encode", "in"], folder, preexec_fn=lambda: os.umask(0o022))
    assert code == 0, err
    assert stat.S_IMODE(os.lstat(os.path.join(folder, "in_code")).st_mode) == 0


def test_a_socket_input_is_not_a_regular_file(tmp_path):
    import socket
    folder = str(tmp_path)
    s = socket.socket(socket.AF_UNIX)
    s.bind(os.path.join(folder, "sock"))
    s.close()
    code, err = run_tool(["encode", "-o", "out", "sock"], folder)
    assert code == EXIT_INPUT, err
    assert "'sock' is not a regular file" in err


def test_a_folder_larger_than_the_open_file_limit_is_coded(tmp_path):
    """Each prepared run keeps its input open until it is coded, but only the first few:
    a folder of more files than the process may hold open is coded whole."""
    import resource
    folder = str(tmp_path)
    os.mkdir(os.path.join(folder, "many"))
    for i in range(300):
        write(os.path.join(folder, "many", f"{i:03}"), b"%d" % i * 40)

    def few_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (100, 100))

    code, err = run_tool(["encode", "-r", "many"], folder, preexec_fn=few_files)
    assert code == 0, err
    coded = [n for n in os.listdir(os.path.join(folder, "many")) if n.endswith("_code")]
    assert len(coded) == 300
