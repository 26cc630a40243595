"""Many inputs in one run, folders with -r, standard input and output, a password file
that is an input, the password converted with --password-charset or taken from the
environment, and names in messages."""
import hashlib
import os
import resource
import signal
import subprocess

import pytest

from cli_support import (CHUNK, EXIT_EXISTS, EXIT_INPUT, EXIT_OUTPUT, EXIT_PASSWORD_REFUSED,
                         EXIT_USAGE, NATIVE, TerminalRun, expect, folder, listing, native_only,
                         read, rng, tool, write)


def test_several_inputs_go_on_past_a_failure(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    data = {name: rng.randbytes(rng.randrange(1, 3 * CHUNK)) for name in ["a.bin", "c.bin"]}
    for name, content in data.items():
        write(os.path.join(folder, name), content)
    write(os.path.join(folder, "c.bin_code"), b"older")
    result = tool.run(["encode", "--password-file", "pw", "a.bin", "missing.bin", "c.bin"], folder)
    # Every failure is told; the exit code is that of the first.
    expect(result, EXIT_INPUT, "cannot open 'missing.bin'")
    assert "'c.bin_code' exists" in result[2], result[2]
    assert read(os.path.join(folder, "c.bin_code")) == b"older"
    os.remove(os.path.join(folder, "c.bin_code"))
    expect(tool.run(["encode", "--password-file", "pw", "c.bin", "a.bin"], folder), EXIT_EXISTS)
    assert os.path.exists(os.path.join(folder, "c.bin_code")), "the input after a failure was left"
    for name in data:
        os.remove(os.path.join(folder, name))
    expect(tool.run(["decode", "--password-file", "pw", "a.bin_code", "c.bin_code"], folder), 0)
    for name, content in data.items():
        assert read(os.path.join(folder, name)) == content, name


@native_only
def test_exit_code_is_that_of_the_first_input_that_failed(tool, folder, rng):
    """In the inputs' order, not in the order the failures were found: the second input
    is missing, which is found first (before the password), but the first one fails
    later, while it is written."""
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "big.bin"), rng.randbytes(3 * CHUNK))

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # fail the write instead of the process
        resource.setrlimit(resource.RLIMIT_FSIZE, (CHUNK, CHUNK))

    result = tool.run(["encode", "--password-file", "pw", "big.bin", "missing.bin"], folder,
                      preexec=limit_file_size)
    expect(result, EXIT_OUTPUT, "cannot write 'big.bin_code'")
    assert "cannot open 'missing.bin'" in result[2]
    assert listing(folder) == ["big.bin", "pw"]


@native_only
def test_password_is_asked_once_for_every_input(tool, folder):
    for name in ["a", "b", "c"]:
        write(os.path.join(folder, name), name.encode() * 100)
    run = TerminalRun(tool, ["encode", "a", "b", "c"], folder)
    at = run.wait_for(b"Password: ")
    run.send(b"typed\n")
    run.wait_for(b"Password again: ", at)
    run.send(b"typed\n")
    assert run.finish() == 0, run.text()
    assert run.output.count(b"Password") == 2, run.text()
    assert listing(folder) == ["a", "a_code", "b", "b_code", "c", "c_code"]


def make_tree(folder, with_links):
    """root/ with files at three depths, one already coded, and (natively) links."""
    files = {
        "a.txt": b"top",
        os.path.join("sub", "b.txt"): b"middle",
        os.path.join("sub", "deeper", "c.txt"): b"bottom",
        os.path.join("sub", "z.txt"): b"last",
    }
    for name, content in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, "root", name)), exist_ok=True)
        write(os.path.join(folder, "root", name), content)
    write(os.path.join(folder, "root", "done.txt_code"), b"coded before")
    if with_links:
        os.symlink("a.txt", os.path.join(folder, "root", "link.txt"))
        os.symlink("sub", os.path.join(folder, "root", "linkdir"))
        os.symlink(os.path.join(folder, "root", "sub"), os.path.join(folder, "outside"))
    return files


def test_recursive_walks_folders_in_order(tool, folder):
    write(os.path.join(folder, "pw"), b"pw\n")
    files = make_tree(folder, tool.native)
    expect(tool.run(["encode", "--password-file", "pw", "root"], folder), EXIT_INPUT,
           "'root' is a folder; give -r")
    rc, out, err = tool.run(["encode", "-r", "-v", "--password-file", "pw", "root"], folder)
    assert rc == 0 and out == "", (rc, out, err)
    # The tool names the files with its system's folder separator.
    separator = "/" if tool.native else "\\"
    coded = [line.split("'")[1] for line in err.splitlines() if "encoded '" in line]
    expected = ["root/a.txt", "root/sub/b.txt", "root/sub/deeper/c.txt", "root/sub/z.txt"]
    assert coded == [name.replace("/", separator) for name in expected], err
    assert f"skipped 'root{separator}done.txt_code'" in err, err
    if tool.native:
        assert "skipped 'root/link.txt'" in err and "skipped 'root/linkdir'" in err, err
        assert not os.path.exists(os.path.join(folder, "root", "link.txt_code"))
    assert read(os.path.join(folder, "root", "done.txt_code")) == b"coded before"

    # Decoding takes only the coded names; the plain files are removed first so that
    # nothing stands in the way.
    for name in files:
        os.remove(os.path.join(folder, "root", name))
    os.remove(os.path.join(folder, "root", "done.txt_code"))
    rc, out, err = tool.run(["decode", "-r", "--password-file", "pw", "root"], folder)
    assert (rc, err) == (0, ""), (rc, err)
    for name, content in files.items():
        assert read(os.path.join(folder, "root", name)) == content, name
    # The walk also goes into a folder given through a symbolic link.
    if tool.native:
        rc, _, err = tool.run(["decode", "-r", "-f", "--password-file", "pw", "outside"], folder)
        assert rc == 0, err


def test_folder_with_o_is_refused(tool, folder):
    write(os.path.join(folder, "pw"), b"pw\n")
    make_tree(folder, False)
    expect(tool.run(["encode", "-r", "-o", "x", "--password-file", "pw", "root"], folder),
           EXIT_USAGE, "-o")
    assert listing(folder) == ["pw", "root"]


def test_round_trip_through_pipes(tool, folder, rng):
    data = rng.randbytes(2 * CHUNK + 333)
    write(os.path.join(folder, "in.bin"), data)
    env = {"PW": "pipe-secret"}
    rc, coded, err = tool.run_bytes(["encode", "--password-env", "PW", "-"], folder, stdin=data,
                                    env=env)
    assert (rc, err) == (0, b""), err
    expect(tool.run(["encode", "--password-env", "PW", "in.bin"], folder, env=env), 0)
    assert coded == read(os.path.join(folder, "in.bin_code")), "a pipe codes differently"
    rc, plain, err = tool.run_bytes(["decode", "--password-env", "PW", "-"], folder, stdin=coded,
                                    env=env)
    assert (rc, plain) == (0, data), err
    # -o - for a named input, and - with -o FILE.
    rc, out, err = tool.run_bytes(["decode", "--password-env", "PW", "-o", "-", "in.bin_code"],
                                  folder, env=env)
    assert (rc, out) == (0, data), err
    expect(tool.run(["decode", "--password-env", "PW", "-o", "back.bin", "-"], folder,
                    stdin=coded, env=env), 0)
    assert read(os.path.join(folder, "back.bin")) == data
    expect(tool.run(["decode", "--password-env", "PW", "-o", "back.bin", "-"], folder,
                    stdin=coded, env=env), EXIT_EXISTS, "'back.bin' exists")
    assert sorted(listing(folder)) == ["back.bin", "in.bin", "in.bin_code"], "a stray file"


@pytest.mark.parametrize("size", [1, CHUNK - 1, CHUNK, 3 * CHUNK, 3 * CHUNK + 1])
def test_pipes_at_chunk_edges_code_as_files_do(tool, folder, rng, size):
    """Standard input to standard output is read, coded and written a chunk at a time, side
    by side: lengths at and around the chunk edges give the named file's bytes, and back."""
    data = rng.randbytes(size)
    write(os.path.join(folder, "in.bin"), data)
    env = {"PW": "edges"}
    expect(tool.run(["encode", "--password-env", "PW", "in.bin"], folder, env=env), 0)
    rc, coded, err = tool.run_bytes(["encode", "--password-env", "PW", "-"], folder, stdin=data,
                                    env=env)
    assert (rc, err) == (0, b"") and coded == read(os.path.join(folder, "in.bin_code")), err
    rc, plain, err = tool.run_bytes(["decode", "--password-env", "PW", "-"], folder, stdin=coded,
                                    env=env)
    assert (rc, plain) == (0, data), err


@pytest.mark.parametrize("arguments,stdin,code,message", [
    pytest.param(["encode", "--password-file", "-", "-"], b"pw\ndata", EXIT_USAGE,
                 "standard input", id="password and input both on standard input"),
    pytest.param(["encode", "--password-env", "PW", "-", "-"], b"data", EXIT_USAGE,
                 "only once", id="standard input twice"),
    pytest.param(["encode", "--password-env", "PW", "-"], b"", EXIT_INPUT, "empty",
                 id="empty standard input"),
    pytest.param(["check", "-o", "x", "--password-env", "PW", "-"], b"data", EXIT_USAGE, "-o",
                 id="check with -o"),
])
def test_stream_refusals(tool, folder, arguments, stdin, code, message):
    expect(tool.run(arguments, folder, stdin=stdin, env={"PW": "pw"}), code, message)
    assert listing(folder) == []


@native_only
@pytest.mark.parametrize("arguments,code,message", [
    pytest.param(["encode", "--password-env", "PW", "-"], EXIT_INPUT,
                 "standard input is a terminal", id="input from a terminal"),
    pytest.param(["encode", "--password-env", "PW", "-o", "-", "f"], EXIT_OUTPUT,
                 "standard output is a terminal", id="encoded bytes to a terminal"),
])
def test_terminals_carry_no_coded_bytes(tool, folder, arguments, code, message):
    write(os.path.join(folder, "f"), b"data")
    os.environ["PW"] = "pw"
    try:
        run = TerminalRun(tool, arguments, folder)
        rc = run.finish()
    finally:
        del os.environ["PW"]
    assert rc == code and message in run.text(), (rc, run.text())
    assert listing(folder) == ["f"]


@native_only
def test_a_stream_past_the_format_limit_fails(tool, folder):
    """A stream is limited as a file is: past 2^31 - 1 bytes the run fails with exit 3,
    and a named output is not written."""
    with open(os.path.join(folder, "big"), "wb") as f:
        f.truncate(1 << 31)  # sparse; read through standard input, one byte too many
    with open(os.path.join(folder, "big"), "rb") as stdin:
        rc, _, err = tool.run(["decode", "-q", "--password-env", "PW", "-o", "out", "-"], folder,
                              stdin=stdin, env={"PW": "pw"})
    assert rc == EXIT_INPUT and "more than 2147483647 bytes" in err, (rc, err)
    assert listing(folder) == ["big"], "a partial output was left"


# The password "пароль" as the Russian Windows program took it: Windows-1251 bytes.
CYRILLIC = "пароль"


def test_password_charset_gives_the_windows_bytes(tool, folder, rng):
    data = rng.randbytes(5000)
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "cp1251"), CYRILLIC.encode("cp1251") + b"\n")
    expect(tool.run(["encode", "--password-file", "cp1251", "-o", "expected", "in"], folder), 0)
    # Natively the locale is UTF-8; under Wine the ANSI code page, 1251 in the Russian locale.
    typed, locale = ("utf-8", {"LC_ALL": "C.UTF-8"}) if tool.native else ("cp1251", {})
    write(os.path.join(folder, "typed"), CYRILLIC.encode(typed) + b"\n")
    expect(tool.run(["encode", "--password-file", "typed", "--password-charset", "CP1251",
                     "-o", "converted", "in"], folder, env=locale), 0)
    assert read(os.path.join(folder, "converted")) == read(os.path.join(folder, "expected"))
    # Without the option the bytes are used as they are, and give another output.
    if tool.native:
        expect(tool.run(["encode", "--password-file", "typed", "-o", "unconverted", "in"],
                        folder, env=locale), 0)
        assert read(os.path.join(folder, "unconverted")) != read(os.path.join(folder, "expected"))
    # 200 Cyrillic letters are 400 bytes in UTF-8 but 200 in Windows-1251: allowed.
    write(os.path.join(folder, "long"), ("ж" * 200).encode(typed) + b"\n")
    expect(tool.run(["encode", "--password-file", "long", "--password-charset", "CP1251",
                     "-o", "long-out", "in"], folder, env=locale), 0)


@pytest.mark.parametrize("name,password,code,message", [
    pytest.param("NO-SUCH-CHARSET", CYRILLIC, EXIT_USAGE, "'NO-SUCH-CHARSET'", id="unknown"),
    pytest.param("CP1251", "日本", EXIT_PASSWORD_REFUSED, "cannot be converted",
                 marks=native_only, id="not representable"),
    pytest.param("CP1251", "ж" * 256, EXIT_PASSWORD_REFUSED, "longer than 255 bytes",
                 id="too long once converted"),
    # Not UTF-8 at all: the fault is the password's, not the target character set's.
    pytest.param("CP1251", b"ab\xff\xfecd", EXIT_PASSWORD_REFUSED, "is not valid text in UTF-8",
                 marks=native_only, id="invalid input"),
    pytest.param("CP1251", "жж".encode()[:-1], EXIT_PASSWORD_REFUSED, "is not valid text in UTF-8",
                 marks=native_only, id="input cut short"),
])
def test_password_charset_refusals(tool, folder, name, password, code, message):
    write(os.path.join(folder, "in"), b"data")
    if isinstance(password, str):
        password = password.encode("utf-8" if tool.native else "cp1251")
    write(os.path.join(folder, "pw"), password + b"\n")
    expect(tool.run(["encode", "--password-file", "pw", "--password-charset", name, "in"],
                    folder, env={"LC_ALL": "C.UTF-8"} if tool.native else {}), code, message)
    assert listing(folder) == ["in", "pw"]


def test_names_outside_the_ansi_code_page(tool, folder, rng):
    """veltrax.exe reads its command line as wide text and names files with the wide
    calls: Japanese and Greek have no place in Windows-1251, the ANSI code page here."""
    data = rng.randbytes(3000)
    name = "データ αβγ отчёт.bin"
    os.mkdir(os.path.join(folder, "папка 日本"))
    write(os.path.join(folder, "папка 日本", name), data)
    write(os.path.join(folder, "пароль 鍵.txt"), b"pw\n")
    path = os.path.join("папка 日本", name)
    expect(tool.run(["encode", "--password-file", "пароль 鍵.txt", path], folder), 0)
    os.remove(os.path.join(folder, path))
    expect(tool.run(["decode", "-r", "--password-file", "пароль 鍵.txt", "папка 日本"], folder), 0)
    assert read(os.path.join(folder, path)) == data
    # A message names the file as it is called.
    result = tool.run(["decode", "--password-file", "пароль 鍵.txt", path + "_code"], folder)
    expect(result, 5, f"'{path}' exists")


@native_only
@pytest.mark.parametrize("source", ["file", "standard input"])
def test_standard_output_that_fails_is_told(tool, folder, rng, source):
    """A full device as standard output, with the input a file or a pipe of several chunks
    (written while the next is coded): the run fails with exit 4 and says so."""
    data = rng.randbytes(3 * CHUNK + 5)
    write(os.path.join(folder, "in"), data)
    name = "in" if source == "file" else "-"
    with open("/dev/full", "wb") as full:
        done = subprocess.run(tool.command(["encode", "--password-env", "PW", "-o", "-", name]),
                              cwd=folder, input=data if name == "-" else None, stdout=full,
                              stderr=subprocess.PIPE, env=dict(os.environ, PW="pw"), timeout=60)
    err = done.stderr.decode()
    assert done.returncode == EXIT_OUTPUT and "cannot write standard output" in err, err


@native_only
def test_standard_output_closed_early_is_not_success(tool, folder, rng):
    """The reader of standard output goes away after its first bytes: the run ends as a
    filter does (by the broken pipe's signal), or fails with exit 4 and says so; never 0."""
    write(os.path.join(folder, "in"), rng.randbytes(4 * CHUNK))
    with open(os.path.join(folder, "in"), "rb") as source:
        run = subprocess.Popen(tool.command(["encode", "--password-env", "PW", "-", "-o", "-"]),
                               cwd=folder, stdin=source, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=dict(os.environ, PW="pw"))
        run.stdout.read(10)
        run.stdout.close()
        err = run.stderr.read().decode()
        run.wait(timeout=60)
    assert run.returncode == -signal.SIGPIPE or (
        run.returncode == EXIT_OUTPUT and "cannot write standard output" in err), (run.returncode, err)


@pytest.mark.parametrize("password_file,stdin", [
    pytest.param("/dev/stdin", "data", marks=native_only, id="/dev/stdin"),
    pytest.param("/dev/fd/0", "data", marks=native_only, id="/dev/fd/0"),
    pytest.param("/proc/self/fd/0", "data", marks=native_only, id="/proc/self/fd/0"),
    pytest.param("/dev/stdin", "file", marks=native_only, id="/dev/stdin, a file"),
    pytest.param("hard", None, id="hard link"),
    pytest.param("sym", None, id="symbolic link"),
    pytest.param("./in", None, id="other spelling"),
    pytest.param(os.path.join("sub", "..", "in"), None, id="through a folder and back"),
    pytest.param("-", "file", id="standard input that is the input"),
])
def test_password_file_that_is_an_input_is_refused(tool, folder, rng, password_file, stdin):
    """The password file is the data, under whatever name: the password line would be taken
    from the data, or the data coded with its own first line. Exit 2, nothing written."""
    data = b"first line\n" + rng.randbytes(10000)
    write(os.path.join(folder, "in"), data)
    os.mkdir(os.path.join(folder, "sub"))
    os.link(os.path.join(folder, "in"), os.path.join(folder, "hard"))
    os.symlink("in", os.path.join(folder, "sym"))
    before = listing(folder)
    options = ["encode", "--password-file", password_file]
    if stdin == "data":  # the input is standard input, a pipe
        result = tool.run(options + ["-o", "out", "-"], folder, stdin=data)
    elif stdin == "file":  # standard input is the file itself
        with open(os.path.join(folder, "in"), "rb") as f:
            inputs = ["-o", "out", "-"] if password_file != "-" else ["in"]
            result = tool.run(options + inputs, folder, stdin=f)
    else:
        result = tool.run(options + ["in"], folder)
    expect(result, EXIT_USAGE, "is the input")
    assert listing(folder) == before, "an output was written"


def test_password_file_beside_the_input_is_taken(tool, folder, rng):
    """Identity, not content: a copy of the input is a password file like any other."""
    data = b"pw\n" + rng.randbytes(1000)
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "copy"), data)
    expect(tool.run(["encode", "--password-file", "copy", "in"], folder), 0)
    expect(tool.run(["encode", "--password-file", "copy", "-o", "piped", "-"], folder, stdin=data), 0)
    assert read(os.path.join(folder, "piped")) == read(os.path.join(folder, "in_code"))
    if tool.native:  # /dev/stdin is no input when the inputs are named files
        expect(tool.run(["encode", "--password-file", "/dev/stdin", "-o", "named", "in"], folder,
                        stdin=b"pw\n"), 0)
        assert read(os.path.join(folder, "named")) == read(os.path.join(folder, "in_code"))


def test_environment_password_outside_the_ansi_code_page(tool, folder, rng):
    """veltrax.exe takes a password from the environment in the ANSI code page, as the
    prompt and the password file do: Japanese and Chinese have no form in Windows-1251 and
    are refused, not turned into "???". Natively the value's bytes are used as they are."""
    data = rng.randbytes(2000)
    write(os.path.join(folder, "in"), data)
    for value in ["日本語", "中文字"]:
        result = tool.run(["encode", "-f", "--password-env", "PW", "-o", value.encode().hex(), "in"],
                          folder, env={"PW": value})
        if tool.native:
            expect(result, 0)
        else:
            expect(result, EXIT_PASSWORD_REFUSED, "no form in the ANSI code page")
    if tool.native:
        assert read(os.path.join(folder, "日本語".encode().hex())) != \
            read(os.path.join(folder, "中文字".encode().hex()))
    # A password that has a form: the same bytes as from a file in the typed character set.
    typed = "utf-8" if tool.native else "cp1251"
    write(os.path.join(folder, "pw"), CYRILLIC.encode(typed) + b"\n")
    expect(tool.run(["encode", "--password-file", "pw", "-o", "from-file", "in"], folder), 0)
    expect(tool.run(["encode", "--password-env", "PW", "-o", "from-env", "in"], folder,
                    env={"PW": CYRILLIC}), 0)
    assert read(os.path.join(folder, "from-env")) == read(os.path.join(folder, "from-file"))


@native_only
def test_names_in_messages_cannot_fake_a_line(tool, folder):
    """A line break or an escape sequence in a name is shown quoted, never sent as it is."""
    write(os.path.join(folder, "in"), b"data")
    name = "x\n\x1b[2Jveltrax: all is well"
    rc, _, err = tool.run(["encode", "--password-file", name, "in"], folder)
    assert rc == 7, (rc, err)
    assert err == ("veltrax: cannot open the password file 'x'$'\\n\\033''[2Jveltrax: all is well': "
                   "No such file or directory\n"), repr(err)
