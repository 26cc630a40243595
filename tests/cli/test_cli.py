"""End-to-end tests of the command-line tool `veltrax` on one input at a time: each case
runs the real program in a fresh folder and checks its exit code, its messages and the
files it leaves. Natively the output is also compared with CodeBuffer, and the terminal
cases run the tool on a pseudo-terminal; under Wine the cases that need neither a POSIX
terminal nor POSIX file-system tricks run against veltrax.exe."""
import hashlib
import os
import resource
import shutil
import signal
import subprocess
import time

import pytest

from cli_support import (CHUNK, EXIT_EXISTS, EXIT_INPUT, EXIT_INTERRUPTED, EXIT_NAME,
                         EXIT_NO_PASSWORD, EXIT_OUTPUT, EXIT_PASSWORD_REFUSED, EXIT_SUSPICIOUS,
                         EXIT_USAGE, MIB, NATIVE, TerminalRun, expect, folder, listing,
                         native_only, pattern, read, rng, tool, wait_until_coding, write,
                         catches, child_of, wait_until)

# Known answers: computed once by CodeBuffer (the code_buffer_reference helper of the
# native build) and checked against it again on every native run, so the Windows
# build, which checks them too, is compared with the native core.
#   (name, mode, input, password, SHA-256 of the coded output)
KNOWN_BIG_LENGTH = 3 * CHUNK + 17
KNOWN_ANSWERS = [
    ("short text", "encode", b"Veltrax: one file, one password.\n", b"MYSECRET",
     "9bcae823f387f9de2875c5688da756ec0143f4d6b1d5428df4fdd37f3a7f1c87"),
    ("every byte value, decoded, cp1251 password", "decode", bytes(range(256)),
     "Пароль".encode("cp1251"), "ef234b4b3d804906c5b099262af6b2205a4e4008512a9b7ee04d4db8d8d1daab"),
    ("three chunks and a bit, 255-byte password", "encode", None,
     bytes(33 + i % 94 for i in range(255)),
     "2f8fc1eba56f59d3c003f8ba5234da2560f5837eb44af7ab0069eb6a4396a2ee"),
]


def test_help_and_version(tool, folder):
    rc, out, _ = tool.run(["--help"], folder)
    assert rc == 0 and "Usage: veltrax" in out, f"--help: {rc} {out!r}"
    for code in range(10):
        assert f"\n  {code}  " in out, f"--help does not explain exit code {code}"
    rc, out, _ = tool.run(["--version"], folder)
    assert rc == 0 and out.startswith("veltrax "), f"--version: {rc} {out!r}"


@pytest.mark.parametrize("arguments", [
    [],
    ["encode"],
    ["a.txt"],
    ["code", "a.txt"],
    ["encode", "--password", "secret", "a.txt"],
    ["encode", "--password-file", "pw", "--password-env", "PW", "a.txt"],
    ["encode", "-o", "", "--password-file", "pw", "a.txt"],
    ["encode", "--password-file", "pw", ""],
    ["encode", "--password-file", "pw", "-o"],
    ["encode", "--no-such-option", "a.txt"],
    # -o names one output, so it takes one input.
    ["encode", "--password-file", "pw", "-o", "x", "a.txt", "pw"],
], ids=repr)
def test_usage_errors(tool, folder, arguments):
    write(os.path.join(folder, "a.txt"), b"data")
    write(os.path.join(folder, "pw"), b"pw\n")
    expect(tool.run(arguments, folder, env={"PW": "pw"}), EXIT_USAGE)
    assert listing(folder) == ["a.txt", "pw"], "a usage error left files"


@pytest.mark.parametrize("size", [1, 2, 4095, CHUNK - 1, CHUNK, CHUNK + 1, "random"])
def test_round_trip_restores_every_byte(tool, folder, rng, size):
    if size == "random":
        size = 2 * CHUNK + rng.randrange(1, CHUNK)
    write(os.path.join(folder, "pw.txt"), b"correct horse\n")
    data = rng.randbytes(size)
    write(os.path.join(folder, "f.bin"), data)
    expect(tool.run(["encode", "--password-file", "pw.txt", "f.bin"], folder), 0)
    coded = read(os.path.join(folder, "f.bin_code"))
    assert len(coded) == size
    assert size < 16 or coded != data, "the coded file equals the input"
    assert read(os.path.join(folder, "f.bin")) == data, "the input changed"
    os.remove(os.path.join(folder, "f.bin"))
    expect(tool.run(["decode", "--password-file", "pw.txt", "f.bin_code"], folder), 0)
    assert read(os.path.join(folder, "f.bin")) == data, "decoding differs"
    assert listing(folder) == ["f.bin", "f.bin_code", "pw.txt"]


@pytest.mark.parametrize("name,mode,data,password,digest", KNOWN_ANSWERS,
                         ids=[a[0] for a in KNOWN_ANSWERS])
def test_known_answers(tool, folder, name, mode, data, password, digest):
    """The Windows build checks the same answers, so both builds code alike."""
    data = pattern(KNOWN_BIG_LENGTH) if data is None else data
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "pw"), password + b"\r\n")
    expect(tool.run([mode, "--password-file", "pw", "-o", "out", "in"], folder), 0)
    assert hashlib.sha256(read(os.path.join(folder, "out"))).hexdigest() == digest
    if tool.native:
        reference = tool.code_buffer(mode, data, password, folder)
        assert hashlib.sha256(reference).hexdigest() == digest, \
            "CodeBuffer no longer gives the known answer"


@native_only
def test_output_equals_code_buffer(tool, folder, rng):
    # Any byte but the NUL and the line breaks that end the line in the password file.
    usable = [b for b in range(1, 256) if b not in (10, 13)]
    passwords = [b"a", b"MYSECRET", bytes(rng.choice(usable) for _ in range(255)),
                 bytes(rng.choice(usable) for _ in range(rng.randrange(2, 40)))]
    sizes = [1, 3, 510, 511, CHUNK + 1, 2 * CHUNK + rng.randrange(1, 1000)]
    for password in passwords:
        write(os.path.join(folder, "pw"), password + b"\n")
        for mode in ["encode", "decode"]:
            size = rng.choice(sizes)
            data = rng.randbytes(size)
            write(os.path.join(folder, "in"), data)
            expect(tool.run([mode, "-f", "--password-file", "pw", "-o", "out", "in"], folder), 0)
            assert read(os.path.join(folder, "out")) == tool.code_buffer(mode, data, password, folder), \
                f"{mode} of {size} bytes with the password {password.hex()} differs from CodeBuffer"


@native_only
@pytest.mark.skipif(not os.environ.get("VELTRAX_SHORT_WRITES"), reason="needs the short_writes library")
@pytest.mark.parametrize("source", ["file", "stdin"])
def test_standard_output_that_takes_part_of_each_write(tool, folder, rng, source):
    """A pipe or a socket may take part of a write: the tool writes the rest, so every
    byte arrives, whether the input is a file or standard input."""
    write(os.path.join(folder, "pw"), b"MYSECRET\n")
    data = rng.randbytes(CHUNK + 12345)
    write(os.path.join(folder, "in"), data)
    name = "in" if source == "file" else "-"
    rc, out, err = tool.run_bytes(["encode", "--password-file", "pw", "-o", "-", name], folder,
                                  stdin=data if source == "stdin" else b"",
                                  env={"LD_PRELOAD": os.environ["VELTRAX_SHORT_WRITES"]})
    assert rc == 0, err
    assert len(out) == len(data), f"{len(out)} bytes arrived of {len(data)}"
    assert out == tool.code_buffer("encode", data, b"MYSECRET", folder)


def test_password_sources_agree(tool, folder, rng):
    """Every source and line ending gives the same password."""
    data = rng.randbytes(1000)
    write(os.path.join(folder, "in"), data)
    long_password = b"p" * 255
    sources = [
        ("file, LF", ["--password-file", "pw"], b"s3cret\n", b"", {}, b"s3cret"),
        ("file, CRLF", ["--password-file", "pw"], b"s3cret\r\n", b"", {}, b"s3cret"),
        ("file, no line break", ["--password-file", "pw"], b"s3cret", b"", {}, b"s3cret"),
        ("file, first line only", ["--password-file", "pw"], b"s3cret\nother\n", b"", {}, b"s3cret"),
        ("file, inner spaces kept", ["--password-file", "pw"], b" s3 cret \n", b"", {}, b" s3 cret "),
        ("file, 255 bytes and CRLF", ["--password-file", "pw"], long_password + b"\r\n", b"", {},
         long_password),
        ("standard input", ["--password-file", "-"], None, b"s3cret\n", {}, b"s3cret"),
        ("standard input, CRLF", ["--password-file", "-"], None, b"s3cret\r\nmore", {}, b"s3cret"),
        ("environment", ["--password-env", "VELTRAX_TEST_PW"], None, b"",
         {"VELTRAX_TEST_PW": "s3cret"}, b"s3cret"),
    ]
    outputs = {}
    for name, options, file_text, stdin, env, password in sources:
        if file_text is not None:
            write(os.path.join(folder, "pw"), file_text)
        result = tool.run(["encode", "-f", "-o", "out"] + options + ["in"], folder, stdin=stdin, env=env)
        expect(result, 0)
        outputs.setdefault(password, set()).add(read(os.path.join(folder, "out")))
        if tool.native:
            assert read(os.path.join(folder, "out")) == \
                tool.code_buffer("encode", data, password, folder), f"{name}: not coded with {password!r}"
    assert all(len(v) == 1 for v in outputs.values()), \
        "one password from different sources gave different outputs"
    assert outputs[b"s3cret"] != outputs[long_password], "different passwords gave the same output"


@pytest.mark.parametrize("options,file_text,stdin,env,code,message", [
    pytest.param(["--password-file", "pw"], b"", b"", {}, EXIT_PASSWORD_REFUSED, "empty",
                 id="empty file"),
    pytest.param(["--password-file", "pw"], b"\nsecond\n", b"", {}, EXIT_PASSWORD_REFUSED, "empty",
                 id="empty first line"),
    pytest.param(["--password-file", "pw"], b"\r\n", b"", {}, EXIT_PASSWORD_REFUSED, "empty",
                 id="only CRLF"),
    pytest.param(["--password-file", "pw"], b"x" * 256 + b"\n", b"", {}, EXIT_PASSWORD_REFUSED,
                 "longer than 255 bytes", id="256 bytes"),
    pytest.param(["--password-file", "pw"], b"x" * 256 + b"\r\n", b"", {}, EXIT_PASSWORD_REFUSED,
                 "longer than 255 bytes", id="256 bytes and CRLF"),
    pytest.param(["--password-file", "pw"], b"x" * 5000, b"", {}, EXIT_PASSWORD_REFUSED,
                 "longer than 255 bytes", id="a long line"),
    pytest.param(["--password-file", "pw"], b"ab\0cd\n", b"", {}, EXIT_PASSWORD_REFUSED, "NUL",
                 id="NUL byte"),
    pytest.param(["--password-file", "-"], None, b"\n", {}, EXIT_PASSWORD_REFUSED, "empty",
                 id="empty line on standard input"),
    pytest.param(["--password-file", "-"], None, b"", {}, EXIT_USAGE, "holds nothing",
                 id="standard input at its end"),
    pytest.param(["--password-env", "VELTRAX_TEST_PW"], None, b"", {"VELTRAX_TEST_PW": ""},
                 EXIT_PASSWORD_REFUSED, "empty", id="empty variable"),
    pytest.param(["--password-env", "VELTRAX_TEST_PW"], None, b"", {"VELTRAX_TEST_PW": "y" * 256},
                 EXIT_PASSWORD_REFUSED, "longer than 255 bytes", id="256-byte variable"),
    pytest.param(["--password-env", "VELTRAX_TEST_PW"], None, b"", {"VELTRAX_TEST_PW": None},
                 EXIT_NO_PASSWORD, "the environment variable 'VELTRAX_TEST_PW' is not set",
                 id="unset variable"),
    pytest.param(["--password-file", "nofile"], None, b"", {}, EXIT_NO_PASSWORD,
                 "cannot open the password file 'nofile'", id="missing file"),
])
def test_unusable_passwords_are_refused(tool, folder, options, file_text, stdin, env, code,
                                        message):
    write(os.path.join(folder, "in"), b"some data")
    if file_text is not None:
        write(os.path.join(folder, "pw"), file_text)
    expect(tool.run(["encode"] + options + ["in"], folder, stdin=stdin, env=env), code, message)
    assert "in_code" not in listing(folder), "an output was written"


def test_no_terminal_and_no_password_source(tool, folder):
    write(os.path.join(folder, "in"), b"some data")
    # A new session has no controlling terminal; standard input is not one either.
    result = tool.run(["encode", "in"], folder, stdin=b"s3cret\n", new_session=True)
    expect(result, EXIT_NO_PASSWORD, "no terminal")
    assert "--password-file" in result[2], "the message does not point to the other sources"
    assert listing(folder) == ["in"]


@pytest.mark.parametrize("mode,source,target", [
    ("encode", "a.txt", "a.txt_code"),
    ("decode", "b.txt_code", "b.txt"),
    ("decode", "c_code_code", "c_code"),
    ("decode", os.path.join("sub", "d_code"), os.path.join("sub", "d")),
])
def test_output_name_rule(tool, folder, mode, source, target):
    write(os.path.join(folder, "pw"), b"pw\n")
    os.mkdir(os.path.join(folder, "sub"))
    write(os.path.join(folder, source), b"name rule data")
    expect(tool.run([mode, "--no-check", "--password-file", "pw", source], folder), 0)
    assert os.path.exists(os.path.join(folder, target)), f"{mode} {source} did not write {target}"


@pytest.mark.parametrize("source,message", [
    ("a.txt", "does not end in _code"),
    ("_code", "leaves no file name"),
    ("a.txt_CODE", "does not end in _code"),
    (os.path.join("sub", "_code"), "leaves no file name"),
])
def test_output_name_refused(tool, folder, source, message):
    write(os.path.join(folder, "pw"), b"pw\n")
    os.mkdir(os.path.join(folder, "sub"))
    write(os.path.join(folder, source), b"name rule data")
    before = listing(folder), listing(os.path.join(folder, "sub"))
    result = tool.run(["decode", "--password-file", "pw", source], folder)
    expect(result, EXIT_NAME, message)
    assert "-o" in result[2], "the message does not mention -o"
    assert (listing(folder), listing(os.path.join(folder, "sub"))) == before
    # -o lifts the rule.
    expect(tool.run(["decode", "--no-check", "--password-file", "pw", "-o", "plain", source],
                    folder), 0)
    assert os.path.exists(os.path.join(folder, "plain")), "decode -o plain wrote nothing"


def test_existing_output_needs_force(tool, folder):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "a.txt"), b"new content")
    write(os.path.join(folder, "a.txt_code"), b"old")
    expect(tool.run(["encode", "--password-file", "pw", "a.txt"], folder), EXIT_EXISTS,
           "'a.txt_code' exists")
    assert read(os.path.join(folder, "a.txt_code")) == b"old", "the existing output changed"
    assert listing(folder) == ["a.txt", "a.txt_code", "pw"]
    for flag in ["-f", "--force"]:
        os.remove(os.path.join(folder, "a.txt_code"))
        write(os.path.join(folder, "a.txt_code"), b"old")
        expect(tool.run(["encode", flag, "--password-file", "pw", "a.txt"], folder), 0)
        assert len(read(os.path.join(folder, "a.txt_code"))) == 11, f"{flag} did not replace it"


# What users read, byte for byte: the texts are written out here, not taken from the
# program's constants, so a changed word fails a test. Each case is one run in a folder
# made by messages_folder: its exit code, standard output and standard error, and a
# folder left as it was found (but for what a successful run was asked to make).
# Messages that end in the system's own words for an error are checked natively only.
def messages_folder(tool, folder):
    files = {"pw": b"pw\n", "pw2": b"other\n", "a.txt": b"some text", "a.txt_code": b"old",
             "empty.txt": b"", "adir/f.txt": b"f", "pwempty": b"", "pwnul": b"p\0w\n",
             "pwlong": b"p" * 300 + b"\n", "b": b"b data", "b_code": b"old b", "b_code_code": b"older b",
             "p.txt": b"p data",
             "d1/s.txt": b"one", "d2/s.txt": b"two", "v/one.txt": b"v one", "v/empty.txt": b"",
             "_code": b"x", "c.txt": b"".join(b"A line of plain text (number %d) for the check.\n" % i
                                              for i in range(40)),
             "u.bin": pattern(3000)}
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        write(os.path.join(folder, name), data)
    with open(os.path.join(folder, "big"), "wb") as f:
        f.truncate(0x80000000)  # one byte past the most that can be coded (sparse)
    for name in ["c.txt", "u.bin"]:
        expect(tool.run(["--password-file", "pw", "encode", "--rm", name], folder), 0)


@pytest.mark.parametrize("arguments,code,out,err", [
    # Inputs and outputs
    (["--password-file", "pw", "encode", "a.txt"], EXIT_EXISTS, b"",
     b"veltrax: 'a.txt_code' exists; give -f to replace it\n"),
    (["--password-file", "pw", "encode", "empty.txt"], EXIT_INPUT, b"",
     b"veltrax: 'empty.txt' is empty; there is nothing to code\n"),
    (["--password-file", "pw", "encode", "-o", "a.txt", "a.txt"], EXIT_NAME, b"",
     b"veltrax: the output 'a.txt' is the input itself\n"),
    (["--password-file", "pw", "decode", "a.txt"], EXIT_NAME, b"",
     b"veltrax: 'a.txt' does not end in _code, so the decoded name is not known; name the "
     b"output with -o\n"),
    (["--password-file", "pw", "decode", "_code"], EXIT_NAME, b"",
     b"veltrax: '_code' leaves no file name once _code is taken off; name the output with -o\n"),
    (["--password-file", "pw", "encode", "adir"], EXIT_INPUT, b"",
     b"veltrax: 'adir' is a folder; give -r to code the files in it\n"),
    (["--password-file", "pw", "encode", "-r", "-o", "x", "adir"], EXIT_USAGE, b"",
     b"veltrax: -o names one output file, so it takes no folder ('adir'); --output-dir takes "
     b"a folder's outputs\n"),
    (["--password-file", "pw", "encode", "big"], EXIT_INPUT, b"",
     b"veltrax: 'big' has 2147483648 bytes; at most 2147483647 can be coded\n"),
    (["--password-file", "pw", "encode", "-f", "b", "b_code"], EXIT_EXISTS, b"",
     b"veltrax: the output 'b_code' is also an input of this run, so 'b' is not coded "
     b"(nothing is replaced)\n"),
    pytest.param(["--password-file", "pw", "encode", "--output-dir", "o", "d1/s.txt", "d2/s.txt"],
                 EXIT_EXISTS, b"", b"veltrax: 'd1/s.txt', 'd2/s.txt' would all be written to "
                 b"'o/s.txt_code', so none of them is coded\n", marks=native_only),
    pytest.param(["--password-file", "pw", "encode", "missing"], EXIT_INPUT, b"",
                 b"veltrax: cannot open 'missing': No such file or directory\n", marks=native_only),
    pytest.param(["--password-file", "pw", "encode", "-o", "x", "/dev/null"], EXIT_INPUT, b"",
                 b"veltrax: '/dev/null' is not a regular file\n", marks=native_only),
    # What decoding, check and --rm tell
    (["--password-file", "pw2", "decode", "c.txt_code"], EXIT_SUSPICIOUS, b"",
     b"veltrax: 'c.txt' does not look like a text file, so it was not written; is the "
     b"password right? (--no-check writes it anyway)\n"),
    (["--password-file", "pw", "check", "c.txt_code"], 0, b"c.txt_code: right: ASCII text\n", b""),
    (["--password-file", "pw2", "check", "c.txt_code"], EXIT_SUSPICIOUS,
     b"c.txt_code: wrong: does not decode to a text: the password is probably wrong\n", b""),
    pytest.param(["--password-file", "pw", "encode", "-v", "-r", "--rm", "--output-dir", "vo", "v"],
                 0, b"", b"veltrax: skipped 'v/empty.txt': it is empty\n"
                 b"veltrax: encoded 'v/one.txt' to 'vo/one.txt_code'\n"
                 b"veltrax: removed 'v/one.txt'\n"
                 b"veltrax: skipped 1 empty file\n", marks=native_only),
    (["--password-file", "pw", "decode", "--rm", "-o", "u", "u.bin_code"], 0, b"",
     b"veltrax: kept 'u.bin_code': its decoded start does not show whether the password is "
     b"right; remove it once 'u' is checked\n"
     b"veltrax: --rm kept 1 coded file whose decoding could not be confirmed\n"),
    # The password
    (["--password-file", "pwempty", "encode", "p.txt"], EXIT_PASSWORD_REFUSED, b"",
     b"veltrax: the password from 'pwempty' is empty\n"),
    (["--password-file", "pwnul", "encode", "p.txt"], EXIT_PASSWORD_REFUSED, b"",
     b"veltrax: the password from 'pwnul' holds a NUL byte\n"),
    (["--password-file", "pwlong", "encode", "p.txt"], EXIT_PASSWORD_REFUSED, b"",
     b"veltrax: the password from 'pwlong' is longer than 255 bytes\n"),
    (["--password-env", "VELTRAX_NOT_SET", "encode", "p.txt"], EXIT_NO_PASSWORD, b"",
     b"veltrax: the environment variable 'VELTRAX_NOT_SET' is not set\n"),
    (["--password-file", "-", "encode", "p.txt"], EXIT_USAGE, b"",
     b"veltrax: --password-file - reads the password from standard input, which holds "
     b"nothing; give it on its first line\n"),
    (["--password-file", "b", "encode", "b"], EXIT_USAGE, b"",
     b"veltrax: the password file 'b' is the input 'b'; give the password in another file\n"),
    (["--password-file", "pw", "--password-charset", "NO-SUCH-SET", "encode", "b"], EXIT_USAGE,
     b"", b"veltrax: 'NO-SUCH-SET' is not a character set this system can convert a password "
     b"to\n"),
    pytest.param(["--password-file", "missing", "encode", "p.txt"], EXIT_NO_PASSWORD, b"",
                 b"veltrax: cannot open the password file 'missing': No such file or directory\n",
                 marks=native_only),
    # The command line
    (["--password-file", "pw", "--password-env", "X", "encode", "b"], EXIT_USAGE, b"",
     b"veltrax: give only one of --password-file and --password-env\n"),
    (["--password-file", "pw", "encode", ""], EXIT_USAGE, b"",
     b"veltrax: an input name is empty\n"),
    (["--password-file", "pw", "encode", "-", "-"], EXIT_USAGE, b"",
     b"veltrax: standard input (-) can be read only once\n"),
    (["--password-file", "", "encode", "b"], EXIT_USAGE, b"",
     b"veltrax: the password file name is empty\n"),
    (["--password-file", "-", "encode", "-"], EXIT_USAGE, b"",
     b"veltrax: standard input cannot hold both the password (--password-file -) and the "
     b"input (-)\n"),
    (["--password-env", "", "encode", "b"], EXIT_USAGE, b"",
     b"veltrax: the environment variable name is empty\n"),
    (["--password-file", "pw", "encode", "-o", "", "b"], EXIT_USAGE, b"",
     b"veltrax: the output name is empty\n"),
    (["--password-file", "pw", "check", "-o", "x", "b"], EXIT_USAGE, b"",
     b"veltrax: check writes nothing, so it takes no -o\n"),
    (["--password-file", "pw", "encode", "-o", "x", "b", "a.txt"], EXIT_USAGE, b"",
     b"veltrax: -o names one output, so it takes one INPUT, not 2\n"),
    (["--password-file", "pw", "encode", "-o", "x", "--output-dir", "y", "b"], EXIT_USAGE, b"",
     b"veltrax: give only one of -o and --output-dir\n"),
    (["--password-file", "pw", "encode", "--output-dir", "", "b"], EXIT_USAGE, b"",
     b"veltrax: the output folder name is empty\n"),
    (["--password-file", "pw", "check", "--rm", "b"], EXIT_USAGE, b"",
     b"veltrax: check writes nothing, so it takes no --rm\n"),
    (["--password-file", "pw", "check", "--output-dir", "y", "b"], EXIT_USAGE, b"",
     b"veltrax: check writes nothing, so it takes no --output-dir\n"),
    (["--password-file", "pw", "encode", "--rm", "-o", "-", "b"], EXIT_USAGE, b"",
     b"veltrax: --rm removes an input only once its output file is on disk, so it takes "
     b"no -o -\n"),
    (["--password-file", "pw", "scramble", "b"], EXIT_USAGE, b"",
     b"veltrax: MODE is encode, decode, check or recover, not 'scramble'\n"
     b"veltrax: run 'veltrax --help' for the usage\n"),
    (["--password-file", "pw", "encode", "--hex", "b"], EXIT_USAGE, b"",
     b"veltrax: --hex, --password-out, --type, --known, --known-offset, --candidates and --decode "
     b"belong to recover\n"),
    # recover's own rules, all told before any search
    (["recover", "--password-file", "pw", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: recover finds the password; it takes no --password-file, --password-env or "
     b"--password-charset\n"),
    (["recover", "-r", "adir"], EXIT_USAGE, b"", b"veltrax: recover takes no -r or --no-check\n"),
    (["recover", "-"], EXIT_USAGE, b"",
     b"veltrax: recover reads named files (it reads a file's end too), not standard input\n"),
    (["recover", "--password-out", "", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: the --password-out name is empty\n"),
    (["recover", "--password-out", "p", "a.txt_code", "c.txt_code"], EXIT_USAGE, b"",
     b"veltrax: --password-out names one file, so it takes one INPUT, not 2\n"),
    (["recover", "-o", "x", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: recover writes a file only with --decode, so it takes -o only with --decode\n"),
    (["recover", "--decode", "-o", "-", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: recover --decode writes a named file, not standard output\n"),
    (["recover", "--type", "nosuch", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: --type does not know 'nosuch' (it takes pdf, png, zip, docx, xlsx, pptx, doc, "
     b"xls, jpeg, gif, bmp, rtf, xml, html, text, elf, exe, dll, ttf, otf, mo, ico, wav, ogg, gz, tar or any)\n"),
    (["recover", "--rm", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: recover does not remove its inputs (--rm); once the password is known, "
     b"veltrax decode --rm does\n"),
    (["recover", "--output-dir", "y", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: --output-dir places decoded files; recover writes one only with --decode\n"),
    (["recover", "--password-out", "a.txt", "c.txt_code"], EXIT_EXISTS, b"",
     b"veltrax: 'a.txt' exists; give -f to replace it\n"),
    (["recover", "-f", "--password-out", "c.txt_code", "c.txt_code"], EXIT_NAME, b"",
     b"veltrax: --password-out 'c.txt_code' is the input 'c.txt_code' itself\n"),
    (["recover", "-f", "--decode", "--password-out", "c.txt", "c.txt_code"], EXIT_NAME, b"",
     b"veltrax: --password-out 'c.txt' is the decoded output too\n"),
    (["recover", "--decode", "a.txt"], EXIT_NAME, b"",
     b"veltrax: 'a.txt' does not end in _code; give -o to name the decoded file\n"),
    (["recover", "empty.txt"], EXIT_INPUT, b"",
     b"veltrax: 'empty.txt' is empty; there is nothing to recover\n"),
    (["recover", "--known-offset", "5", "a.txt_code"], EXIT_USAGE, b"",
     b"veltrax: --known-offset tells where --known's part starts; give --known too\n"),
])
def test_messages_word_for_word(tool, folder, arguments, code, out, err):
    messages_folder(tool, folder)
    before = sorted(os.path.relpath(os.path.join(root, name), folder)
                    for root, dirs, files in os.walk(folder) for name in dirs + files)
    result = tool.run_bytes(arguments, folder, env={"VELTRAX_NOT_SET": None})
    if not NATIVE:  # Windows ends the lines with CR LF
        err = err.replace(b"\n", b"\r\n")
    assert result == (code, out, err)
    if code != 0:
        after = sorted(os.path.relpath(os.path.join(root, name), folder)
                       for root, dirs, files in os.walk(folder) for name in dirs + files)
        assert after == before, "a refused run left something behind or took something away"


@pytest.mark.parametrize("force", [[], ["-f"]], ids=["", "-f"])
@pytest.mark.parametrize("name", ["a.txt", os.path.join(".", "a.txt"),
                                  pytest.param("link", marks=native_only)])
def test_output_that_is_the_input_is_refused(tool, folder, name, force):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "a.txt"), b"precious")
    if name == "link":
        os.symlink("a.txt", os.path.join(folder, "link"))
    result = tool.run(["encode"] + force + ["--password-file", "pw", "-o", name, "a.txt"], folder)
    expect(result, EXIT_NAME, "is the input itself")
    assert read(os.path.join(folder, "a.txt")) == b"precious", "the input changed"


@pytest.mark.parametrize("name,message", [
    ("missing.txt", "cannot open 'missing.txt': "),
    ("empty.txt", "'empty.txt' is empty"),
    ("adir", "'adir' "),
])
def test_input_errors(tool, folder, name, message):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "empty.txt"), b"")
    os.mkdir(os.path.join(folder, "adir"))
    result = tool.run(["encode", "--password-file", "pw", name], folder)
    expect(result, EXIT_INPUT, message)
    assert not any(n.endswith("_code") or n.startswith(".veltrax") for n in listing(folder))
    if tool.native and name == "missing.txt":
        assert result[2] == "veltrax: cannot open 'missing.txt': No such file or directory\n"


@native_only
def test_output_folder_that_cannot_be_written(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "in"), rng.randbytes(5000))
    write(os.path.join(folder, "afile"), b"a regular file")
    # The tests run as root, for whom permissions do not stop a write: a path under a
    # regular file or a missing folder cannot be created by anyone.
    for target in [os.path.join("afile", "out"), os.path.join("nodir", "out")]:
        expect(tool.run(["encode", "--password-file", "pw", "-o", target, "in"], folder),
               EXIT_OUTPUT, f"'{target}'")
    assert listing(folder) == ["afile", "in", "pw"]
    assert read(os.path.join(folder, "afile")) == b"a regular file", "the regular file changed"

    # A folder in the way of the output is not replaced, even with -f.
    os.mkdir(os.path.join(folder, "taken"))
    write(os.path.join(folder, "taken", "inside"), b"kept")
    expect(tool.run(["encode", "-f", "--password-file", "pw", "-o", "taken", "in"], folder),
           EXIT_OUTPUT, "'taken'")
    assert listing(os.path.join(folder, "taken")) == ["inside"], "the folder in the way changed"
    assert listing(folder) == ["afile", "in", "pw", "taken"]


@native_only
def test_read_only_folder_keeps_the_existing_output(tool, folder, rng):
    """Root writes anywhere, so the folder is made read-only by a bind mount in a mount
    namespace of the tool's own, which ends with it."""
    if not shutil.which("unshare"):
        pytest.skip("no unshare(1) to make a private read-only mount")
    locked = os.path.join(folder, "locked")
    os.mkdir(locked)
    write(os.path.join(locked, "out"), b"existing output")
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "in"), rng.randbytes(3000))
    mount = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"'
    probe = subprocess.run(["unshare", "-m", "sh", "-c", mount, locked], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"a read-only bind mount is not allowed here: {probe.stderr.decode().strip()}")
    command = ["unshare", "-m", "sh", "-c", mount + ' && shift && exec "$@"', locked, "--"]
    done = subprocess.run(command + tool.command(["encode", "-f", "--password-file", "pw", "-o",
                                                  "locked/out", "in"]),
                          cwd=folder, capture_output=True, timeout=60)
    err = done.stderr.decode()
    assert done.returncode == EXIT_OUTPUT, f"exit code {done.returncode}, stderr {err!r}"
    assert "'locked/out'" in err and "Read-only file system" in err, f"message {err!r}"
    assert read(os.path.join(locked, "out")) == b"existing output", "the existing output changed"
    assert listing(locked) == ["out"]


@native_only
def test_failed_write_keeps_the_existing_output(tool, folder, rng):
    """A file-size limit makes the write fail part-way: the existing output stays as it
    was and no partial file is left."""
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "in"), rng.randbytes(3 * CHUNK))
    write(os.path.join(folder, "out"), b"existing output")

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # fail the write instead of the process
        resource.setrlimit(resource.RLIMIT_FSIZE, (CHUNK + CHUNK // 2, CHUNK + CHUNK // 2))

    result = tool.run(["encode", "-f", "--password-file", "pw", "-o", "out", "in"], folder,
                      preexec=limit_file_size)
    expect(result, EXIT_OUTPUT, "cannot write 'out': File too large")
    assert read(os.path.join(folder, "out")) == b"existing output", "the existing output changed"
    assert listing(folder) == ["in", "out", "pw"]


@native_only
def test_interrupt_while_coding_leaves_nothing(tool, folder):
    """Ctrl+C (SIGINT) in the middle of a long run stops it: exit 130, the existing output
    as it was, and no temporary file left beside it."""
    write(os.path.join(folder, "pw"), b"pw\n")
    with open(os.path.join(folder, "in"), "wb") as f:
        f.truncate((1 << 31) - 1)  # sparse: costs no disk until coded
    write(os.path.join(folder, "out"), b"existing output")
    process = subprocess.Popen(tool.command(["encode", "-q", "-f", "--password-file", "pw",
                                             "-o", "out", "in"]),
                               cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Interrupt once coding has begun: the process has read its first chunks.
    wait_until_coding(process)
    process.send_signal(signal.SIGINT)
    err = process.communicate(timeout=60)[1].decode()
    assert process.returncode == EXIT_INTERRUPTED, f"exit code {process.returncode}; {err!r}"
    assert "interrupted" in err, f"message {err!r}"
    assert read(os.path.join(folder, "out")) == b"existing output", "the existing output changed"
    assert listing(folder) == ["in", "out", "pw"]


@native_only
def test_terminal_prompt_with_echo_off(tool, folder, rng):
    data = rng.randbytes(2000)
    write(os.path.join(folder, "f"), data)

    run = TerminalRun(tool, ["encode", "f"], folder)
    at = run.wait_for(b"Password: ")
    assert not run.echo_on(), "echo is on while the password is asked"
    run.send(b"tty-secret\n")
    at = run.wait_for(b"Password again: ", at)
    assert not run.echo_on(), "echo is on while the password is asked again"
    run.send(b"tty-secret\n")
    rc = run.finish()
    assert rc == 0, f"encoding with a typed password: exit code {rc}; terminal: {run.text()!r}"
    assert b"tty-secret" not in run.output, f"the password was shown: {run.text()!r}"
    assert run.echo_after, "echo is still off after the program ended"
    assert read(os.path.join(folder, "f_code")) == \
        tool.code_buffer("encode", data, b"tty-secret", folder), "not coded with the typed password"

    # Decoding asks once.
    os.remove(os.path.join(folder, "f"))
    run = TerminalRun(tool, ["decode", "f_code"], folder)
    run.wait_for(b"Password: ")
    run.send(b"tty-secret\r\n")
    rc = run.finish()
    assert rc == 0 and run.output.count(b"Password") == 1, \
        f"decoding: exit code {rc}; terminal: {run.text()!r}"
    assert read(os.path.join(folder, "f")) == data, "decoding with the typed password differs"


@native_only
@pytest.mark.parametrize("lines,code,message", [
    pytest.param([b"first\n", b"second\n"], EXIT_PASSWORD_REFUSED, "differ", id="two entries differ"),
    pytest.param([b"\n"], EXIT_PASSWORD_REFUSED, "empty", id="empty"),
    pytest.param([b"z" * 300 + b"\n"], EXIT_PASSWORD_REFUSED, "longer than 255 bytes", id="too long"),
])
def test_terminal_prompt_refusals(tool, folder, lines, code, message):
    write(os.path.join(folder, "f"), b"data for the terminal")
    run = TerminalRun(tool, ["encode", "f"], folder)
    at = 0
    for line in lines:
        at = run.wait_for(b"Password", at)
        run.send(line)
    rc = run.finish()
    assert rc == code and message in run.text(), f"exit code {rc}, terminal {run.text()!r}"
    assert run.echo_after, "echo is still off afterwards"
    assert listing(folder) == ["f"]


@native_only
def test_missing_input_is_told_before_the_prompt(tool, folder):
    run = TerminalRun(tool, ["encode", "missing"], folder)
    rc = run.finish()
    assert rc == EXIT_INPUT and b"Password" not in run.output, \
        f"missing input: exit code {rc}, terminal {run.text()!r}"


@native_only
def test_interrupted_prompt_turns_echo_back_on(tool, folder):
    write(os.path.join(folder, "f"), b"data")
    run = TerminalRun(tool, ["encode", "f"], folder)
    run.wait_for(b"Password: ")
    assert not run.echo_on(), "echo is on while the password is asked"
    run.send(b"\x03")  # Ctrl+C
    rc = run.finish()
    assert rc == -signal.SIGINT, f"exit code {rc} after Ctrl+C; terminal {run.text()!r}"
    assert run.echo_after, "echo stayed off after Ctrl+C"
    assert listing(folder) == ["f"]


@native_only
def test_progress_line_on_a_terminal(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "big"), rng.randbytes(6 * MIB))
    write(os.path.join(folder, "small"), rng.randbytes(100 * 1024))

    def on_terminal(arguments):
        run = TerminalRun(tool, arguments, folder)
        rc = run.finish()
        assert rc == 0, f"{arguments}: exit code {rc}, terminal {run.text()!r}"
        return run.text()

    shown = on_terminal(["encode", "--password-file", "pw", "big"])
    assert "encoding" in shown and "100%" in shown and "MB/s" in shown and shown.endswith("\n"), \
        f"no finished progress line: {shown!r}"
    shown = on_terminal(["decode", "--no-check", "-f", "--password-file", "pw", "-o", "big",
                         "big_code"])
    assert "decoding" in shown and "100%" in shown, f"no progress line when decoding: {shown!r}"
    for arguments in [["encode", "-q", "-f", "--password-file", "pw", "big"],
                      ["encode", "--quiet", "-f", "--password-file", "pw", "big"],
                      ["encode", "--password-file", "pw", "small"]]:
        shown = on_terminal(arguments)
        assert shown == "", f"{arguments} showed {shown!r}"
    # Not on a terminal: nothing at all (success is silent), checked through pipes.
    expect(tool.run(["encode", "-f", "--password-file", "pw", "big"], folder), 0)
    # One line for the whole run: the files done out of all, and the bytes of all.
    write(os.path.join(folder, "big2"), rng.randbytes(3 * MIB))
    shown = on_terminal(["encode", "-f", "--password-file", "pw", "big", "big2", "small"])
    assert "encoding 3/3 files  9.5/9.5 MB 100%" in shown and shown.count("\n") == 1, shown


@native_only
def test_password_file_dash_on_a_terminal_hides_the_line(tool, folder, rng):
    """--password-file - typed at a terminal is read as the prompt reads: echo off, and
    twice when encoding."""
    data = rng.randbytes(3000)
    write(os.path.join(folder, "f"), data)
    run = TerminalRun(tool, ["encode", "--password-file", "-", "f"], folder)
    at = run.wait_for(b"Password: ")
    assert not run.echo_on(), "echo is on while the password file - is read from a terminal"
    run.send(b"stdin-secret\n")
    run.wait_for(b"Password again: ", at)
    run.send(b"stdin-secret\n")
    rc = run.finish()
    assert rc == 0, f"exit code {rc}; terminal: {run.text()!r}"
    assert b"stdin-secret" not in run.output, f"the password was shown: {run.text()!r}"
    assert run.echo_after, "echo is still off afterwards"
    assert read(os.path.join(folder, "f_code")) == \
        tool.code_buffer("encode", data, b"stdin-secret", folder)

    run = TerminalRun(tool, ["decode", "-f", "--password-file", "-", "f_code"], folder)
    run.wait_for(b"Password: ")
    run.send(b"other\n")
    run.wait_for(b"\n", run.output.find(b"Password: "))
    assert run.finish() == 0 and run.output.count(b"Password") == 1, run.text()

    run = TerminalRun(tool, ["encode", "-f", "--password-file", "-", "f"], folder)
    at = run.wait_for(b"Password: ")
    run.send(b"one\n")
    run.wait_for(b"Password again: ", at)
    run.send(b"two\n")
    rc = run.finish()
    assert rc == EXIT_PASSWORD_REFUSED and "differ" in run.text(), run.text()


@native_only
def test_echo_is_off_again_after_a_stop_at_the_prompt(tool, folder, rng):
    """Ctrl+Z at the prompt and fg in a shell with job control: echo is on for the shell
    while the tool is stopped, off again once it goes on, and the prompt shows again."""
    bash = shutil.which("bash")
    if not bash:
        pytest.skip("no bash for job control")
    data = rng.randbytes(2000)
    write(os.path.join(folder, "f"), data)
    run = TerminalRun(tool, [], folder, command=[bash, "--norc", "--noprofile", "--noediting", "-i"],
                      env={"PS1": "$ ", "TERM": "dumb", "LC_ALL": "C"})  # bash's words in English
    run.wait_for(b"$ ")
    run.send(f"'{tool.path}' encode f\n".encode())
    at = run.wait_for(b"Password: ")
    assert not run.echo_on(), "echo is on at the prompt"
    # Half typed, then Ctrl+Z once the tool handles it: the terminal drops the half line.
    prompting = child_of(run.pid)
    wait_until(lambda: catches(prompting, signal.SIGTSTP), "the tool's handler of Ctrl+Z")
    run.send(b"sec")
    run.send(b"\x1a")
    at = run.wait_for(b"Stopped", at)
    at = run.wait_for(b"$ ", at)
    assert run.echo_on(), "echo stays off for the shell while the tool is stopped"
    run.send(b"fg; echo exit=$?\n")
    at = run.wait_for(b"Password: ", at, timeout=10)
    assert not run.echo_on(), "echo is on after fg at the prompt"
    run.send(b"stopped-secret\n")
    at = run.wait_for(b"Password again: ", at)
    run.send(b"stopped-secret\n")
    run.wait_for(b"exit=0", at)
    run.send(b"exit\n")
    run.finish()
    assert b"stopped-secret" not in run.output, f"the password was shown: {run.text()!r}"
    assert read(os.path.join(folder, "f_code")) == \
        tool.code_buffer("encode", data, b"stopped-secret", folder)


@native_only
def test_progress_line_ends_with_what_happened(tool, folder, rng):
    """The last progress line says "done" only when every file was coded."""
    big = (1 << 31) - 1
    with open(os.path.join(folder, "huge"), "wb") as f:
        f.truncate(big)  # sparse: costs no disk until coded
    write(os.path.join(folder, "pw"), b"pw\n")

    # Interrupted in the middle of its one file.
    run = TerminalRun(tool, ["encode", "--password-file", "pw", "huge"], folder)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(f"/proc/{run.pid}/io") as io:
            if int(io.read().split("rchar: ")[1].split()[0]) > 8 * MIB:
                break
        time.sleep(0.001)
    os.kill(run.pid, signal.SIGINT)
    rc = run.finish()
    last = run.text().replace("\r\n", "\n").split("\r")[-1]
    assert rc == EXIT_INTERRUPTED, f"exit code {rc}; terminal: {run.text()!r}"
    assert "interrupted" in last and "done" not in last and "100%" not in last and \
        "encoding 0/1 file" in last, f"last progress line {last!r}"

    # One of two files fails after the checks: its output appears meanwhile, and is kept.
    # The password file is a FIFO, so the run waits for the test after its checks.
    write(os.path.join(folder, "a"), rng.randbytes(5 * MIB))
    write(os.path.join(folder, "b"), rng.randbytes(MIB))
    os.mkfifo(os.path.join(folder, "fifo"))
    run = TerminalRun(tool, ["encode", "--password-file", "fifo", "a", "b"], folder)
    with open(os.path.join(folder, "fifo"), "wb") as fifo:  # once the tool opens it
        write(os.path.join(folder, "b_code"), b"newcomer")
        fifo.write(b"pw\n")
    rc = run.finish()
    lines = run.text().replace("\r\n", "\n").split("\r")
    assert rc == EXIT_EXISTS, f"exit code {rc}; terminal: {run.text()!r}"
    assert "'b_code' exists" in run.text()
    assert read(os.path.join(folder, "b_code")) == b"newcomer"
    assert "1 of 2 files failed" in lines[-1] and "done" not in lines[-1], \
        f"last progress line {lines[-1]!r}"
