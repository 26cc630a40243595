"""`check` and the refusal after decoding: real sample files, coded with one password,
checked and decoded with the right one and with wrong ones. The file-type registry gives
the verdict in every build, so these run natively and as veltrax.exe under Wine with the
same answers; natively libmagic words the description of a verdict of "right"."""
import os
import shutil
import subprocess

import pytest

from cli_support import (EXIT_INPUT, EXIT_SUSPICIOUS, NATIVE, expect, folder, listing, read,
                         rng, tool, write)
from samples import make_samples, pdf_document, typed_corpus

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
        assert line.startswith(f"{name}_code: right: "), line
        assert samples[name][0 if NATIVE else 1] in line, f"{name}: {line!r}"
    assert listing(folder) == sorted(names + ["right", "wrong"]), "check wrote something"


def test_check_with_a_wrong_password_says_so_in_words(tool, folder, coded):
    """No libmagic guess from the bytes of a wrong password: what the name promised and
    that the password is probably wrong."""
    copy_coded(coded, folder)
    names = [name + "_code" for name in sorted(coded[1])]
    rc, out, err = tool.run(["check", "--password-file", "wrong"] + names, folder)
    assert rc == EXIT_SUSPICIOUS, f"exit code {rc}, stderr {err!r}"
    promises = {".pdf": "a PDF", ".png": "a PNG", ".zip": "a zip", ".txt": "a text",
                ".docx": "an Office (docx, xlsx, pptx)"}
    for line, name in zip(out.splitlines(), sorted(coded[1])):
        promise = promises[os.path.splitext(name)[1]]
        assert line == f"{name}_code: wrong: does not decode to {promise}: the password is " \
                       "probably wrong", line


def test_check_exit_code_follows_the_worst_input(tool, folder, coded):
    """One input that decodes to something other than its name promises is enough for
    9; a missing one is reported and the others are still checked."""
    copy_coded(coded, folder, ["report.pdf"])
    write(os.path.join(folder, "noise.pdf_code"), bytes(range(256)) * 64)
    rc, out, err = tool.run(["check", "--password-file", "right", "report.pdf_code",
                             "noise.pdf_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "report.pdf_code: right: PDF document" in out, (rc, out, err)
    assert "noise.pdf_code: wrong: does not decode to a PDF" in out, out
    rc, out, err = tool.run(["check", "--password-file", "right", "missing_code",
                             "report.pdf_code"], folder)
    assert rc == EXIT_INPUT and "cannot open 'missing_code'" in err, (rc, err)
    assert "report.pdf_code: right: PDF document" in out
    # Standard input, and a folder with -r (only names ending in _code are taken).
    with open(os.path.join(folder, "report.pdf_code"), "rb") as stdin:
        rc, out, err = tool.run(["check", "--password-env", "PW", "-"], folder, stdin=stdin,
                                env={"PW": RIGHT.decode()})
    assert (rc, out.startswith("-: right: PDF document")) == (0, True), (rc, out, err)
    os.mkdir(os.path.join(folder, "tree"))
    shutil.copy(os.path.join(folder, "report.pdf_code"), os.path.join(folder, "tree"))
    write(os.path.join(folder, "tree", "plain.txt"), b"not coded")
    rc, out, err = tool.run(["check", "-r", "--password-file", "right", "tree"], folder)
    assert rc == 0 and out.replace("\\", "/").startswith("tree/report.pdf_code: right: PDF") and \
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
    # A name that promises no type holds the data to being text or a known type; a PDF
    # shifted by a password one character off is neither, nor random: cannot tell.
    pytest.param(["-o", "report"], "report", 0, id="no extension"),
    pytest.param(["-o", "report.dat"], "report.dat", 0, id="a format without structure"),
    pytest.param(["-o", "report.xyz"], "report.xyz", 0, id="an unknown extension"),
    pytest.param(["-o", "notes.md"], "notes.md", EXIT_SUSPICIOUS, id="a text format"),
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
        assert line.startswith("right: "), f"{name}: {line}"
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
            verdicts = [line.split(": ")[1] for line in lines.splitlines()]
            results.append((decoded, checked, written, verdicts))
        assert results[0] == results[1], f"password {password!r}: native, exe: {results}"
    # Among them, the cases that matter: all passed with the right password, none of the
    # typed ones with a wrong one, and the blob is what check cannot tell.
    assert len(listing(os.path.join(folder, "native0"))) == len(names)
    assert listing(os.path.join(folder, "native1")) == ["blob.bin", "short.txt"]


# Files of every script and form that a right password must never be refused on, and
# their names: text in scripts without spaces, tables, hashes, base64 on one line, UTF-16
# without a byte-order mark, plain text under a binary type's name.
def right_password_files(rng):
    hashes = "".join(rng.randbytes(64).hex() + "\n" for _ in range(40))
    numbers = "".join(",".join(f"{rng.uniform(-99, 99):.3f}" for _ in range(31)) + "\n"
                      for _ in range(60))
    chinese = "人人生而自由，在尊严和权利上一律平等。他们赋有理性和良心，并应以兄弟关系的精神相对待。\n" * 20
    return {
        "declaration.txt": chinese.encode(),
        "note.md": ("すべての人間は、生まれながらにして自由であり、かつ、尊厳と権利とについて平等である。\n"
                    * 20).encode(),
        "thai.txt": ("มนุษย์ทั้งหลายเกิดมามีอิสระและเสมอภาคกันในเกียรติศักดิ์และสิทธิ\n" * 20).encode(),
        "measures.csv": numbers.encode(),
        "sums.txt": hashes.encode(),
        "blob.txt": __import__("base64").b64encode(rng.randbytes(3000)),
        "wide.txt": ("Каждый человек имеет право на образование.\r\n" * 30).encode("utf-16-le"),
        "plain.doc": ("The minutes of the meeting, as agreed.\n" * 30).encode(),
        "config.yaml": "".join(f"key{i}: value {i}\n" for i in range(60)).encode(),
    }


def test_the_right_password_is_never_refused_on_text_of_any_kind(tool, folder, rng):
    files = right_password_files(rng)
    for name, data in files.items():
        write(os.path.join(folder, name), data)
    write(os.path.join(folder, "pw"), RIGHT + b"\n")
    names = sorted(files)
    expect(tool.run(["encode", "--rm", "--password-file", "pw"] + names, folder), 0)
    coded = [name + "_code" for name in names]
    rc, out, err = tool.run(["check", "--password-file", "pw"] + coded, folder)
    assert (rc, err) == (0, ""), out + err
    assert all(": right: " in line for line in out.splitlines()), out
    expect(tool.run(["decode", "--password-file", "pw"] + coded, folder), 0)
    for name, data in files.items():
        assert read(os.path.join(folder, name)) == data, name


def test_every_name_gets_a_judge(tool, folder, rng):
    """Text formats, binary types beyond the common ones, and names the registry does
    not know: a wrong password is refused for each, a right one passes them all."""
    import io
    import py_compile
    import sqlite3
    import tarfile
    import wave
    text = "".join(f"line {i}: the figures of the quarter were sent on time\n" for i in range(80))
    files = {name: text.encode() for name in
             ["notes.md", "data.json", "run.py", "build.sh", "query.sql", "page.svg",
              "settings.ini", "app.log", "main.c", "style.css", "tool.pl", "notes.unknown",
              "README"]}
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        info = tarfile.TarInfo("notes.md")
        info.size = len(text)
        archive.addfile(info, io.BytesIO(text.encode()))
    files["files.tar"] = tar.getvalue()
    sound = io.BytesIO()
    with wave.open(sound, "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(8000)
        w.writeframes(bytes(rng.randrange(256) for _ in range(4000)))
    files["tone.wav"] = sound.getvalue()
    database = os.path.join(folder, "made.sqlite")
    with sqlite3.connect(database) as connection:
        connection.execute("create table t (a, b)")
        connection.executemany("insert into t values (?, ?)", [(i, str(i)) for i in range(200)])
    connection.close()
    files["figures.sqlite"] = read(database)
    os.remove(database)
    write(os.path.join(folder, "module.py"), "".join(f"x{i} = 'the figures of line {i}'\n"
                                                     for i in range(80)).encode())
    files["module.pyc"] = read(py_compile.compile(os.path.join(folder, "module.py"),
                                                  cfile=os.path.join(folder, "made.pyc"),
                                                  doraise=True))
    for name in ["module.py", "made.pyc"]:
        os.remove(os.path.join(folder, name))
    for name, data in files.items():
        write(os.path.join(folder, name), data)
    names = sorted(files)
    write(os.path.join(folder, "pw"), RIGHT + b"\n")
    expect(tool.run(["encode", "--rm", "--password-file", "pw"] + names, folder), 0)
    coded = [name + "_code" for name in names]
    # An unknown extension is held to being text or a type: random bytes are wrong
    # there. A password one character off gives bytes that may be neither random nor
    # text, which check cannot tell, and a name without an extension may hold any bytes;
    # but neither is ever called right.
    promising_nothing = {"README_code", "notes.unknown_code"}
    for password in [WRONG, b"Kvartal-2027", b"x7#kP", b"0d1f5ea2"]:
        write(os.path.join(folder, "pw"), password + b"\n")
        rc, out, err = tool.run(["check", "--password-file", "pw"] + coded, folder)
        assert rc == EXIT_SUSPICIOUS, err
        lines = dict(line.split(": ", 1) for line in out.splitlines())
        random = password in (b"x7#kP", b"0d1f5ea2")
        missed = sorted(n for n, line in lines.items() if not line.startswith("wrong: ") and
                        (n not in promising_nothing or line.startswith("right: ") or
                         (random and n == "notes.unknown_code")))
        assert missed == [], out
    write(os.path.join(folder, "pw"), RIGHT + b"\n")
    rc, out, err = tool.run(["check", "--password-file", "pw"] + coded, folder)
    assert (rc, err) == (0, ""), out + err


def test_check_on_a_file_that_is_not_coded_says_so(tool, folder):
    write(os.path.join(folder, "report.pdf"), pdf_document())
    write(os.path.join(folder, "pw"), RIGHT + b"\n")
    rc, out, err = tool.run(["check", "--password-file", "pw", "report.pdf"], folder)
    assert rc == EXIT_SUSPICIOUS, out + err
    assert out.startswith("report.pdf: wrong: does not decode to a PDF: the password is probably "
                          "wrong; the input itself is not coded: it is PDF document"), out


def test_a_password_in_another_charset_is_named_never_used(tool, folder):
    """A file coded with the Windows-1251 bytes of a Russian password, checked and decoded
    with the same word in UTF-8: refused, with the option that would decode it named.
    Nothing is written with the guessed charset."""
    text = "".join(f"строка {i}: отчёт за квартал отправлен вовремя\n" for i in range(60))
    write(os.path.join(folder, "отчёт.txt"), text.encode())
    write(os.path.join(folder, "pw"), "солнышко".encode("cp1251") + b"\n")
    expect(tool.run(["encode", "--rm", "--password-file", "pw", "отчёт.txt"], folder), 0)
    write(os.path.join(folder, "pw"), "солнышко".encode() + b"\n")
    rc, out, err = tool.run(["check", "--password-file", "pw", "отчёт.txt_code"], folder)
    assert rc == EXIT_SUSPICIOUS, out + err
    assert out.rstrip().endswith("; the same password in CP1251 passes: give --password-charset "
                                 "CP1251"), out
    rc, out, err = tool.run(["decode", "--password-file", "pw", "отчёт.txt_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "give --password-charset CP1251" in err, err
    assert not os.path.exists(os.path.join(folder, "отчёт.txt"))
    # An ASCII password has the same bytes everywhere: no hint.
    write(os.path.join(folder, "pw"), b"sunshine\n")
    rc, out, err = tool.run(["check", "--password-file", "pw", "отчёт.txt_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "--password-charset" not in out, out
