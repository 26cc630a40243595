"""What users of other coding tools take for granted: the input's dates kept, inputs
removed on request (--rm), outputs gathered in a folder (--output-dir), empty files in
a folder passed over, a wrong password caught before anything is written, and the
tool's own words for a missing input or an unknown option. Natively and as veltrax.exe
under Wine."""
import os
import time

import pytest

from cli_support import (EXIT_INPUT, EXIT_SUSPICIOUS, EXIT_USAGE, TerminalRun,
                         expect, folder, NATIVE, native_only, read, rng, tool, write)

OLD = 1556668800  # 2019-05-01, in seconds


def tree(root):
    """Every file below root, as relative paths with '/', and its bytes."""
    found = {}
    for where, _, files in os.walk(root):
        for name in files:
            path = os.path.join(where, name)
            found[os.path.relpath(path, root).replace(os.sep, "/")] = read(path)
    return found


def make(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path, data)


def code(tool, folder, arguments):
    return tool.run(["--password-file", os.path.join(folder, "pw")] + arguments, folder)


@pytest.fixture
def pw(folder):
    write(os.path.join(folder, "pw"), b"secret\n")
    return folder


def test_a_round_trip_keeps_the_inputs_times(tool, pw, rng):
    data = rng.randbytes(5000)
    write(os.path.join(pw, "report.pdf"), data)
    os.utime(os.path.join(pw, "report.pdf"), (OLD + 7, OLD))
    expect(code(tool, pw, ["encode", "report.pdf"]), 0)
    coded = os.stat(os.path.join(pw, "report.pdf_code"))
    assert int(coded.st_mtime) == OLD
    if NATIVE:  # under Wine the input's access time is already the run's when it is read
        assert int(coded.st_atime) == OLD + 7
    os.remove(os.path.join(pw, "report.pdf"))
    expect(code(tool, pw, ["decode", "--no-check", "report.pdf_code"]), 0)
    assert int(os.stat(os.path.join(pw, "report.pdf")).st_mtime) == OLD
    assert read(os.path.join(pw, "report.pdf")) == data
    # Standard input has no times to give: the output is as new as the run.
    result = tool.run_bytes(["--password-file", "pw", "encode", "-", "-o", "piped_code"], pw,
                            stdin=data)
    assert result[0] == 0, result[2]
    assert os.stat(os.path.join(pw, "piped_code")).st_mtime > OLD + 10 ** 8


def test_recursive_rm_leaves_coded_files_only_and_decoding_restores_the_folder(tool, pw, rng):
    files = {"a.txt": b"hello\n", "sub/b.bin": rng.randbytes(3000), "sub/deeper/c.md": b"# c\n"}
    make(os.path.join(pw, "docs"), files)
    expect(code(tool, pw, ["encode", "-r", "--rm", "docs"]), 0)
    assert sorted(tree(os.path.join(pw, "docs"))) == sorted(n + "_code" for n in files)
    # Decoding removes a coded file only where its decoded start shows the password is
    # right; random bytes cannot show it, so that coded file stays beside its output.
    rc, _, err = code(tool, pw, ["decode", "-r", "--rm", "docs"])
    assert rc == 0, err
    assert "b.bin_code': its decoded start does not show" in err
    left = tree(os.path.join(pw, "docs"))
    assert left.pop("sub/b.bin_code") == read(os.path.join(pw, "docs", "sub", "b.bin_code"))
    for name in [n for n in left if n.endswith("_code")]:  # kinds the check cannot judge yet
        assert name[:-5] in left, name
        del left[name]
    assert left == files


def test_rm_keeps_inputs_that_failed_or_were_refused(tool, pw):
    make(pw, {"a.txt": b"some plain text\n", "b.txt": b"more text\n", "b.txt_code": b"old"})
    result = code(tool, pw, ["encode", "--rm", "a.txt", "b.txt", "nosuch.txt"])
    expect(result, 5, "cannot open 'nosuch.txt'")
    assert not os.path.exists(os.path.join(pw, "a.txt"))
    assert read(os.path.join(pw, "b.txt")) == b"more text\n", "an input whose output failed"
    assert read(os.path.join(pw, "b.txt_code")) == b"old"
    # A wrong password writes nothing, so the coded input stays too.
    write(os.path.join(pw, "bad"), b"wrong\n")
    result = tool.run(["--password-file", "bad", "decode", "--rm", "a.txt_code"], pw)
    expect(result, EXIT_SUSPICIOUS, "--no-check")
    assert os.path.exists(os.path.join(pw, "a.txt_code"))
    assert not os.path.exists(os.path.join(pw, "a.txt"))
    # -o - would leave nothing on disk to stand for the input.
    expect(code(tool, pw, ["encode", "--rm", "b.txt", "-o", "-"]), EXIT_USAGE, "--rm")


def test_rm_keeps_inputs_that_were_skipped(tool, pw):
    """--rm removes what was coded, nothing that was passed over: an empty file met in a
    folder, and a second name of a file already coded under its first (a hard link, the
    same file); the coded file's first name goes."""
    make(pw, {"d/a.txt": b"text\n", "d/empty.txt": b""})
    os.link(os.path.join(pw, "d", "a.txt"), os.path.join(pw, "d", "z.txt"))
    result = code(tool, pw, ["encode", "-r", "--rm", "-v", "d"])
    assert result[0] == 0, result[2]
    assert "skipped" in result[2], result[2]
    assert sorted(os.listdir(os.path.join(pw, "d"))) == ["a.txt_code", "empty.txt", "z.txt"]
    assert read(os.path.join(pw, "d", "z.txt")) == b"text\n"
    # Named one by one, the same.
    make(pw, {"b.txt": b"more\n", "e.txt": b""})
    result = code(tool, pw, ["encode", "--rm", "b.txt", os.path.join(".", "b.txt"), "e.txt"])
    assert result[0] == EXIT_INPUT, result[2]
    assert os.path.exists(os.path.join(pw, "e.txt")), "--rm removed an empty input it refused"
    assert os.path.exists(os.path.join(pw, "b.txt_code"))


def test_output_dir_takes_many_inputs_and_mirrors_folders(tool, pw, rng):
    files = {"x/one.bin": rng.randbytes(100), "x/sub/two.bin": rng.randbytes(200)}
    make(pw, files)
    write(os.path.join(pw, "three.bin"), b"3")
    expect(code(tool, pw, ["encode", "--output-dir", "out", "-r", "x", "three.bin"]), 0)
    assert sorted(tree(os.path.join(pw, "out"))) == ["one.bin_code", "sub/two.bin_code",
                                                      "three.bin_code"]
    expect(code(tool, pw, ["decode", "-r", "out", "--output-dir", "back"]), 0)
    back = tree(os.path.join(pw, "back"))
    assert back == {"one.bin": files["x/one.bin"], "sub/two.bin": files["x/sub/two.bin"],
                    "three.bin": b"3"}
    # The checks come before the password: an existing output is refused with no prompt.
    result = tool.run(["encode", "--output-dir", "out", "three.bin"], pw, stdin=b"")
    expect(result, 5, "'out")
    expect(code(tool, pw, ["encode", "-o", "f", "--output-dir", "out", "three.bin"]), EXIT_USAGE)


def test_empty_files_in_a_folder_are_skipped_but_a_named_one_fails(tool, pw):
    make(pw, {"d/a.txt": b"text\n", "d/empty.txt": b"", "d/sub/also_empty": b""})
    result = code(tool, pw, ["encode", "-r", "-v", "d"])
    assert result[0] == 0, result[2]
    assert "skipped 2 empty files" in result[2], result[2]
    assert "empty.txt': it is empty" in result[2].replace("\\", "/"), result[2]
    assert os.path.exists(os.path.join(pw, "d", "a.txt_code"))
    assert not os.path.exists(os.path.join(pw, "d", "empty.txt_code"))
    expect(code(tool, pw, ["encode", os.path.join("d", "empty.txt")]), EXIT_INPUT, "is empty")
    os.makedirs(os.path.join(pw, "void"))
    result = code(tool, pw, ["encode", "-r", "-v", "void"])
    assert result[0] == 0 and "'void' has no file to code" in result[2], result[2]
    # Without -v the count is still told, and the run succeeds.
    result = code(tool, pw, ["encode", "-r", "-f", "d"])
    assert result[0] == 0 and result[2].rstrip() == "veltrax: skipped 2 empty files", result[2]


def test_a_wrong_password_writes_nothing_and_the_retry_just_works(tool, pw):
    text = b"".join(b"line %d of a plain letter to a friend\n" % i for i in range(200))
    write(os.path.join(pw, "letter.txt"), text)
    expect(code(tool, pw, ["encode", "--rm", "letter.txt"]), 0)
    write(os.path.join(pw, "bad"), b"secreT\n")
    result = tool.run(["--password-file", "bad", "decode", "letter.txt_code"], pw)
    expect(result, EXIT_SUSPICIOUS, "so it was not written")
    assert "--no-check" in result[2]
    assert not os.path.exists(os.path.join(pw, "letter.txt"))
    expect(code(tool, pw, ["decode", "letter.txt_code"]), 0)
    assert read(os.path.join(pw, "letter.txt")) == text


@pytest.mark.parametrize("arguments, code_, words", [
    (["decode", "nosuch"], EXIT_INPUT, "cannot open 'nosuch': "),
    (["encode", "nosuch"], EXIT_INPUT, "cannot open 'nosuch': "),
    (["check", "nosuch"], EXIT_INPUT, "cannot open 'nosuch': "),
    (["encode", "--bogus", "x"], EXIT_USAGE, "no such option: '--bogus'"),
    (["encode", "-f=yes", "x"], EXIT_USAGE, "the option -f takes no value ('-f=yes')"),
    (["encode", "--force=yes", "x"], EXIT_USAGE, "--force takes no value"),
    (["encode", "-rz", "x"], EXIT_USAGE, "no such option: '-z' (in '-rz')"),
])
def test_messages_in_the_tools_own_words(tool, folder, arguments, code_, words):
    result = tool.run(arguments, folder, stdin=b"")
    expect(result, code_, words)
    if code_ == EXIT_USAGE:
        assert "veltrax --help" in result[2], result[2]


def test_dash_V_and_help_are_the_version_and_the_help(tool, folder):
    assert tool.run(["-V"], folder) == tool.run(["--version"], folder)
    rc, out, _ = tool.run(["help"], folder)
    assert rc == 0 and "--output-dir" in out


@native_only
def test_progress_on_standard_input_shows_bytes_rate_and_time(tool, pw):
    """Standard error is a terminal, standard input a pipe that sends its 6 MB slowly
    until the tool has drawn its line while coding (one redraw interval in), then the
    rest at once: the line shows the bytes, the rate and the time spent."""
    fifo = os.path.join(pw, "fifo")
    os.mkfifo(fifo)
    script = f"exec '{tool.path}' --password-file pw encode - -o out < fifo"
    run = TerminalRun(tool, [], pw, command=["/bin/sh", "-c", script])
    total, sent, piece = 6000000, 0, 65536
    with open(fifo, "wb") as pipe:
        deadline = time.monotonic() + 60
        # The pipe holds a piece or so, so the tool is still coding when its first line
        # comes; that line is the state waited for, not a pause of a fixed length.
        while b"MB/s" not in run.output:
            assert time.monotonic() < deadline, f"no progress line within 60 s: {run.output!r}"
            assert sent + piece < total, f"the input ran out before a line: {run.output!r}"
            pipe.write(bytes(piece))
            pipe.flush()
            sent += piece
            run.poll(0.05)
        pipe.write(bytes(total - sent))
    assert run.finish() == 0, run.output
    lines = [line for line in run.output.decode().replace("\r", "\n").split("\n") if line.strip()]
    assert lines[-1].split() == ["encoding", "1/1", "file", "6.0", "MB"] + lines[-1].split()[5:]
    assert "MB/s" in lines[-1] and lines[-1].split()[-1] == "done", lines
    assert any(line.split()[-1].startswith("0:0") for line in lines[:-1]), lines
    assert "%" not in run.output.decode(), run.output


windows_only = pytest.mark.skipif(NATIVE, reason="the Windows build only")


@windows_only
def test_windows_expands_wildcards_itself(tool, pw):
    make(pw, {"a.md": b"a", "b.md": b"b", "c.txt": b"c", "sub/d.md": b"d"})
    expect(code(tool, pw, ["encode", "*.md", "sub/?.md"]), 0)
    assert sorted(n for n in tree(pw) if n.endswith("_code")) == ["a.md_code", "b.md_code",
                                                                   "sub/d.md_code"]
    result = code(tool, pw, ["encode", "*.pdf", "c.txt"])
    expect(result, EXIT_INPUT, "no file matches '*.pdf'")
    assert os.path.exists(os.path.join(pw, "c.txt_code")), "the other inputs go on"


@windows_only
def test_windows_slash_is_a_path_unless_it_names_help(tool, pw):
    write(os.path.join(pw, "x"), b"x")
    expect(code(tool, pw, ["encode", "-o", "C:/nonexistent-folder/y", "x"]), 4,
           "cannot create 'C:/nonexistent-folder/y'")
    result = code(tool, pw, ["encode", "/x"])
    expect(result, EXIT_INPUT, "cannot open '/x'")
    assert tool.run(["/?"], pw) == tool.run(["--help"], pw)
    assert tool.run(["/help"], pw)[0] == 0


@windows_only
def test_windows_help_shows_only_what_the_build_has(tool, folder):
    rc, out, _ = tool.run(["--help"], folder)
    assert rc == 0
    for absent in ["tar ", "SIGTERM", "/dev/stdin"]:
        assert absent not in out, absent
    # check and the warning are there as in every build.
    assert "  check " in out and "veltrax check" in out and "--no-check" in out
    assert "\n  9  the decoded data cannot be what its name says" in out.replace("\r\n", "\n"), out
    assert "--output-dir" in out and "--rm" in out


# Files whose right password must never bring a warning: what users keep under these
# names (text of every kind, .mp4 brands, Office names holding what Office saves).
RIGHT_PASSWORD_SAMPLES = {
    "one.txt": b"x",
    "newline.txt": b"\n",
    "data.txt": b'{"name": "x", "values": [1, 2, 3]}\n',
    "minified.txt": b'{"a":[' + b",".join(b"%d" % i for i in range(200)) + b"]}",
    "mail.txt": b"From: a@example.org\nTo: b@example.org\nSubject: hi\n\nHello there.\n",
    "script.txt": b"#!/bin/sh\nset -e\necho \"hello\"\n",
    "armour.txt": b"-----BEGIN PGP MESSAGE-----\n\n" + b"hQEMA0xyz1234567890ABCDEFabcdef+/" * 2 +
                  b"\n=abcd\n-----END PGP MESSAGE-----\n",
    "page.txt": b"%!PS-Adobe-3.0\n%%Title: page\n%%EndComments\n/Times findfont 12 scalefont\n",
    "utf16.txt": "\ufeffText in UTF-16, little-endian.\r\n".encode("utf-16-le"),
    "russian.txt": "Привет, мир. Это текст в кодировке Windows-1251.\n".encode("cp1251"),
    "dos.txt": "Текст в кодировке CP866 для старых программ.\r\n".encode("cp866"),
    "audio.mp4": b"\0\0\0\x18ftypM4A \0\0\0\0M4A mp42isom\0\0\0\0" + bytes(200),
    "video.mp4": b"\0\0\0\x18ftypM4V \0\0\0\0M4V mp42isom\0\0\0\0" + bytes(200),
    "flash.mp4": b"\0\0\0\x18ftypf4v \0\0\0\0f4v mp42isom\0\0\0\0" + bytes(200),
    "letter.doc": b"{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello.\\par}\n",
    "table.xls": b"<html><body><table><tr><td>1</td></tr></table></body></html>\n",
    "tabs.xls": b"name\tcount\nx\t1\ny\t2\n",
}


def test_the_right_password_never_warns(tool, pw):
    for name, data in RIGHT_PASSWORD_SAMPLES.items():
        write(os.path.join(pw, name), data)
    names = sorted(RIGHT_PASSWORD_SAMPLES)
    expect(code(tool, pw, ["encode", "--rm"] + names), 0)
    rc, out, err = code(tool, pw, ["check"] + [n + "_code" for n in names])
    assert (rc, err) == (0, ""), out + err
    expect(code(tool, pw, ["decode"] + [n + "_code" for n in names]), 0)
    for name, data in RIGHT_PASSWORD_SAMPLES.items():
        assert read(os.path.join(pw, name)) == data, name


def test_check_cannot_tell_data_without_structure(tool, pw, rng):
    """Random bytes under the name of a format without structure (raw data, encrypted
    data) are what such a file holds: check cannot tell, and decoding writes them."""
    write(os.path.join(pw, "blob.bin"), rng.randbytes(4096))
    expect(code(tool, pw, ["encode", "blob.bin"]), 0)
    rc, out, err = code(tool, pw, ["check", "blob.bin_code"])
    assert rc == 0 and out.startswith("blob.bin_code: cannot tell: "), out + err


def test_passwords_one_character_off_are_caught_on_text(tool, pw):
    """A text of 150 KB: every password that differs from the right one in one place."""
    words = b"the quick brown fox jumps over a lazy dog while it rains in the city".split()
    text = b"\n".join(b" ".join(words[(i * 7 + j) % len(words)] for j in range(12))
                      for i in range(2400))
    write(os.path.join(pw, "notes.txt"), text)
    expect(code(tool, pw, ["encode", "notes.txt"]), 0)
    for at in range(len("secret")):
        for letter in "aZ5~":
            wrong = "secret"[:at] + letter + "secret"[at + 1:]
            write(os.path.join(pw, "bad"), wrong.encode() + b"\n")
            rc, out, err = tool.run(["--password-file", "bad", "check", "notes.txt_code"], pw)
            assert rc == EXIT_SUSPICIOUS, f"{wrong}: {out}{err}"


# Outputs that would collide are refused before anything is written, -f or not, in both
# builds; on Windows names that differ only in case are one name.
@pytest.mark.parametrize("files,arguments", [
    ({"a/r.txt": b"A\n", "b/r.txt": b"B\n"},
     ["encode", "-f", "--rm", "--output-dir", "out", "a/r.txt", "b/r.txt"]),
    ({"a": b"the only copy\n", "a_code": b"another file\n"}, ["encode", "-f", "--rm", "a", "a_code"]),
    pytest.param({"a/R.TXT": b"A\n", "b/r.txt": b"B\n"},
                 ["encode", "-f", "--rm", "--output-dir", "out", "a/R.TXT", "b/r.txt"],
                 marks=windows_only, id="case"),
])
def test_colliding_outputs_are_refused_and_lose_nothing(tool, pw, files, arguments):
    make(pw, files)
    rc, _, err = code(tool, pw, arguments)
    assert rc == 5, err
    # Each file is as it was, or (an input that collides with nothing) coded as asked.
    for name, data in files.items():
        where = os.path.join(pw, *name.split("/"))
        assert (os.path.exists(where) and read(where) == data) or \
            os.path.exists(where + "_code"), name
    first = next(iter(files))
    assert read(os.path.join(pw, *first.split("/"))) == files[first]
    assert not os.path.exists(os.path.join(pw, "out"))
