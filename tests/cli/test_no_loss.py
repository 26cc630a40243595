"""Nothing a user has is lost on the paths that remove or gather files: --rm, --output-dir,
many inputs, closed standard streams, recover's outputs, faults at the folder's flush.
Each case is one a user met (or an adversary made) where a file was lost; each test
states what must survive.

Native only: it closes descriptors, injects faults with strace and swaps files while the
tool runs. The tool and its reference helper come from the environment (cli_support)."""
import os
import resource
import shutil
import signal
import subprocess
import time

import pytest

from cli_support import (CHUNK, EXIT_EXISTS, EXIT_INPUT, EXIT_INTERRUPTED, EXIT_NAME,
                         EXIT_OUTPUT, EXIT_USAGE, native_only, read, rng, tool,
                         wait_until_coding, write)

pytestmark = native_only

PASSWORD = b"right horse"


@pytest.fixture
def here(tmp_path):
    write(str(tmp_path / "pw"), PASSWORD + b"\n")
    write(str(tmp_path / "bad"), b"wrong horse\n")
    return str(tmp_path)


def run(tool, here, arguments, password="pw", **options):
    before = ["--password-file", password] if password else []
    return tool.run(before + arguments, here, **options)


def path(here, *parts):
    return os.path.join(here, *parts)


def coded(tool, here, name, data):
    """Writes name_code: data coded with the right password."""
    write(path(here, name + "_code"), tool.code_buffer("encode", data, PASSWORD.decode(), here))


# ---- outputs that collide ---------------------------------------------------------

def test_two_inputs_with_one_output_name_are_refused_before_anything_is_written(tool, here):
    os.makedirs(path(here, "a"))
    os.makedirs(path(here, "b"))
    write(path(here, "a", "r.txt"), b"A\n")
    write(path(here, "b", "r.txt"), b"B\n")
    rc, _, err = run(tool, here, ["encode", "-f", "--rm", "--output-dir", "out", "a/r.txt",
                                  "b/r.txt"])
    assert rc == EXIT_EXISTS, err
    assert "'a/r.txt', 'b/r.txt' would all be written to 'out/r.txt_code'" in err
    assert read(path(here, "a", "r.txt")) == b"A\n" and read(path(here, "b", "r.txt")) == b"B\n"
    assert not os.path.exists(path(here, "out")), "a folder made for nothing"


def test_two_folders_with_one_relative_path_are_refused(tool, here):
    for top, data in (("t1", b"one\n"), ("t2", b"two\n")):
        os.makedirs(path(here, top, "sub"))
        write(path(here, top, "sub", "x.txt"), data)
    write(path(here, "t1", "only.txt"), b"alone\n")
    rc, _, err = run(tool, here, ["encode", "-f", "--rm", "-r", "--output-dir", "out", "t1", "t2"])
    assert rc == EXIT_EXISTS, err
    assert read(path(here, "t1", "sub", "x.txt")) == b"one\n"
    assert read(path(here, "t2", "sub", "x.txt")) == b"two\n"
    # The input that collides with nothing is coded as asked.
    assert not os.path.exists(path(here, "t1", "only.txt"))
    assert os.path.exists(path(here, "out", "only.txt_code"))


def test_an_output_that_is_another_input_is_refused(tool, here):
    write(path(here, "a"), b"the only copy\n")
    write(path(here, "a_code"), b"another file\n")
    rc, _, err = run(tool, here, ["encode", "-f", "--rm", "a", "a_code"])
    assert rc == EXIT_EXISTS, err
    assert "the output 'a_code' is also an input of this run, so 'a' is not coded" in err
    assert read(path(here, "a")) == b"the only copy\n"
    # a_code itself was coded: its own output holds it.
    assert os.path.exists(path(here, "a_code_code"))


# ---- --rm removes only what was coded, and only when it is safe ---------------------

def test_rm_keeps_a_file_moved_onto_the_inputs_name_while_it_is_coded(tool, here):
    big = path(here, "big.bin")
    with open(big, "wb") as f:
        f.truncate(400 * CHUNK)
    write(path(here, "newcomer"), b"never coded\n")
    process = subprocess.Popen(tool.command(["--password-file", "pw", "encode", "-q", "--rm",
                                             "big.bin"]),
                               cwd=here, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wait_until_coding(process, least=8 * CHUNK)
    os.replace(path(here, "newcomer"), big)
    err = process.communicate(timeout=300)[1].decode()
    assert process.returncode == EXIT_INPUT, err
    assert "kept 'big.bin': it changed or was replaced while it was coded" in err
    assert read(big) == b"never coded\n"
    assert os.path.getsize(path(here, "big.bin_code")) == 400 * CHUNK


@pytest.mark.parametrize("name,data", [
    ("notes.md", b"# Notes\n\nSome plain words of a user.\n" * 40),
    ("data.bin", bytes(range(256)) * 16),
    ("doc.txt", b"short\n"),
])
def test_decode_rm_with_a_wrong_password_keeps_every_coded_file(tool, here, name, data):
    os.makedirs(path(here, "d"))
    coded(tool, path(here, "d"), name, data)
    rc, _, err = run(tool, here, ["decode", "-r", "--rm", "d"], password="bad")
    assert os.path.exists(path(here, "d", name + "_code")), err
    assert rc in (0, 9), err


def test_decode_rm_keeps_the_coded_file_where_the_check_cannot_tell(tool, here):
    coded(tool, here, "data.bin", bytes(range(256)) * 16)
    rc, _, err = run(tool, here, ["decode", "--rm", "data.bin_code"])
    assert rc == 0, err
    assert "kept 'data.bin_code': its decoded start does not show whether the password is " \
           "right; remove it once 'data.bin' is checked" in err
    assert "--rm kept 1 coded file whose decoding could not be confirmed" in err
    assert read(path(here, "data.bin")) == bytes(range(256)) * 16
    assert os.path.exists(path(here, "data.bin_code"))


def test_decode_rm_removes_the_coded_file_once_its_decoding_is_recognised(tool, here):
    letter = b"Dear reader,\nthis is a letter of plain words.\n" * 20
    coded(tool, here, "letter.txt", letter)
    rc, out, err = run(tool, here, ["decode", "--rm", "letter.txt_code"])
    assert (rc, out, err) == (0, "", "")
    assert read(path(here, "letter.txt")) == letter
    assert not os.path.exists(path(here, "letter.txt_code"))


def test_a_plain_file_whose_name_ends_in_code_is_not_removed(tool, here):
    write(path(here, "promo_code"), b"SUMMER-2026-SALE\n")
    rc, _, err = run(tool, here, ["decode", "--rm", "-f", "promo_code", "-o", "promo"])
    assert read(path(here, "promo_code")) == b"SUMMER-2026-SALE\n", err


def test_rm_names_a_file_whose_data_stays_under_another_link(tool, here):
    write(path(here, "a.txt"), b"linked\n")
    os.link(path(here, "a.txt"), path(here, "second"))
    rc, _, err = run(tool, here, ["encode", "--rm", "a.txt"])
    assert rc == 0, err
    assert "removed 'a.txt', but its data stays under 1 other name (hard link)" in err
    assert read(path(here, "second")) == b"linked\n"


# ---- a failed folder flush is a failure --------------------------------------------

STRACE = shutil.which("strace")
# LeakSanitizer (the sanitizer build) cannot work under ptrace: strace's runs go without it.
TRACED = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


@pytest.mark.skipif(STRACE is None, reason="needs strace")
def test_a_failed_folder_flush_keeps_the_input(tool, here):
    write(path(here, "a.txt"), b"keep me\n")
    # One small file: its data's flush, then its folder's.
    done = subprocess.run([STRACE, "-f", "-o", os.devnull, "-e", "trace=fsync",
                           "-e", "inject=fsync:error=EIO:when=2",
                           *tool.command(["--password-file", "pw", "encode", "--rm", "a.txt"])],
                          cwd=here, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=TRACED)
    err = done.stderr.decode()
    assert done.returncode == EXIT_OUTPUT, err
    assert "its folder could not be flushed to the disk" in err and "'a.txt' is kept" in err
    assert read(path(here, "a.txt")) == b"keep me\n"


@pytest.mark.skipif(STRACE is None, reason="needs strace")
def test_failed_flushes_in_a_folder_keep_every_input(tool, here):
    os.makedirs(path(here, "many"))
    for i in range(20):
        write(path(here, "many", f"f{i:02}.txt"), b"file %d\n" % i)
    done = subprocess.run([STRACE, "-f", "-o", os.devnull, "-e", "trace=fsync,syncfs",
                           "-e", "inject=fsync,syncfs:error=EIO",
                           *tool.command(["--password-file", "pw", "encode", "-q", "-r", "--rm",
                                          "many"])],
                          cwd=here, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=TRACED)
    assert done.returncode == EXIT_OUTPUT, done.stderr.decode()
    for i in range(20):
        assert read(path(here, "many", f"f{i:02}.txt")) == b"file %d\n" % i


# ---- closed standard streams -------------------------------------------------------

def test_with_standard_error_closed_no_output_takes_its_place(tool, here):
    write(path(here, "a.txt"), b"first\n")
    write(path(here, "b.txt"), b"second\n")
    write(path(here, "c.txt_code"), b"in the way")
    rc, _, _ = run(tool, here, ["encode", "a.txt", "b.txt", "c.txt"],
                   preexec=lambda: os.close(2))
    assert rc != 0  # c.txt is missing and its output is in the way
    for name, data in (("a.txt", b"first\n"), ("b.txt", b"second\n")):
        assert read(path(here, name + "_code")) == \
            tool.code_buffer("encode", data, PASSWORD.decode(), here)


def test_password_from_a_closed_standard_input_is_refused(tool, here):
    write(path(here, "one"), b"pw-looking first line\nrest\n")
    write(path(here, "two"), b"data\n")
    rc, _, err = run(tool, here, ["--password-file", "-", "encode", "--rm", "one", "two"],
                     password=None, stdin=None, preexec=lambda: os.close(0))
    assert rc == EXIT_USAGE, err
    assert "standard input, which is closed" in err
    assert os.listdir(here) and not [n for n in os.listdir(here) if n.endswith("_code")]
    assert read(path(here, "two")) == b"data\n"


def test_password_from_an_empty_standard_input_is_refused(tool, here):
    write(path(here, "two"), b"data\n")
    rc, _, err = run(tool, here, ["--password-file", "-", "encode", "two"], password=None,
                     stdin=b"")
    assert rc == EXIT_USAGE, err
    assert "holds nothing" in err
    assert not os.path.exists(path(here, "two_code"))


# ---- links, recover's outputs, folders made for nothing, open-file limits -------------

@pytest.mark.parametrize("target", ["/dev/fd/1", "/dev/stdout"])
def test_force_does_not_replace_a_link_that_leads_to_standard_output(tool, here, target):
    write(path(here, "a.txt"), b"data\n")
    os.symlink(target, path(here, "out"))
    out_file = path(here, "captured")
    with open(out_file, "wb") as captured:
        done = subprocess.run(tool.command(["--password-file", "pw", "encode", "-f", "-o", "out",
                                            "a.txt"]),
                              cwd=here, stdin=subprocess.DEVNULL, stdout=captured,
                              stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == EXIT_OUTPUT, done.stderr
    assert os.path.islink(path(here, "out")) and os.readlink(path(here, "out")) == target


def test_recover_never_writes_the_password_over_an_input(tool, here):
    coded(tool, here, "x.txt", b"Some words of plain English text for the search.\n" * 100)
    before = read(path(here, "x.txt_code"))
    rc, _, err = run(tool, here, ["recover", "-f", "--password-out", "x.txt_code", "x.txt_code"],
                     password=None)
    assert rc == EXIT_NAME, err
    assert read(path(here, "x.txt_code")) == before


@pytest.mark.parametrize("options,says", [
    (["--rm"], "--rm"),
    (["--output-dir", "elsewhere"], "--output-dir"),
])
def test_recover_refuses_what_it_cannot_honour(tool, here, options, says):
    coded(tool, here, "x.txt", b"text\n" * 100)
    rc, _, err = run(tool, here, ["recover"] + options + ["x.txt_code"], password=None)
    assert rc == EXIT_USAGE and says in err, err
    assert os.path.exists(path(here, "x.txt_code"))


def test_output_dir_folders_wait_for_the_password_and_go_when_unused(tool, here):
    write(path(here, "a.txt"), b"data\n")
    rc, _, err = run(tool, here, ["encode", "--output-dir", "out/deep", "a.txt"],
                     password="missing")
    assert rc == 7, err
    assert not os.path.exists(path(here, "out"))
    # A refused decoding writes nothing: the folders made for it go again.
    coded(tool, here, "page.pdf", b"%PDF-1.4\n" + b"x" * 3000)
    rc, _, err = run(tool, here, ["decode", "--output-dir", "out/deep", "page.pdf_code"],
                     password="bad")
    assert rc == 9, err
    assert not os.path.exists(path(here, "out"))


@pytest.mark.parametrize("limit", [16, 24])
def test_a_low_open_file_limit_does_not_fail_a_batch(tool, here, limit):
    os.makedirs(path(here, "many"))
    for i in range(100):
        write(path(here, "many", f"f{i:03}.txt"), b"file %d\n" % i)
    names = [f"many/f{i:03}.txt" for i in range(100)]

    def lower():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    rc, _, err = run(tool, here, ["encode", "--rm"] + names, preexec=lower)
    assert rc == 0, err
    assert sorted(os.listdir(path(here, "many"))) == sorted(f"f{i:03}.txt_code" for i in range(100))


def test_an_interrupt_stops_a_run_of_refusals(tool, here):
    os.makedirs(path(here, "pdfs"))
    coded(tool, here, "page.pdf", b"%PDF-1.5\n%" + b"z" * 200)
    for i in range(1500):
        shutil.copyfile(path(here, "page.pdf_code"), path(here, "pdfs", f"p{i:04}.pdf_code"))
    process = subprocess.Popen(tool.command(["--password-file", "bad", "decode", "-r", "pdfs"]),
                               cwd=here, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Waits for the first refusal, then interrupts.
    first = process.stderr.readline()
    assert b"does not look like" in first, first
    process.send_signal(signal.SIGINT)
    rest = process.communicate(timeout=120)[1]
    assert process.returncode == EXIT_INTERRUPTED, rest[-300:]
    assert rest.count(b"does not look like") < 1499


@pytest.mark.skipif(STRACE is None, reason="needs strace")
def test_what_a_kill_between_naming_and_replacing_leaves_goes_at_the_next_run(tool, here):
    write(path(here, "a.txt"), b"new text\n")
    write(path(here, "a.txt_code"), b"the old output\n")
    # Killed at the rename that moves the complete output over the old one.
    subprocess.run([STRACE, "-f", "-o", os.devnull, "-e", "trace=rename,renameat,renameat2",
                    "-e", "inject=rename,renameat,renameat2:signal=SIGKILL",
                    *tool.command(["--password-file", "pw", "encode", "-f", "a.txt"])],
                   cwd=here, stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=TRACED)
    strays = [n for n in os.listdir(here) if n.startswith(".veltrax-")]
    assert len(strays) == 1, os.listdir(here)
    assert read(path(here, "a.txt_code")) == b"the old output\n"
    assert read(path(here, "a.txt")) == b"new text\n"
    # A run still writing holds its file: only one whose writer is gone, and not just
    # now, is taken away.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and \
            time.time() - os.stat(path(here, strays[0])).st_ctime < 2.5:
        time.sleep(0.1)
    write(path(here, "b.txt"), b"other\n")
    rc, _, err = run(tool, here, ["encode", "b.txt"])
    assert rc == 0, err
    assert f"removed '{strays[0]}', which a run that was killed had left" in err
    assert not [n for n in os.listdir(here) if n.startswith(".veltrax-")]
    assert read(path(here, "a.txt_code")) == b"the old output\n"


# ---- names as they are printed -------------------------------------------------------

@pytest.mark.parametrize("arguments", [
    ["encode", "--x\x1b[31my"],                                       # an option that is a name
    ["encode", "--password-env", "P\x1b[31m", "a.txt"],
    ["recover", "--type", "pdf\x1b[31m", "a.txt_code"],
    ["en\x1b[31mcode", "a.txt"],
    ["encode", "a.txt", "b\x1b[2J.txt"],
])
def test_no_name_reaches_the_terminal_raw(tool, here, arguments):
    write(path(here, "a.txt"), b"data\n")
    rc, out, err = run(tool, here, arguments, password=None)
    assert rc != 0
    assert "\x1b" not in err and "\x1b" not in out, err
    assert "\\033" in err, err


# ---- hard kills while --rm removes --------------------------------------------------

@pytest.mark.parametrize("mode,outdir", [("encode", False), ("decode", True)])
def test_a_hard_kill_during_rm_loses_no_file(tool, here, rng, mode, outdir):
    """SIGKILL at random moments of -r --rm: afterwards every file is there as it was, or
    its counterpart (coded, or decoded) is, whole."""
    words = b"people keep their letters and notes in folders like this one".split()
    plain = {f"d{i % 3}/t{i:03}.txt": b" ".join(rng.choice(words) for _ in range(200)) + b"\n"
             for i in range(150)}
    coded_of = {rel: tool.code_buffer("encode", data, PASSWORD.decode(), here)
                for rel, data in plain.items()}
    args = ["--password-file", "pw", mode, "-q", "-r", "--rm"] + \
        (["--output-dir", "out"] if outdir else []) + ["tree"]
    for attempt in range(8):
        shutil.rmtree(path(here, "tree"), ignore_errors=True)
        shutil.rmtree(path(here, "out"), ignore_errors=True)
        for rel in plain:
            name = rel if mode == "encode" else rel + "_code"
            os.makedirs(os.path.dirname(path(here, "tree", name)), exist_ok=True)
            write(path(here, "tree", name), plain[rel] if mode == "encode" else coded_of[rel])
        process = subprocess.Popen(tool.command(args), cwd=here, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 0.3))
        process.kill()
        process.wait(timeout=120)
        for rel, data in plain.items():
            source, source_bytes, other, other_bytes = (
                (rel, data, rel + "_code", coded_of[rel]) if mode == "encode"
                else (rel + "_code", coded_of[rel], rel, data))
            if os.path.exists(path(here, "tree", source)):
                assert read(path(here, "tree", source)) == source_bytes, (attempt, source)
                continue
            place = path(here, "out" if outdir else "tree", other)
            assert os.path.exists(place) and read(place) == other_bytes, \
                f"attempt {attempt}: {source} gone without a whole {other}"
