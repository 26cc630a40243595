"""veltrax.exe under Wine codes exactly the bytes of the native tool: named files (of
sizes up to past the chunk seam, three in one run, with a short ASCII password and a
long Windows-1251 one) and pipes, standard input to standard output, both directions.
Few program starts on purpose: the 32-bit build runs it by emulation, where each start
costs about half a minute. VELTRAX_NATIVE_TOOL names the native build's tool."""
import os
import signal
import subprocess

import pytest

from cli_support import CHUNK, NATIVE, folder, read, rng, tool, write

NATIVE_TOOL = os.environ.get("VELTRAX_NATIVE_TOOL")
pytestmark = pytest.mark.skipif(NATIVE or not NATIVE_TOOL or not os.path.exists(NATIVE_TOOL),
                                reason="needs veltrax.exe and the native build's tool")

PASSWORDS = [b"zz", b"\xcf\xe0\xf0\xee\xeb\xfc of forty-odd bytes, 0123456789!"]


def native(arguments, cwd, stdin=b""):
    done = subprocess.run([os.path.abspath(NATIVE_TOOL)] + arguments, cwd=cwd, input=stdin,
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_named_files_are_coded_as_the_native_tool_codes_them(tool, folder, rng):
    sizes = [1, 4093, CHUNK + 17]
    names = []
    for p, password in enumerate(PASSWORDS):
        write(os.path.join(folder, f"pw{p}"), password + b"\n")
    for s, size in enumerate(sizes):
        names.append(f"f{s}.bin")
        write(os.path.join(folder, names[-1]), rng.randbytes(size))
    os.makedirs(os.path.join(folder, "native"))
    for p in range(len(PASSWORDS)):
        out = f"out{p}"
        # -f: a start that the emulator's own crash ends (run once more by the Tool) may
        # have written some of the outputs already.
        result = tool.run(["encode", "-q", "-f", "--password-file", f"pw{p}", "--output-dir",
                           out] + names, folder)
        assert result[0] == 0, result[2]
        native(["encode", "-q", "--password-file", f"pw{p}", "--output-dir",
                os.path.join("native", out)] + names, folder)
        for name in names:
            ours = read(os.path.join(folder, out, name + "_code"))
            theirs = read(os.path.join(folder, "native", out, name + "_code"))
            assert ours == theirs, f"{name} with password {p}: the bytes differ"


def through_pipes(command, cwd, data):
    """Runs command with data on a pipe as standard input and standard output a pipe."""
    done = subprocess.run(command, cwd=cwd, input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    if done.returncode == -signal.SIGSEGV:  # the emulator's own rare crash, as in cli_support
        print(f"the emulator crashed running {command} (signal 11): running it once more")
        done = subprocess.run(command, cwd=cwd, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_pipes_code_as_the_native_tool_does(tool, folder, rng):
    write(os.path.join(folder, "pw"), PASSWORDS[1] + b"\n")
    plain = rng.randbytes(CHUNK + 4099)
    encode = ["encode", "--password-file", "pw", "-", "-o", "-"]
    coded = native(encode, folder, stdin=plain)
    assert through_pipes(tool.command(encode), folder, plain) == coded, \
        "encoding through pipes differs from the native bytes"
    decode = ["decode", "--no-check", "--password-file", "pw", "-", "-o", "-"]
    assert through_pipes(tool.command(decode), folder, coded) == plain, \
        "decoding through pipes does not give the plain bytes back"
