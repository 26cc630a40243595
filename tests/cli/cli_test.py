#!/usr/bin/env python3
"""End-to-end tests of the command-line tool `veltrax`: each case runs the real program
in a fresh folder and checks its exit code, its messages and the files it leaves.
Prints one line per case and a last line 'N passed, N failed, N skipped'."""
# Natively (--reference) the output is also compared with CodeBuffer through the
# code_buffer_reference helper, and the terminal cases run the tool on a pseudo-terminal.
# With --emulator (the Windows build under Wine) the cases that need neither a POSIX
# terminal nor POSIX file-system tricks run against veltrax.exe. Random data comes from
# a printed seed that --seed gives back.
import argparse
import errno
import hashlib
import os
import pty
import random
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import traceback

MIB = 1 << 20
CHUNK = MIB  # the core's FileChunkSize: runs cross it to test the chunk seams

# Exit codes, as the help text lists them.
EXIT_USAGE, EXIT_INPUT, EXIT_OUTPUT, EXIT_EXISTS = 2, 3, 4, 5
EXIT_PASSWORD_REFUSED, EXIT_NO_PASSWORD, EXIT_NAME = 6, 7, 8
EXIT_INTERRUPTED = 130


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Skip(Exception):
    pass


def pattern(length):
    """Deterministic, irregular bytes for the known answers."""
    return bytes(((i * i * 31 + i * 7 + 3) >> 3) & 0xFF for i in range(length))


# Known answers: computed once by CodeBuffer (the code_buffer_reference helper of the
# native build) and checked against it again on every native run, so the Windows
# build, which checks them too, is compared with the native core.
#   (name, mode, input, password, SHA-256 of the coded output)
KNOWN_ANSWERS = [
    ("short text", "encode", b"Veltrax: one file, one password.\n", b"MYSECRET",
     "9bcae823f387f9de2875c5688da756ec0143f4d6b1d5428df4fdd37f3a7f1c87"),
    ("every byte value, decoded, cp1251 password", "decode", bytes(range(256)),
     "Пароль".encode("cp1251"), "ef234b4b3d804906c5b099262af6b2205a4e4008512a9b7ee04d4db8d8d1daab"),
    ("three chunks and a bit, 255-byte password", "encode", None,
     bytes(33 + i % 94 for i in range(255)), "2f8fc1eba56f59d3c003f8ba5234da2560f5837eb44af7ab0069eb6a4396a2ee"),
]
KNOWN_BIG_LENGTH = 3 * CHUNK + 17


def known_input(data):
    return pattern(KNOWN_BIG_LENGTH) if data is None else data


class Tool:
    """Runs the program under test, its reference helper and, on Windows, Wine."""

    def __init__(self, args):
        self.path = os.path.abspath(args.tool)
        self.reference = os.path.abspath(args.reference) if args.reference else None
        self.emulator = args.emulator
        self.native = not args.emulator

    def command(self, arguments):
        prefix = [self.emulator] if self.emulator else []
        return prefix + [self.path] + list(arguments)

    def run(self, arguments, cwd, stdin=b"", env=None, preexec=None, new_session=False):
        """Runs the tool; returns (exit code, stdout, stderr) as text."""
        environment = dict(os.environ)
        environment.update(env or {})
        for name in [k for k, v in environment.items() if v is None]:
            del environment[name]
        # Files, not pipes, take the output: a wineserver that Wine starts inherits
        # them and would hold a pipe open for seconds after the program ends.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(self.command(arguments), cwd=cwd, input=stdin, stdout=out,
                                  stderr=err, env=environment, timeout=300,
                                  preexec_fn=preexec, start_new_session=new_session)
            out.seek(0)
            err.seek(0)
            text = lambda f: f.read().decode("utf-8", "replace")
            return done.returncode, text(out), text(err)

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


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


def expect(result, code, message=None):
    """Checks an exit code and that the message on standard error says what it should."""
    rc, out, err = result
    check(rc == code, f"exit code {rc}, expected {code}; stderr: {err!r}")
    if code == 0:
        check(out == "" and err == "", f"success is silent, got {out!r} / {err!r}")
    else:
        check(err.startswith("veltrax: "), f"message without the program's name: {err!r}")
        if message:
            check(message in err, f"message {err!r} does not say {message!r}")


class Case:
    def __init__(self, function, native_only):
        self.function = function
        self.name = function.__name__
        self.native_only = native_only


CASES = []


def case(native_only=False):
    def register(function):
        CASES.append(Case(function, native_only))
        return function
    return register


# ---------------------------------------------------------------------------------
# Running the tool on a pseudo-terminal (native only)

class TerminalRun:
    """The tool with a new pseudo-terminal as its controlling terminal, and as its
    standard input, output and error."""

    def __init__(self, tool, arguments, cwd):
        self.output = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execv(tool.path, [tool.path] + list(arguments))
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
            check(left > 0, f"no {text!r} on the terminal; it shows {self.output!r}")
            if self._read(left) is None:
                raise Failure(f"the terminal closed before {text!r}; it showed {self.output!r}")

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
                raise Failure(f"the program did not end; the terminal shows {self.output!r}")
            time.sleep(0.05)
        self.echo_after = self.echo_on()
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def text(self):
        return self.output.decode("utf-8", "replace")


# ---------------------------------------------------------------------------------
# Cases

@case()
def help_version_and_usage_errors(tool, folder, rng):
    rc, out, _ = tool.run(["--help"], folder)
    check(rc == 0 and "Usage: veltrax" in out, f"--help: {rc} {out!r}")
    for code in range(9):
        check(f"\n  {code}  " in out, f"--help does not explain exit code {code}")
    rc, out, _ = tool.run(["--version"], folder)
    check(rc == 0 and out.startswith("veltrax "), f"--version: {rc} {out!r}")

    write(os.path.join(folder, "a.txt"), b"data")
    write(os.path.join(folder, "pw"), b"pw\n")
    wrong = [
        [],
        ["encode"],
        ["a.txt"],
        ["code", "a.txt"],
        ["encode", "a.txt", "b.txt"],
        ["encode", "--password", "secret", "a.txt"],
        ["encode", "--password-file", "pw", "--password-env", "PW", "a.txt"],
        ["encode", "-o", "", "--password-file", "pw", "a.txt"],
        ["encode", "--password-file", "pw", ""],
        ["encode", "--password-file", "pw", "-o"],
        ["encode", "--no-such-option", "a.txt"],
    ]
    for arguments in wrong:
        result = tool.run(arguments, folder, env={"PW": "pw"})
        try:
            expect(result, EXIT_USAGE)
        except Failure as e:
            raise Failure(f"{arguments}: {e}")
    check(listing(folder) == ["a.txt", "pw"], f"a usage error left files: {listing(folder)}")


@case()
def round_trip_restores_every_byte(tool, folder, rng):
    write(os.path.join(folder, "pw.txt"), b"correct horse\n")
    sizes = [1, 2, 4095, CHUNK - 1, CHUNK, CHUNK + 1, 2 * CHUNK + rng.randrange(1, CHUNK)]
    for size in sizes:
        data = rng.randbytes(size)
        write(os.path.join(folder, "f.bin"), data)
        expect(tool.run(["encode", "--password-file", "pw.txt", "f.bin"], folder), 0)
        coded = read(os.path.join(folder, "f.bin_code"))
        check(len(coded) == size, f"size {size}: coded file has {len(coded)} bytes")
        check(size < 16 or coded != data, f"size {size}: the coded file equals the input")
        check(read(os.path.join(folder, "f.bin")) == data, f"size {size}: the input changed")
        os.remove(os.path.join(folder, "f.bin"))
        expect(tool.run(["decode", "--password-file", "pw.txt", "f.bin_code"], folder), 0)
        check(read(os.path.join(folder, "f.bin")) == data, f"size {size}: decoding differs")
        check(listing(folder) == ["f.bin", "f.bin_code", "pw.txt"],
              f"size {size}: files left {listing(folder)}")
        os.remove(os.path.join(folder, "f.bin"))
        os.remove(os.path.join(folder, "f.bin_code"))


@case()
def known_answers(tool, folder, rng):
    """The Windows build checks the same answers, so both builds code alike."""
    for name, mode, data, password, digest in KNOWN_ANSWERS:
        data = known_input(data)
        write(os.path.join(folder, "in"), data)
        write(os.path.join(folder, "pw"), password + b"\r\n")
        expect(tool.run([mode, "--password-file", "pw", "-o", "out", "in"], folder), 0)
        got = hashlib.sha256(read(os.path.join(folder, "out"))).hexdigest()
        check(got == digest, f"{name}: the tool's output has SHA-256 {got}, expected {digest}")
        if tool.native:
            reference = tool.code_buffer(mode, data, password, folder)
            check(hashlib.sha256(reference).hexdigest() == digest,
                  f"{name}: CodeBuffer no longer gives the known answer")
        os.remove(os.path.join(folder, "out"))


@case(native_only=True)
def output_equals_code_buffer(tool, folder, rng):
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
            check(read(os.path.join(folder, "out")) == tool.code_buffer(mode, data, password, folder),
                  f"{mode} of {size} bytes with the password {password.hex()} differs from CodeBuffer")


@case()
def password_sources_agree(tool, folder, rng):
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
        try:
            expect(result, 0)
        except Failure as e:
            raise Failure(f"{name}: {e}")
        outputs.setdefault(password, set()).add(read(os.path.join(folder, "out")))
        if tool.native:
            check(read(os.path.join(folder, "out")) == tool.code_buffer("encode", data, password, folder),
                  f"{name}: not coded with {password!r}")
    check(all(len(v) == 1 for v in outputs.values()),
          "one password from different sources gave different outputs")
    check(len(outputs[b"s3cret"]) == 1 and outputs[b"s3cret"] != outputs[long_password],
          "different passwords gave the same output")


@case()
def unusable_passwords_are_refused(tool, folder, rng):
    write(os.path.join(folder, "in"), b"some data")
    cases = [
        ("empty file", ["--password-file", "pw"], b"", b"", {}, EXIT_PASSWORD_REFUSED, "empty"),
        ("empty first line", ["--password-file", "pw"], b"\nsecond\n", b"", {},
         EXIT_PASSWORD_REFUSED, "empty"),
        ("only CRLF", ["--password-file", "pw"], b"\r\n", b"", {}, EXIT_PASSWORD_REFUSED, "empty"),
        ("256 bytes", ["--password-file", "pw"], b"x" * 256 + b"\n", b"", {},
         EXIT_PASSWORD_REFUSED, "longer than 255 bytes"),
        ("256 bytes and CRLF", ["--password-file", "pw"], b"x" * 256 + b"\r\n", b"", {},
         EXIT_PASSWORD_REFUSED, "longer than 255 bytes"),
        ("a long line", ["--password-file", "pw"], b"x" * 5000, b"", {},
         EXIT_PASSWORD_REFUSED, "longer than 255 bytes"),
        ("NUL byte", ["--password-file", "pw"], b"ab\0cd\n", b"", {}, EXIT_PASSWORD_REFUSED, "NUL"),
        ("empty standard input", ["--password-file", "-"], None, b"", {}, EXIT_PASSWORD_REFUSED,
         "empty"),
        ("empty variable", ["--password-env", "VELTRAX_TEST_PW"], None, b"",
         {"VELTRAX_TEST_PW": ""}, EXIT_PASSWORD_REFUSED, "empty"),
        ("256-byte variable", ["--password-env", "VELTRAX_TEST_PW"], None, b"",
         {"VELTRAX_TEST_PW": "y" * 256}, EXIT_PASSWORD_REFUSED, "longer than 255 bytes"),
        ("unset variable", ["--password-env", "VELTRAX_TEST_PW"], None, b"",
         {"VELTRAX_TEST_PW": None}, EXIT_NO_PASSWORD, "VELTRAX_TEST_PW is not set"),
        ("missing file", ["--password-file", "nofile"], None, b"", {}, EXIT_NO_PASSWORD,
         "cannot open the password file 'nofile'"),
    ]
    for name, options, file_text, stdin, env, code, message in cases:
        if file_text is not None:
            write(os.path.join(folder, "pw"), file_text)
        result = tool.run(["encode"] + options + ["in"], folder, stdin=stdin, env=env)
        try:
            expect(result, code, message)
        except Failure as e:
            raise Failure(f"{name}: {e}")
        check("in_code" not in listing(folder), f"{name}: an output was written")


@case()
def no_terminal_and_no_password_source(tool, folder, rng):
    write(os.path.join(folder, "in"), b"some data")
    # A new session has no controlling terminal; standard input is not one either.
    result = tool.run(["encode", "in"], folder, stdin=b"s3cret\n", new_session=True)
    expect(result, EXIT_NO_PASSWORD, "no terminal")
    check("--password-file" in result[2], "the message does not point to the other sources")
    check(listing(folder) == ["in"], f"files left: {listing(folder)}")


@case()
def output_name_rule(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    os.mkdir(os.path.join(folder, "sub"))
    data = b"name rule data"
    made = [
        ("encode", "a.txt", "a.txt_code"),
        ("decode", "b.txt_code", "b.txt"),
        ("decode", "c_code_code", "c_code"),
        ("decode", os.path.join("sub", "d_code"), os.path.join("sub", "d")),
    ]
    for mode, source, target in made:
        write(os.path.join(folder, source), data)
        expect(tool.run([mode, "--password-file", "pw", source], folder), 0)
        check(os.path.exists(os.path.join(folder, target)), f"{mode} {source} did not write {target}")
    refused = [
        ("a.txt", "does not end in _code"),
        ("_code", "leaves no file name"),
        ("a.txt_CODE", "does not end in _code"),
        (os.path.join("sub", "_code"), "leaves no file name"),
    ]
    for source, message in refused:
        write(os.path.join(folder, source), data)
        before = listing(folder), listing(os.path.join(folder, "sub"))
        result = tool.run(["decode", "--password-file", "pw", source], folder)
        try:
            expect(result, EXIT_NAME, message)
        except Failure as e:
            raise Failure(f"decode {source}: {e}")
        check("-o" in result[2], f"decode {source}: the message does not mention -o")
        check((listing(folder), listing(os.path.join(folder, "sub"))) == before,
              f"decode {source} changed the folder")
    # -o lifts the rule.
    expect(tool.run(["decode", "--password-file", "pw", "-o", "plain", "a.txt"], folder), 0)
    check(os.path.exists(os.path.join(folder, "plain")), "decode -o plain wrote nothing")


@case()
def existing_output_needs_force(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "a.txt"), b"new content")
    write(os.path.join(folder, "a.txt_code"), b"old")
    expect(tool.run(["encode", "--password-file", "pw", "a.txt"], folder), EXIT_EXISTS,
           "'a.txt_code' exists")
    check(read(os.path.join(folder, "a.txt_code")) == b"old", "the existing output changed")
    check(listing(folder) == ["a.txt", "a.txt_code", "pw"], f"files left: {listing(folder)}")
    for flag in ["-f", "--force"]:
        os.remove(os.path.join(folder, "a.txt_code"))
        write(os.path.join(folder, "a.txt_code"), b"old")
        expect(tool.run(["encode", flag, "--password-file", "pw", "a.txt"], folder), 0)
        check(len(read(os.path.join(folder, "a.txt_code"))) == 11, f"{flag} did not replace the output")


@case()
def output_that_is_the_input_is_refused(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "a.txt"), b"precious")
    names = ["a.txt", os.path.join(".", "a.txt")]
    if tool.native:
        os.symlink("a.txt", os.path.join(folder, "link"))
        names.append("link")
    for name in names:
        for force in [[], ["-f"]]:
            result = tool.run(["encode"] + force + ["--password-file", "pw", "-o", name, "a.txt"], folder)
            try:
                expect(result, EXIT_NAME, "is the input itself")
            except Failure as e:
                raise Failure(f"-o {name} {force}: {e}")
            check(read(os.path.join(folder, "a.txt")) == b"precious", f"-o {name}: the input changed")


@case()
def input_errors(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "empty.txt"), b"")
    os.mkdir(os.path.join(folder, "adir"))
    cases = [
        ("missing.txt", "cannot open 'missing.txt': "),
        ("empty.txt", "'empty.txt' is empty"),
        ("adir", "cannot open 'adir': "),
    ]
    for name, message in cases:
        result = tool.run(["encode", "--password-file", "pw", name], folder)
        try:
            expect(result, EXIT_INPUT, message)
        except Failure as e:
            raise Failure(f"{name}: {e}")
        check(not any(n.endswith("_code") or n.startswith(".veltrax") for n in listing(folder)),
              f"{name}: files left {listing(folder)}")
    if tool.native:
        rc, _, err = tool.run(["encode", "--password-file", "pw", "missing.txt"], folder)
        check(err == "veltrax: cannot open 'missing.txt': No such file or directory\n",
              f"the message for a missing input reads {err!r}")


@case(native_only=True)
def output_folder_that_cannot_be_written(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "in"), rng.randbytes(5000))
    write(os.path.join(folder, "afile"), b"a regular file")
    # The tests run as root, for whom permissions do not stop a write: a path under a
    # regular file or a missing folder cannot be created by anyone.
    for target, message in [(os.path.join("afile", "out"), "cannot create 'afile/out'"),
                            (os.path.join("nodir", "out"), "cannot create 'nodir/out'")]:
        expect(tool.run(["encode", "--password-file", "pw", "-o", target, "in"], folder), EXIT_OUTPUT,
               message)
    check(listing(folder) == ["afile", "in", "pw"], f"files left: {listing(folder)}")
    check(read(os.path.join(folder, "afile")) == b"a regular file", "the regular file changed")

    # A folder in the way of the output is not replaced, even with -f.
    os.mkdir(os.path.join(folder, "taken"))
    write(os.path.join(folder, "taken", "inside"), b"kept")
    expect(tool.run(["encode", "-f", "--password-file", "pw", "-o", "taken", "in"], folder),
           EXIT_OUTPUT, "'taken'")
    check(listing(os.path.join(folder, "taken")) == ["inside"], "the folder in the way changed")
    check(listing(folder) == ["afile", "in", "pw", "taken"], f"files left: {listing(folder)}")


@case(native_only=True)
def read_only_folder_keeps_the_existing_output(tool, folder, rng):
    """Root writes anywhere, so the folder is made read-only by a bind mount in a mount
    namespace of the tool's own, which ends with it."""
    if not shutil.which("unshare"):
        raise Skip("no unshare(1) to make a private read-only mount")
    locked = os.path.join(folder, "locked")
    os.mkdir(locked)
    write(os.path.join(locked, "out"), b"existing output")
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "in"), rng.randbytes(3000))
    mount = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0"'
    probe = subprocess.run(["unshare", "-m", "sh", "-c", mount, locked], capture_output=True)
    if probe.returncode != 0:
        raise Skip(f"a read-only bind mount is not allowed here: {probe.stderr.decode().strip()}")
    command = ["unshare", "-m", "sh", "-c", mount + ' && shift && exec "$@"', locked, "--"]
    done = subprocess.run(command + tool.command(["encode", "-f", "--password-file", "pw", "-o",
                                                  "locked/out", "in"]),
                          cwd=folder, capture_output=True, timeout=60)
    err = done.stderr.decode()
    check(done.returncode == EXIT_OUTPUT, f"exit code {done.returncode}, stderr {err!r}")
    check("cannot create 'locked/out': Read-only file system" in err, f"message {err!r}")
    check(read(os.path.join(locked, "out")) == b"existing output", "the existing output changed")
    check(listing(locked) == ["out"], f"files left: {listing(locked)}")


@case(native_only=True)
def failed_write_keeps_the_existing_output(tool, folder, rng):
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
    check(read(os.path.join(folder, "out")) == b"existing output", "the existing output changed")
    check(listing(folder) == ["in", "out", "pw"], f"files left: {listing(folder)}")


@case(native_only=True)
def interrupt_while_coding_leaves_nothing(tool, folder, rng):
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
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/io") as io:
                if int(io.read().split("rchar: ")[1].split()[0]) > 4 * CHUNK:
                    break
        except (OSError, IndexError):
            pass
        time.sleep(0.001)
    process.send_signal(signal.SIGINT)
    err = process.communicate(timeout=60)[1].decode()
    check(process.returncode == EXIT_INTERRUPTED, f"exit code {process.returncode}; {err!r}")
    check("interrupted" in err, f"message {err!r}")
    check(read(os.path.join(folder, "out")) == b"existing output", "the existing output changed")
    check(listing(folder) == ["in", "out", "pw"], f"files left: {listing(folder)}")


@case(native_only=True)
def terminal_prompt_with_echo_off(tool, folder, rng):
    data = rng.randbytes(2000)
    write(os.path.join(folder, "f"), data)

    run = TerminalRun(tool, ["encode", "f"], folder)
    at = run.wait_for(b"Password: ")
    check(not run.echo_on(), "echo is on while the password is asked")
    run.send(b"tty-secret\n")
    at = run.wait_for(b"Password again: ", at)
    check(not run.echo_on(), "echo is on while the password is asked again")
    run.send(b"tty-secret\n")
    rc = run.finish()
    check(rc == 0, f"encoding with a typed password: exit code {rc}; terminal: {run.text()!r}")
    check(b"tty-secret" not in run.output, f"the password was shown: {run.text()!r}")
    check(run.echo_after, "echo is still off after the program ended")
    coded = read(os.path.join(folder, "f_code"))
    check(coded == tool.code_buffer("encode", data, b"tty-secret", folder),
          "not coded with the typed password")

    # Decoding asks once.
    os.remove(os.path.join(folder, "f"))
    run = TerminalRun(tool, ["decode", "f_code"], folder)
    run.wait_for(b"Password: ")
    run.send(b"tty-secret\r\n")
    rc = run.finish()
    check(rc == 0 and run.output.count(b"Password") == 1,
          f"decoding: exit code {rc}; terminal: {run.text()!r}")
    check(read(os.path.join(folder, "f")) == data, "decoding with the typed password differs")


@case(native_only=True)
def terminal_prompt_refusals(tool, folder, rng):
    write(os.path.join(folder, "f"), b"data for the terminal")
    answers = [
        ("two entries differ", [b"first\n", b"second\n"], EXIT_PASSWORD_REFUSED, "differ"),
        ("empty", [b"\n"], EXIT_PASSWORD_REFUSED, "empty"),
        ("too long", [b"z" * 300 + b"\n"], EXIT_PASSWORD_REFUSED, "longer than 255 bytes"),
    ]
    for name, lines, code, message in answers:
        run = TerminalRun(tool, ["encode", "f"], folder)
        at = 0
        for line in lines:
            at = run.wait_for(b"Password", at)
            run.send(line)
        rc = run.finish()
        check(rc == code and message in run.text(),
              f"{name}: exit code {rc}, terminal {run.text()!r}")
        check(run.echo_after, f"{name}: echo is still off afterwards")
        check(listing(folder) == ["f"], f"{name}: files left {listing(folder)}")

    # A missing input is told before anyone types a password.
    run = TerminalRun(tool, ["encode", "missing"], folder)
    rc = run.finish()
    check(rc == EXIT_INPUT and b"Password" not in run.output,
          f"missing input: exit code {rc}, terminal {run.text()!r}")


@case(native_only=True)
def interrupted_prompt_turns_echo_back_on(tool, folder, rng):
    write(os.path.join(folder, "f"), b"data")
    run = TerminalRun(tool, ["encode", "f"], folder)
    run.wait_for(b"Password: ")
    check(not run.echo_on(), "echo is on while the password is asked")
    run.send(b"\x03")  # Ctrl+C
    rc = run.finish()
    check(rc == -signal.SIGINT, f"exit code {rc} after Ctrl+C; terminal {run.text()!r}")
    check(run.echo_after, "echo stayed off after Ctrl+C")
    check(listing(folder) == ["f"], f"files left: {listing(folder)}")


@case(native_only=True)
def progress_line_on_a_terminal(tool, folder, rng):
    write(os.path.join(folder, "pw"), b"pw\n")
    write(os.path.join(folder, "big"), rng.randbytes(6 * MIB))
    write(os.path.join(folder, "small"), rng.randbytes(100 * 1024))

    def on_terminal(arguments):
        run = TerminalRun(tool, arguments, folder)
        rc = run.finish()
        check(rc == 0, f"{arguments}: exit code {rc}, terminal {run.text()!r}")
        return run.text()

    shown = on_terminal(["encode", "--password-file", "pw", "big"])
    check("encoding 100%" in shown and "MB/s" in shown and shown.endswith("\n"),
          f"no finished progress line: {shown!r}")
    shown = on_terminal(["decode", "-f", "--password-file", "pw", "-o", "big", "big_code"])
    check("decoding 100%" in shown, f"no progress line when decoding: {shown!r}")
    for arguments in [["encode", "-q", "-f", "--password-file", "pw", "big"],
                      ["encode", "--quiet", "-f", "--password-file", "pw", "big"],
                      ["encode", "--password-file", "pw", "small"]]:
        shown = on_terminal(arguments)
        check(shown == "", f"{arguments} showed {shown!r}")
    # Not on a terminal: nothing at all (success is silent), checked through pipes.
    expect(tool.run(["encode", "-f", "--password-file", "pw", "big"], folder), 0)


# ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the veltrax program")
    parser.add_argument("--reference", help="the code_buffer_reference helper (native runs)")
    parser.add_argument("--emulator", help="runs the Windows program (wine)")
    parser.add_argument("--seed", type=int, help="repeats a run's random data")
    parser.add_argument("-k", dest="only", help="runs the cases whose name holds this text")
    args = parser.parse_args()
    if not args.emulator and not args.reference:
        parser.error("a native run needs --reference")
    tool = Tool(args)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed} (give --seed {seed} to repeat)")

    passed = failed = skipped = 0
    for number, item in enumerate(CASES):
        if args.only and args.only not in item.name:
            continue
        if item.native_only and not tool.native:
            continue
        folder = tempfile.mkdtemp(prefix="veltrax-cli-")
        rng = random.Random(f"{seed}:{item.name}")
        started = time.monotonic()
        try:
            item.function(tool, folder, rng)
            passed += 1
            print(f"ok    {item.name} ({time.monotonic() - started:.1f} s)")
        except Skip as e:
            skipped += 1
            print(f"skip  {item.name}: {e}")
        except Failure as e:
            failed += 1
            print(f"FAIL  {item.name}: {e}")
        except Exception:
            failed += 1
            print(f"FAIL  {item.name}: {traceback.format_exc()}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        sys.stdout.flush()
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
