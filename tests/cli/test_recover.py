"""`veltrax recover` end to end: files coded by the reference coder (which shares nothing
with the C++ code) whose password must come back, in text, as hex, into a password file
and through --decode; files where nothing may be reported as found; and the command
line's refusals."""
import os
import random
import stat
import struct
import sys
import zlib

import pytest

from cli_support import (EXIT_EXISTS, EXIT_SUSPICIOUS, EXIT_USAGE, NATIVE, TerminalRun, expect, folder,
                         listing, read, tool, write)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "testdata", "vectors"))
import reference_coder  # noqa: E402

WORDS = ("the of and to in is that it was for on are with they be this from have report meeting "
         "office letter water people number should between important house world school").split()
RUSSIAN_1251 = [w.encode("cp1251") for w in
                "и в не на он что по это как для дело год время работа город страна проект письмо "
                "отчёт договор клиент".split()]


def prose(words, length, seed, space=b" "):
    rng = random.Random(seed)
    out = b""
    while len(out) < length:
        out += space.join(rng.choice(words) for _ in range(rng.randint(5, 14))) + b".\n"
    return out


def english(length, seed):
    return prose([w.encode() for w in WORDS], length, seed)


def pdf(length):
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    number = 1
    while len(out) < length:
        out += b"%d 0 obj\n<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>\nendobj\n" % (number, number + 1)
        number += 1
    return out


def png(width, height, seed):
    """A PNG of noisy pixels (they compress as a photo does): IHDR, one IDAT, IEND."""
    rng = random.Random(seed)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(3 * width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def coded(folder, name, plain, password):
    """Writes NAME holding plain coded with password by the reference coder."""
    write(os.path.join(folder, name), bytes(reference_coder.encode(password, plain)))


def found(result):
    """Checks a recover run that found its password: exit 0, nothing on standard error."""
    rc, out, err = result
    assert (rc, err) == (0, ""), f"exit code {rc}, stderr {err!r}"
    return out


def same_key_stream(a, b):
    return reference_coder.key_stream(a) == reference_coder.key_stream(b)


# (file name, plain bytes, password): each password must come back from the coded file.
FOUND = [
    ("report.pdf_code", pdf(5000), b"MYSECRET"),
    ("notes.txt_code", english(6000, 1), b"a 32-byte password for the notes"),
    ("письмо.txt_code", prose(RUSSIAN_1251, 6000, 2), "Пароль-2026".encode("cp1251")),
    ("minutes.html_code", b"<!DOCTYPE html>\n<html><body>\n" + english(5000, 3), b"\x01\xff\x80x"),
    # Compressed pixels after 16 fixed bytes: IHDR's fields and CRC pin the rest.
    ("photo.png_code", png(60, 40, 8), b"16-byte password"),
]


@pytest.mark.parametrize("name,plain,password", FOUND, ids=[case[0] for case in FOUND])
def test_recover_prints_the_password(tool, folder, name, plain, password):
    coded(folder, name, plain, password)
    rc, out, err = tool.run_bytes(["recover", "--hex", name], folder)
    assert (rc, err) == (0, b""), err
    shown, hex_password = out.decode("utf-8").rstrip("\r\n").split("\t")
    assert shown == name
    assert same_key_stream(bytes.fromhex(hex_password), password)


def test_recover_describes_what_it_found(tool, folder):
    coded(folder, "q.txt_code", prose(RUSSIAN_1251, 6000, 4), "Пароль".encode("cp1251"))
    out = found(tool.run(["recover", "q.txt_code"], folder))
    assert "text statistics (Windows-1251)" in out
    assert "Пароль" in out and "Windows-1251" in out  # shown as text in the terminal's UTF-8
    assert "cfe0f0eeebfc" in out


def test_password_out_feeds_decode(tool, folder):
    plain = pdf(6000)
    coded(folder, "a.pdf_code", plain, b"Kvartal-2026")
    found(tool.run(["recover", "--password-out", "key", "a.pdf_code"], folder))
    assert read(os.path.join(folder, "key")) == b"Kvartal-2026\n"
    if NATIVE:
        assert stat.S_IMODE(os.stat(os.path.join(folder, "key")).st_mode) == 0o600
    expect(tool.run(["decode", "-q", "--password-file", "key", "a.pdf_code"], folder), 0)
    assert read(os.path.join(folder, "a.pdf")) == plain


def test_decode_writes_the_plain_file_safely(tool, folder):
    plain = english(7000, 5)
    coded(folder, "b.txt_code", plain, b"pw")
    found(tool.run(["recover", "--decode", "b.txt_code"], folder))
    assert read(os.path.join(folder, "b.txt")) == plain
    # An existing output is kept without -f, and the exit code says why.
    write(os.path.join(folder, "b.txt"), b"keep me")
    rc, _, err = tool.run(["recover", "--decode", "b.txt_code"], folder)
    assert rc == EXIT_EXISTS and "exists" in err
    assert read(os.path.join(folder, "b.txt")) == b"keep me"
    found(tool.run(["recover", "--decode", "-f", "-o", "c.txt", "b.txt_code"], folder))
    assert read(os.path.join(folder, "c.txt")) == plain


def test_type_option_names_the_type(tool, folder):
    coded(folder, "blob_code", pdf(5000), b"secret")
    rc, out, _ = tool.run(["recover", "--hex", "--type", "pdf", "blob_code"], folder)
    # Windows ends the line with CRLF, as its text output does.
    assert rc == 0 and out.rstrip("\r\n").endswith("\t" + b"secret".hex())


@pytest.mark.parametrize("name,plain", [
    ("noise.bin_code", bytes(random.Random(6).randrange(256) for _ in range(6000))),
    ("fake.pdf_code", english(6000, 7)),        # a text that is not the PDF its name says
    ("tiny.txt_code", b"hi"),
], ids=["noise", "text-named-pdf", "tiny"])
def test_nothing_found_exits_9_and_says_what_was_tried(tool, folder, name, plain):
    coded(folder, name, plain, b"Pa55w0rd")
    before = listing(folder)
    rc, out, err = tool.run(["recover", "--decode", "--password-out", "key", name], folder)
    assert rc == EXIT_SUSPICIOUS, err
    assert out == ""
    assert err.count("no password found") == 1 and "tried" in err, err
    assert listing(folder) == before, "a failed search wrote something"


@pytest.mark.parametrize("arguments", [
    ["recover", "--password-file", "key", "a_code"],   # recover asks for no password
    ["recover", "-o", "out", "a_code"],                # -o needs --decode
    ["recover", "--type", "mp3", "a_code"],            # a type it does not know
    ["recover", "-"],                                  # it reads named files
    ["recover", "--password-out", "k", "a_code", "b_code"],
    ["decode", "--hex", "a_code"],                     # recover's options belong to it
], ids=["password-file", "output", "type", "stdin", "password-out", "decode-hex"])
def test_usage_errors(tool, folder, arguments):
    write(os.path.join(folder, "a_code"), b"x" * 100)
    write(os.path.join(folder, "b_code"), b"x" * 100)
    rc, _, err = tool.run(arguments, folder)
    assert rc == EXIT_USAGE, err


def machine_texts():
    """Text that others wrote, from this machine: a C header, a licence, a change log and
    a Python module (whichever of them are here), each up to 16 KiB."""
    import glob
    import gzip
    picks = []
    for pattern in ("/usr/include/stdio.h", "/usr/share/common-licenses/GPL-3",
                    "/usr/share/doc/*/changelog.Debian.gz", "/usr/lib/python3*/json/decoder.py"):
        for path in sorted(glob.glob(pattern))[:1]:
            data = open(path, "rb").read()
            if path.endswith(".gz"):
                data = gzip.decompress(data)
            if len(data) >= 4096:
                picks.append((os.path.basename(path), data[:16384]))
    return picks


# One- and two-character passwords on kilobytes of text leave no doubt; the others are
# what people use (a name with digits, a phrase, Cyrillic in both charsets).
HUMAN = [b"a", b"Xy", b"Natasha1987", b"my cat likes the sun", "солнышко".encode("utf-8"),
         "солнышко".encode("cp1251")]


@pytest.mark.skipif(not machine_texts(), reason="no text files of the machine's own to try")
@pytest.mark.parametrize("password", HUMAN, ids=["1", "2", "name", "phrase", "utf8", "cp1251"])
def test_real_text_of_every_kind(tool, folder, password):
    for number, (source, plain) in enumerate(machine_texts()):
        name = "%d-%s.txt_code" % (number, source)
        coded(folder, name, plain, password)
        rc, out, err = tool.run_bytes(["recover", "--hex", name], folder)
        assert (rc, err) == (0, b""), (source, err)
        assert same_key_stream(bytes.fromhex(out.decode().rstrip("\r\n").split("\t")[1]), password), source


def noisy_font(seed):
    """A binary file with no layout the search knows: a table directory, then noise."""
    rng = random.Random(seed)
    return b"\0\x01\0\0\0\x0c\0\x80\0\x03\0\x20" + bytes(rng.randrange(256) for _ in range(9000))


def test_known_part_finds_what_the_bytes_alone_cannot(tool, folder):
    plain = noisy_font(9)
    coded(folder, "f.ttf_code", plain, b"qZkTrwMbnXeP")
    rc, _, err = tool.run(["recover", "f.ttf_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "--known FILE" in err and "--candidates FILE" in err
    write(os.path.join(folder, "start"), plain[:200])
    out = found(tool.run(["recover", "--hex", "--known", "start", "f.ttf_code"], folder))
    assert same_key_stream(bytes.fromhex(out.rstrip("\r\n").split("\t")[1]), b"qZkTrwMbnXeP")
    # A part from the middle, at its offset; a part that is not the file's finds nothing.
    write(os.path.join(folder, "middle"), plain[5000:5300])
    out = found(tool.run(["recover", "--hex", "--known", "middle", "--known-offset", "5000", "f.ttf_code"], folder))
    assert same_key_stream(bytes.fromhex(out.rstrip("\r\n").split("\t")[1]), b"qZkTrwMbnXeP")
    write(os.path.join(folder, "other"), noisy_font(10)[:200])
    rc, out, _ = tool.run(["recover", "--known", "other", "f.ttf_code"], folder)
    assert (rc, out) == (EXIT_SUSPICIOUS, "")


def test_candidates_are_checked_against_the_file(tool, folder):
    # A PNG whose password is longer than its fixed fields can pin: the list finds it.
    password = b"an old password of 29 bytes 7"
    coded(folder, "g.png_code", png(60, 40, 11), password)
    write(os.path.join(folder, "list"), b"fish\r\nsecret\n\n" + password + b"\nlater\n")
    out = found(tool.run(["recover", "--candidates", "list", "g.png_code"], folder))
    assert "found in the candidate list" in out and password.decode() in out
    # A list without it: the search runs on and says what else may help.
    write(os.path.join(folder, "wrong"), b"fish\nsecret\n")
    rc, _, err = tool.run(["recover", "--candidates", "wrong", "g.png_code"], folder)
    assert rc == EXIT_SUSPICIOUS and "--known FILE" in err and "--candidates" not in err.split("help:")[1]
    # A text whose list holds a password one byte off is not fooled by it.
    coded(folder, "n.txt_code", english(6000, 12), b"Kvartal-2026")
    write(os.path.join(folder, "near"), b"Kvartal-2025\nKvartal-2026\n")
    out = found(tool.run(["recover", "--hex", "--candidates", "near", "n.txt_code"], folder))
    assert out.rstrip("\r\n").endswith(b"Kvartal-2026".hex())
    # Passwords that share a start and the running sum give the same first key bytes, so a
    # PDF's header decodes right under all of them: the list's order must not decide.
    siblings = [b"Jennifer" + bytes([a, b]) for a in range(48, 58) for b in range(48, 58)]
    same_sum = [p for p in siblings if reference_coder.key_stream(p)[1] == reference_coder.key_stream(b"Jennifer46")[1]]
    assert len(same_sum) > 1
    coded(folder, "s.pdf_code", pdf(20000), b"Jennifer46")
    write(os.path.join(folder, "names"), b"\n".join(p for p in same_sum if p != b"Jennifer46") + b"\nJennifer46\n")
    out = found(tool.run(["recover", "--hex", "--candidates", "names", "s.pdf_code"], folder))
    assert out.rstrip("\r\n").endswith(b"Jennifer46".hex())


@pytest.mark.parametrize("size", [6000, 200000], ids=["whole", "longer-than-the-sample"])
def test_candidates_sharing_a_gzip_header_are_told_apart_by_the_stream(tool, folder, size):
    # A gzip header pins ten key bytes: every password with the same first five bytes and
    # running sum decodes it alike, and only the compressed stream (and, where the sample
    # holds the whole file, its CRC and length) tells which one it was coded with.
    import gzip
    plain = gzip.compress(english(size, 31), mtime=0)
    password = b"Alexander1964"
    twins = [b"Alexander19%02d" % i for i in range(100)]
    twins = [p for p in twins if reference_coder.key_stream(p)[1] == reference_coder.key_stream(password)[1]]
    assert len(twins) > 1
    coded(folder, "notes.gz_code", plain, password)
    write(os.path.join(folder, "list"), b"\n".join(p for p in twins if p != password) + b"\n" + password + b"\n")
    out = found(tool.run(["recover", "--hex", "--candidates", "list", "notes.gz_code"], folder))
    assert out.rstrip("\r\n").endswith(password.hex())


@pytest.mark.parametrize("arguments,code", [
    (["recover", "--known-offset", "5", "a_code"], EXIT_USAGE),          # an offset of nothing
    (["recover", "--known", "big", "a_code"], EXIT_USAGE),               # past the file's end
    (["recover", "--known", "big", "--known-offset", str(2**64 - 1), "a_code"], EXIT_USAGE),  # wraps
    (["recover", "--known", "missing", "a_code"], 3),
    (["recover", "--candidates", "missing", "a_code"], 3),
    (["decode", "--candidates", "big", "a_code"], EXIT_USAGE),
], ids=["offset-alone", "past-end", "wrapping-offset", "known-missing", "list-missing", "decode"])
def test_known_and_candidates_refusals(tool, folder, arguments, code):
    write(os.path.join(folder, "a_code"), b"x" * 100)
    write(os.path.join(folder, "big"), b"y" * 200)
    rc, out, err = tool.run(arguments, folder)
    assert (rc, out) == (code, ""), err


def assert_each_recovered(tool, folder, files, password):
    """Codes each (name, bytes) with the password; recover must find it (or one with its
    key stream) from the coded file alone, with nothing on standard error."""
    for name, plain in files:
        coded(folder, name + "_code", plain, password)
        rc, out, err = tool.run_bytes(["recover", "--hex", name + "_code"], folder)
        assert (rc, err) == (0, b""), (name, err)
        assert same_key_stream(bytes.fromhex(out.decode().rstrip("\r\n").split("\t")[1]), password), name


def machine_binaries():
    """Files of the learned binary kinds that this machine holds (a library, a Windows
    library of Wine's, a font), as name and first 64 KiB. Message catalogues are left
    out: their tables of 4-byte numbers hide short keys (see docs/performance.md)."""
    import glob
    picks = []
    for name, pattern in (("libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"),
                          ("kernel32.dll", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll"),
                          ("font.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")):
        for path in sorted(glob.glob(pattern))[:1]:
            picks.append((name, open(path, "rb").read()[:65536]))
    return picks


@pytest.mark.skipif(not machine_binaries(), reason="no binary files of the learned kinds here")
@pytest.mark.parametrize("password", [b"a", b"Natasha1987", b"k9#Qw2!x"], ids=["1", "name", "random"])
def test_real_binaries_by_their_learned_start(tool, folder, password):
    assert_each_recovered(tool, folder, machine_binaries(), password)


def test_a_password_found_for_one_input_is_tried_on_the_others(tool, folder):
    # One password for a PNG (longer than its fixed fields can pin) and a text: the text
    # gives it away, and the PNG, named first, is decoded with it; its failure was not
    # told before the text was searched.
    password = b"one password for all my files"
    coded(folder, "a.png_code", png(60, 40, 21), password)
    coded(folder, "b.txt_code", english(6000, 22), password)
    rc, out, err = tool.run(["recover", "a.png_code", "b.txt_code"], folder)
    assert (rc, err) == (0, ""), err
    assert ("'a.png_code': password found in the passwords found for the other inputs "
            "(that of 'b.txt_code')") in out
    # A file with another password still gets its own report, once.
    coded(folder, "c.png_code", png(60, 40, 23), b"another long password of 29 b")
    rc, out, err = tool.run(["recover", "--hex", "c.png_code", "b.txt_code"], folder)
    assert rc == EXIT_SUSPICIOUS
    assert err.count("no password found for 'c.png_code'") == 1
    assert out.rstrip("\r\n").endswith("b.txt_code\t" + password.hex())


def made_jpegs_icons_and_tars(folder):
    """JPEGs that ImageMagick writes through the encoder library (baseline, progressive
    and grey, three qualities), an icon of three sizes that it writes, and tars of a
    documentation folder of this machine that GNU tar and Python's tarfile (POSIX ustar,
    PAX) write: name and bytes."""
    import subprocess
    import tarfile
    made = []
    for name, options in (("baseline.jpg", ["-quality", "75"]),
                          ("progressive.jpg", ["-quality", "92", "-interlace", "Plane"]),
                          ("grey.jpg", ["-colorspace", "Gray", "-quality", "85"])):
        path = os.path.join(folder, name)
        subprocess.run(["convert", "-size", "160x120", "-seed", "7", "plasma:fractal"] + options + [path],
                       check=True)
        made.append((name, read(path)))
    path = os.path.join(folder, "sizes.ico")
    subprocess.run(["convert", "-size", "64x64", "-seed", "7", "plasma:fractal", "-define",
                    "icon:auto-resize=48,32,16", path], check=True)
    made.append(("sizes.ico", read(path)))
    docs = "/usr/share/doc/python3"
    if os.path.isdir(docs):
        path = os.path.join(folder, "gnu.tar")
        subprocess.run(["tar", "cf", path, "-C", os.path.dirname(docs), os.path.basename(docs)], check=True)
        made.append(("gnu.tar", read(path)))
        for name, form in (("ustar.tar", tarfile.USTAR_FORMAT), ("pax.tar", tarfile.PAX_FORMAT)):
            path = os.path.join(folder, name)
            with tarfile.open(path, "w", format=form) as tar:
                tar.add(docs, arcname=os.path.basename(docs))
            made.append((name, read(path)))
    return made


@pytest.mark.parametrize("password", [b"Natasha1987", b"my cat likes the sun", "солнышко".encode("cp1251"),
                                      b"q7#Lw0pZ!x2R"], ids=["name", "phrase", "cp1251", "random"])
def test_real_jpegs_icons_and_tars_by_their_structure(tool, folder, password):
    assert_each_recovered(tool, folder, made_jpegs_icons_and_tars(folder), password)


def made_wavs(folder):
    """WAVE files that Python's wave module writes (16-bit PCM, mono and stereo): a tone
    with a little noise, well below full scale: name and bytes."""
    import math
    import random
    import struct
    import wave
    made = []
    rng = random.Random(7)
    for name, channels, rate in (("mono.wav", 1, 16000), ("stereo.wav", 2, 44100)):
        path = os.path.join(folder, name)
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            frames = b"".join(struct.pack("<h", int(6000 * math.sin(2 * math.pi * 440 * t / rate))
                                          + rng.randint(-800, 800)) * channels for t in range(rate // 4))
            w.writeframes(frames)
        made.append((name, read(path)))
    return made


@pytest.mark.parametrize("password", [b"Natasha1987", "солнышко".encode("cp1251"), b"q7#Lw0pZ!x2R"],
                         ids=["name", "cp1251", "random"])
def test_real_wavs_by_their_header(tool, folder, password):
    assert_each_recovered(tool, folder, made_wavs(folder), password)


def test_a_gzip_file_of_ones_own_is_found_by_the_name_it_holds(tool, folder):
    # gzip stores the name of the file it packs; the coded file's name tells it, and with
    # it, passwords longer than the rest of the header pins.
    import gzip
    import io
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="notes-2026.txt", mode="wb", fileobj=buffer, mtime=1789000000) as f:
        f.write(english(40000, 41))
    coded(folder, "notes-2026.txt.gz_code", buffer.getvalue(), b"Natasha1987")
    out = found(tool.run(["recover", "--hex", "notes-2026.txt.gz_code"], folder))
    assert out.rstrip("\r\n").endswith(b"Natasha1987".hex())


def machine_fonts():
    """The regular face of each font family this machine holds of those setup installs
    (Lato, DejaVu, Liberation), as name and bytes: directories of other tables, the font
    header or the font editor's stamp written first."""
    picks = []
    for path in ("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"):
        if os.path.exists(path):
            picks.append((os.path.basename(path), read(path)))
    return picks


@pytest.mark.skipif(not machine_fonts(), reason="no TrueType fonts here")
@pytest.mark.parametrize("password", [b"Natasha1987", b"my cat likes the sun", b"q7#Lw0pZ!x2Rv8Km",
                                      "солнышко".encode("cp1251")], ids=["name", "phrase", "random-16", "cp1251"])
def test_real_fonts_by_their_table_directory(tool, folder, password):
    assert_each_recovered(tool, folder, machine_fonts(), password)


@pytest.mark.skipif(not NATIVE, reason="needs a terminal of this system")
def test_a_long_search_shows_how_far_it_got_on_a_terminal_and_wipes_it(tool, folder):
    # Noise of no type named: every method is tried on every length, for seconds.
    coded(folder, "noise_code", bytes(random.Random(9).randrange(256) for _ in range(200000)), b"abc")
    # Every method on every length takes seconds, and many times that under the
    # sanitizers on a loaded machine: the wait is a deadline only.
    run = TerminalRun(tool, ["recover", "noise_code"], folder)
    assert run.finish(timeout=900) == EXIT_SUSPICIOUS
    shown = run.text()
    assert "searching 'noise_code': passwords of up to" in shown, shown
    # The line is wiped before the verdict, which stands on a line of its own.
    after = shown.split("bytes tried")[-1]
    assert after.lstrip(" ").startswith("\r") and "no password found for 'noise_code'" in after, shown
    run = TerminalRun(tool, ["recover", "-q", "noise_code"], folder)
    assert run.finish(timeout=900) == EXIT_SUSPICIOUS
    assert "searching" not in run.text()


def test_files_too_short_alone_give_their_shared_password_together(tool, folder):
    password = b"correct horse battery staple"
    names = ["part%d.txt_code" % i for i in range(4)]
    for i, name in enumerate(names):
        coded(folder, name, english(300, 40 + i), password)
    rc, _, err = tool.run(["recover", names[0]], folder)
    assert rc == EXIT_SUSPICIOUS and "other files coded with the same password" in err, err
    out = found(tool.run(["recover"] + names, folder))
    for name in names:
        assert f"'{name}': password found in the evidence of 4 files together (text statistics" in out, out
    assert out.count("hex:  " + password.hex()) == 4
