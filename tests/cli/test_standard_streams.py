"""Standard input, output and error that are closed when veltrax starts (on Windows: whose
handles are missing or name nothing) are opened onto the null device first, so that no file
the program opens takes their place: messages to them go nowhere, and the run is as ever;
only standard output named as the output is refused when it was missing (exit 4), as no
byte written there would reach anyone.

Natively the descriptors are closed before the program starts; under Wine, windows_events.exe
(VELTRAX_EVENTS) starts veltrax.exe with such handles. CTest sets VELTRAX_TOOL and, for Wine,
VELTRAX_EMULATOR and VELTRAX_EVENTS."""

import os
import subprocess

import pytest

from cli_support import CHUNK, EMULATOR, NATIVE, read, rng, write

TOOL = os.path.abspath(os.environ.get("VELTRAX_TOOL", "veltrax"))
EVENTS = os.environ.get("VELTRAX_EVENTS")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def closing(descriptors):
    def close():
        for fd in descriptors:
            os.close(fd)
    return close


def run_without_streams(how, arguments, folder):
    """Runs veltrax with standard input, output and error missing; its exit code."""
    if NATIVE:
        return subprocess.run([TOOL] + arguments, cwd=folder, preexec_fn=closing((0, 1, 2)),
                              timeout=300).returncode
    if not EVENTS:
        pytest.skip("VELTRAX_EVENTS names no windows_events.exe")
    return subprocess.run([EMULATOR, EVENTS, "no-std-handles", how, "--", windows_path(TOOL)] +
                          arguments, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=300).returncode


def listing(folder):
    return sorted(n for n in os.listdir(folder) if n != "pw")


@pytest.mark.parametrize("how", ["closed"] if NATIVE else ["invalid", "null", "stale"])
def test_missing_standard_streams_are_the_null_device(tmp_path, rng, how):
    folder = str(tmp_path)
    data = rng.randbytes(3 * CHUNK + 11)
    write(os.path.join(folder, "in"), data)
    write(os.path.join(folder, "pw"), b"pw\n")
    # Standard output as the output: refused where it was missing, as nothing written
    # there would reach anyone.
    assert run_without_streams(how, ["encode", "--password-file", "pw", "-o", "-", "in"],
                               folder) == 4
    assert listing(folder) == ["in"]
    # Named outputs, with -v lines for standard error, and a failure to tell there.
    assert run_without_streams(how, ["encode", "-v", "--password-file", "pw", "in", "missing"],
                               folder) == 3
    assert listing(folder) == ["in", "in_code"]
    os.remove(os.path.join(folder, "in"))
    command = ([EMULATOR] if EMULATOR else []) + [TOOL, "decode", "--password-file", "pw",
                                                   "in_code"]
    done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert read(os.path.join(folder, "in")) == data
