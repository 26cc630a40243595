"""`check` and the warning after decoding: real sample files, coded with one password,
checked and decoded with the right one and with wrong ones. The tool's own signature
table and text judge give the verdict in every build, so these run natively and as
veltrax.exe under Wine with the same answers; natively libmagic words the description."""
import os
import shutil
import subprocess

import pytest

from cli_support import (EXIT_INPUT, EXIT_SUSPICIOUS, NATIVE, expect, folder, listing, read,
                         rng, tool, write)
from samples import make_samples, typed_corpus

RIGHT, WRONG = b"Kvartal-2026", b"kvartal-2026"


@pytest.fixture(scope="module")
def coded(tool, tmp_path_factory):
    """The samples and their coded copies (NAME_code), made once for the module."""
    where = str(tmp_path_factory.mktemp("samples"))
    samples = make_samples(where)
    write(os.path.join(where, "right"), RIGHT + b"\n")
    write(os.path.join(where, "wrong"), WRONG + b"\n")
    expect(tool.run(["encode", "--password-file", "right"] + sorted(samples), where), 0)
    return where, samples


def copy_coded(coded, folder, names=None):
    where, samples = coded
    for name in names or samples:
        shutil.copy(os.path.join(where, name + "_code"), folder)
    for password in ["right", "wrong"]:
        shutil.copy(os.path.join(where, password), folder)


def test_check_names_what_the_right_password_decodes(tool, folder, coded):
    copy_coded(coded, folder)
    samples = coded[1]
    names = [name + "_code" for name in sorted(samples)]
    rc, out, err = tool.run(["check", "--password-file", "right"] + names, folder)
    assert (rc, err) == (0, ""), f"exit code {rc}, stderr {err!r}"
    lines = out.splitlines()
    assert len(lines) == len(names), out
    for line, name in zip(lines, sorted(samples)):
        assert line.startswith(f"{name}_code: "), line
        assert samples[name][0 if NATIVE else 1] in line, f"{name}: {line!r}"
    assert listing(folder) == sorted(names + ["right", "wrong"]), "check wrote something"


def test_check_with_a_wrong_password_says_data(tool, folder, coded):
    copy_coded(coded, folder)
    names = [name + "_code" for name in sorted(coded[1])]
    rc, out, err = tool.run(["check", "--password-file", "wrong"] + names, folder)
    assert rc == EXIT_SUSPICIOUS, f"exit code {rc}, stderr {err!r}"
    assert [line.split(": ", 1)[1] for line in out.splitlines()] == ["data"] * len(names), out


def test_check_exit_code_follows_the_worst_input(tool, folder, coded):
    """One input that decodes to something other than its name promises is enough for
    9; a missing one is reported and the others are still checked."""
    copy_coded(coded, folder, ["report.pdf"])
    write(os.path.join(folder, "noise.pdf_code"), bytes(range(256)) * 64)
    rc, out, err = tool.run(["check", "--password-file", "right", "report.pdf_code",
                             "noise.pdf_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "report.pdf_code: PDF document" in out, (rc, out, err)
    rc, out, err = tool.run(["check", "--password-file", "right", "missing_code",
                             "report.pdf_code"], folder)
    assert rc == EXIT_INPUT and "cannot open 'missing_code'" in err, (rc, err)
    assert "report.pdf_code: PDF document" in out
    # Standard input, and a folder with -r (only names ending in _code are taken).
    with open(os.path.join(folder, "report.pdf_code"), "rb") as stdin:
        rc, out, err = tool.run(["check", "--password-env", "PW", "-"], folder, stdin=stdin,
                                env={"PW": RIGHT.decode()})
    assert (rc, out.startswith("-: PDF document")) == (0, True), (rc, out, err)
    os.mkdir(os.path.join(folder, "tree"))
    shutil.copy(os.path.join(folder, "report.pdf_code"), os.path.join(folder, "tree"))
    write(os.path.join(folder, "tree", "plain.txt"), b"not coded")
    rc, out, err = tool.run(["check", "-r", "--password-file", "right", "tree"], folder)
    assert rc == 0 and out.replace("\\", "/").startswith("tree/report.pdf_code: PDF") and \
        out.count("\n") == 1, (rc, out, err)


@pytest.mark.parametrize("password", ["right", "wrong"])
def test_decoding_warns_when_the_output_does_not_look_like_its_name(tool, folder, coded,
                                                                    password):
    copy_coded(coded, folder)
    samples = coded[1]
    for name in sorted(samples):
        rc, out, err = tool.run(["decode", "--password-file", password, name + "_code"], folder)
        if password == "right":
            assert (rc, err) == (0, ""), f"{name}: exit code {rc}, stderr {err!r}"
            assert read(os.path.join(folder, name)) == read(os.path.join(coded[0], name))
        else:
            # Refused before the output is made: nothing is written.
            err = err.replace("\r\n", "\n")
            assert not os.path.exists(os.path.join(folder, name)), f"{name}: written"
            assert rc == EXIT_SUSPICIOUS, f"{name}: exit code {rc}, stderr {err!r}"
            assert err.startswith(f"veltrax: '{name}' does not look like a") and \
                err.endswith(" file, so it was not written; is the password right? "
                             "(--no-check writes it anyway)\n"), err


@pytest.mark.parametrize("options,output,code", [
    pytest.param(["--no-check"], "report.pdf", 0, id="--no-check"),
    pytest.param(["-o", "report"], "report", 0, id="no extension"),
    pytest.param(["-o", "report.dat"], "report.dat", 0, id="an extension not in the list"),
    pytest.param(["-o", "REPORT.PDF"], "REPORT.PDF", EXIT_SUSPICIOUS, id="upper case"),
    pytest.param(["-o", "page.html"], "page.html", EXIT_SUSPICIOUS, id="text expected"),
    pytest.param(["-o", "-"], None, EXIT_SUSPICIOUS, id="standard output, named by the input"),
])
def test_warning_follows_the_output_name(tool, folder, coded, options, output, code):
    copy_coded(coded, folder, ["report.pdf"])
    result = tool.run(["decode", "--password-file", "wrong"] + options + ["report.pdf_code"],
                      folder)
    assert result[0] == code, result[2]
    if output:
        # Written when no warning stops it; refused with nothing written otherwise.
        written = os.path.exists(os.path.join(folder, output))
        assert written == (code == 0), result[2]


def test_the_same_verdicts_in_every_build(tool, folder):
    """Typed files of every kind: the right password passes them all, a password one
    character off refuses them all, natively and in veltrax.exe alike (the verdict is the
    tool's own table in both)."""
    names = typed_corpus(folder)
    write(os.path.join(folder, "right"), RIGHT + b"\n")
    write(os.path.join(folder, "wrong"), WRONG + b"\n")
    expect(tool.run(["encode", "--rm", "--password-file", "right"] + names, folder), 0)
    coded = [name + "_code" for name in names]
    rc, out, err = tool.run(["check", "--password-file", "right"] + coded, folder)
    assert (rc, err) == (0, ""), out + err
    lines = dict(line.split(": ", 1) for line in out.splitlines())
    assert sorted(lines) == coded, out
    for name, line in lines.items():
        assert line != "data" and "cannot tell" not in line, f"{name}: {line}"
    rc, out, err = tool.run(["decode", "--password-file", "wrong", "--output-dir", "out"] + coded,
                            folder)
    assert rc == EXIT_SUSPICIOUS, err
    refused = sorted(line.split("'")[1].replace("\\", "/").split("/")[-1]
                     for line in err.splitlines() if "does not look like" in line)
    assert refused == names, err
    assert not os.path.exists(os.path.join(folder, "out")) or listing(os.path.join(folder, "out")) == []
    expect(tool.run(["decode", "--password-file", "right", "--output-dir", "out"] + coded, folder), 0)
    assert listing(os.path.join(folder, "out")) == names


NATIVE_TOOL = os.environ.get("VELTRAX_NATIVE_TOOL")


@pytest.mark.skipif(NATIVE or not NATIVE_TOOL or not os.path.exists(NATIVE_TOOL),
                    reason="compares veltrax.exe with the native build beside it")
def test_veltrax_exe_gives_the_native_verdicts(tool, folder, rng):
    """Typed files, text too short to judge and a binary of no type, decoded and checked
    with the right password, one a character off and random ones: veltrax.exe refuses
    and passes the very files the native tool does, with the same exit codes."""
    names = typed_corpus(folder) + ["short.txt", "blob.bin"]
    write(os.path.join(folder, "short.txt"), b"ok\n")
    write(os.path.join(folder, "blob.bin"), rng.randbytes(3000))
    native = [os.path.abspath(NATIVE_TOOL)]
    write(os.path.join(folder, "pw"), RIGHT + b"\n")
    done = subprocess.run(native + ["encode", "--rm", "--password-file", "pw"] + names,
                          cwd=folder, capture_output=True)
    assert done.returncode == 0, done.stderr
    coded = [name + "_code" for name in names]
    passwords = [RIGHT, WRONG] + [rng.randbytes(rng.randrange(4, 16)).hex().encode()
                                  for _ in range(3)]

    def native_run(arguments):
        done = subprocess.run(native + arguments, cwd=folder, capture_output=True, text=True)
        return done.returncode, done.stdout

    def exe_run(arguments):
        return tool.run(arguments, folder)[:2]

    for index, password in enumerate(passwords):
        write(os.path.join(folder, "pw"), password + b"\n")
        results = []
        for run, out in [(native_run, f"native{index}"), (exe_run, f"exe{index}")]:
            decoded, _ = run(["decode", "-q", "--password-file", "pw", "--output-dir", out] + coded)
            checked, lines = run(["check", "-q", "--password-file", "pw"] + coded)
            where = os.path.join(folder, out)
            written = listing(where) if os.path.isdir(where) else []
            cannot_tell = [line.endswith("(cannot tell whether the password is right)")
                           for line in lines.splitlines()]
            results.append((decoded, checked, written, cannot_tell))
        assert results[0] == results[1], f"password {password!r}: native, exe: {results}"
    # Among them, the cases that matter: all passed with the right password, none of the
    # typed ones with a wrong one, and the blob is what check cannot tell.
    assert len(listing(os.path.join(folder, "native0"))) == len(names)
    assert listing(os.path.join(folder, "native1")) == ["blob.bin", "short.txt"]
