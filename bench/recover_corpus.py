#!/usr/bin/env python3
"""Makes the corpus of the password-recovery benchmark: files of many types, built here
from a fixed seed (the same files every run), each coded with a random password.

    recover_corpus.py OUT_DIR [--cases N] [--seed S] [--veltrax PATH]

OUT_DIR gets NAME.EXT_code files (coded with `veltrax encode`) and cases.json, which
lists for each case its file, type, size, the password (hex), its length and charset.
The plain files are not kept: the benchmark decides whether a recovered password is
right by its key stream (testdata/vectors/reference_coder.py).
"""
import argparse
import io
import json
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

ENGLISH = ("the of and to in is that it was for on are as with his they at be this from have "
           "or by one had not but what all were when we there can an your which their said if "
           "do will each about how up out them then she many some so these would other into has "
           "more her two like him see time could no make than first been its who now people my "
           "made over did down only way find use may water long little very after words called "
           "just where most know get through back much before go good new write our used me man "
           "too any day same right look think also around another came come work three word must "
           "because does part even place well such here take why things help put years different "
           "away again off went old number great tell men say small every found still between "
           "name should home big give air line set own under read last never us left end along "
           "while might next sound below saw something thought both few those always looked show "
           "large often together asked house don't world going want school important until form "
           "report contract budget meeting project office letter payment invoice customer").split()
RUSSIAN = ("и в не на я быть он с что а по это она этот к но они мы как из у который то за свой "
           "весь год от так о для ты же все тот мочь вы человек такой его сказать только или ещё "
           "бы себя один как уже до время если сам когда другой вот говорить наш мой знать стать "
           "при чтобы дело жизнь кто первый очень два день её новый рука даже во со раз где там "
           "под можно ну какой после их работа без самый потом надо хотеть ли слово идти большой "
           "должен место иметь ничто то сейчас тут лицо каждый друг нет теперь ни глаз тоже тогда "
           "видеть вопрос через да здесь дом да потому сторона какой-то думать сделать страна жить "
           "чем мир об последний случай голова более делать что-то смотреть ребёнок просто конечно "
           "сила российский конец перед несколько вид система всегда основной война город отчёт "
           "договор бюджет совещание проект письмо оплата счёт клиент предприятие организация").split()


def sentences(rng, words, count):
    out = []
    for _ in range(count):
        n = rng.randint(5, 16)
        sentence = [rng.choice(words) for _ in range(n)]
        sentence[0] = sentence[0][:1].upper() + sentence[0][1:]
        text = " ".join(sentence)
        if n > 9 and rng.random() < 0.5:
            cut = text.find(" ", len(text) // 2)
            text = text[:cut] + "," + text[cut:]
        out.append(text + rng.choice([".", ".", ".", "?", "!"]))
    return out


def prose(rng, language, size):
    words = ENGLISH if language == "en" else RUSSIAN
    paragraphs = []
    length = 0
    while length < size:
        paragraph = " ".join(sentences(rng, words, rng.randint(2, 6)))
        paragraphs.append(paragraph)
        length += len(paragraph.encode("utf-8")) + 2
    return "\n\n".join(paragraphs) + "\n"


def text_file(rng, language, charset, size, crlf=False, bom=False):
    text = prose(rng, language, size)
    if crlf:
        text = text.replace("\n", "\r\n")
    data = text.encode(charset)
    if bom:
        data = b"\xef\xbb\xbf" + data
    return data


def pdf_file(rng, size):
    objects = []
    pages = []
    page_count = max(1, size // 2500)
    font = 3 + 2 * page_count
    for p in range(page_count):
        lines = sentences(rng, ENGLISH, 30)
        ops = ["BT", "/F1 11 Tf", "72 760 Td", "14 TL"]
        for line in lines:
            ops.append("(%s) Tj T*" % line.replace("(", "").replace(")", ""))
        ops.append("ET")
        content = "\n".join(ops).encode("latin-1")
        if rng.random() < 0.5:
            body = zlib.compress(content)
            stream = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(body) + body + b"\nendstream"
        else:
            stream = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
        pages.append((3 + 2 * p, 4 + 2 * p, stream))
    objects.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = " ".join("%d 0 R" % page for page, _, _ in pages)
    objects.append(("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, page_count)).encode())
    for page, content, stream in pages:
        objects.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                        "/Resources << /Font << /F1 %d 0 R >> >> >>" % (content, font)).encode())
        objects.append(stream)
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    version = rng.choice(["1.3", "1.4", "1.5", "1.6", "1.7"])
    out = bytearray(b"%PDF-" + version.encode() + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def image_rows(rng, width, height, channels):
    # A gradient with noise: compresses like a photo or a screenshot does.
    rows = []
    a, b = rng.randint(0, 255), rng.randint(1, 5)
    for y in range(height):
        row = bytearray()
        for x in range(width):
            for c in range(channels):
                row.append((a + b * x + 2 * y + 40 * c + rng.randint(0, 24)) % 256)
        rows.append(bytes(row))
    return rows


def png_file(rng, size):
    channels = rng.choice([3, 4])
    width = rng.randint(24, 120)
    height = max(8, size // (width * channels // 2 + 1))
    raw = b"".join(b"\x00" + row for row in image_rows(rng, width, height, channels))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                                               2 if channels == 3 else 6, 0, 0, 0))
    extra = rng.choice(["", "sRGB", "pHYs", "tEXt"])
    if extra == "sRGB":
        out += chunk(b"sRGB", b"\x00")
    elif extra == "pHYs":
        out += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    elif extra == "tEXt":
        out += chunk(b"tEXt", b"Software\x00corpus")
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    return out


def zip_file(rng, size, office=None):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        def add(name, data):
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0) if office else
                                   (2000 + rng.randint(0, 25), rng.randint(1, 12), rng.randint(1, 28),
                                    rng.randint(0, 23), rng.randint(0, 59), 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        if office == "docx":
            add("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                '<Default Extension="xml" ContentType="application/xml"/>'
                '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
                'officedocument.wordprocessingml.document.main+xml"/></Types>')
            add("_rels/.rels", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships '
                'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
                'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                'Target="word/document.xml"/></Relationships>')
            paragraphs = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % s
                                 for s in sentences(rng, ENGLISH, size // 40))
            add("word/document.xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                "<w:body>%s</w:body></w:document>" % paragraphs)
            add("docProps/core.xml", "<cp:coreProperties><dc:title>%s</dc:title></cp:coreProperties>"
                % rng.choice(ENGLISH))
        elif office == "xlsx":
            add("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                'officedocument.spreadsheetml.sheet.main+xml"/></Types>')
            add("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships/>')
            add("xl/workbook.xml", '<workbook><sheets><sheet name="Sheet1" sheetId="1"/></sheets></workbook>')
            rows = "".join('<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>%.2f</v></c></row>'
                           % (r, r, rng.randint(0, 99999), r, rng.random() * 1000)
                           for r in range(1, size // 20))
            add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>%s</sheetData></worksheet>" % rows)
        else:
            for _ in range(rng.randint(2, 6)):
                name = "%s/%s.txt" % (rng.choice(ENGLISH), rng.choice(ENGLISH))
                if rng.random() < 0.5:
                    add(name, prose(rng, "en", size // 3).encode())
                else:
                    add(name.replace(".txt", ".bin"), bytes(rng.randrange(256) for _ in range(size // 4)))
    return buffer.getvalue()


def ole2_file(rng, size, kind):
    """A compound file of version 3 (512-byte sectors): header, FAT, directory, one stream."""
    stream = bytearray(struct.pack("<HH", 0xA5EC if kind == "doc" else 0x0809, 0x00C1))
    stream += bytes(rng.randrange(256) for _ in range(60))
    body = prose(rng, "en", size)
    stream += body.encode("cp1252") if kind == "doc" else body.encode("utf-16-le")
    stream = bytes(stream[:max(size, 4096)])
    stream_sectors = (len(stream) + 511) // 512
    total = 2 + stream_sectors
    fat_sectors = (total + 127 + (total // 128)) // 128
    sectors = fat_sectors + 1 + stream_sectors
    fat = [0xFFFFFFFD] * fat_sectors + [0xFFFFFFFE]
    first_stream = fat_sectors + 1
    for s in range(stream_sectors):
        fat.append(first_stream + s + 1 if s + 1 < stream_sectors else 0xFFFFFFFE)
    fat += [0xFFFFFFFF] * (fat_sectors * 128 - len(fat))
    header = bytearray(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16)
    header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, fat_sectors, fat_sectors, 0, 0x1000, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    difat = list(range(fat_sectors)) + [0xFFFFFFFF] * (109 - fat_sectors)
    header += struct.pack("<109I", *difat)
    assert len(header) == 512

    def entry(name, kind_, start, length, child=0xFFFFFFFF):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind_, 1)
                + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 16 + b"\0" * 4
                + b"\0" * 16 + struct.pack("<IQ", start, length))
    name = "WordDocument" if kind == "doc" else "Workbook"
    directory = entry("Root Entry", 5, 0xFFFFFFFE, 0, 1) + entry(name, 2, first_stream, len(stream))
    directory = directory.ljust(512, b"\0")
    out = header + struct.pack("<%dI" % len(fat), *fat) + directory + stream.ljust(stream_sectors * 512, b"\0")
    assert len(out) == 512 * (1 + sectors)
    return bytes(out)


STANDARD_LUMA = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57,
                 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55,
                 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100,
                 103, 99]
STANDARD_CHROMA = [17, 18, 24, 47] + [99] * 60
DHT = [(0x00, [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12))),
       (0x10, [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], [(i * 37) % 251 for i in range(162)]),
       (0x01, [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12))),
       (0x11, [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], [(i * 41) % 251 for i in range(162)])]


def jpeg_file(rng, size):
    quality = rng.randint(50, 95)
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality

    def table(values):
        return bytes(max(1, min(255, (v * scale + 50) // 100)) for v in values)
    density = rng.choice([(0, 1, 1), (1, 72, 72), (1, 96, 96), (1, 300, 300)])
    out = bytearray(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01" + bytes([rng.choice([1, 2])]))
    out += struct.pack(">BHHBB", *density, 0, 0)
    out += b"\xff\xdb\x00\x43\x00" + table(STANDARD_LUMA) + b"\xff\xdb\x00\x43\x01" + table(STANDARD_CHROMA)
    out += b"\xff\xc0\x00\x11\x08" + struct.pack(">HH", rng.randint(16, 255), rng.randint(16, 255))
    out += b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    for cls, counts, values in DHT:
        out += b"\xff\xc4" + struct.pack(">H", 3 + 16 + len(values)) + bytes([cls] + counts + values)
    out += b"\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    while len(out) < size - 2:
        b = rng.randrange(256)
        out.append(b)
        if b == 0xFF:
            out.append(0)
    return bytes(out + b"\xff\xd9")


def gif_file(rng, size):
    colors = rng.choice([2, 4, 16, 256])
    bits = colors.bit_length() - 2
    width, height = rng.randint(16, 200), rng.randint(16, 200)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF0 | bits, 0, 0))
    for i in range(colors):
        out += bytes([(i * 255 // max(1, colors - 1)) % 256] * 3)
    out += b"\x21\xf9\x04\x00\x00\x00\x00\x00" + b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out += bytes([max(2, bits + 1)])
    while len(out) < size - 2:
        block = bytes(rng.randrange(256) for _ in range(255))
        out += b"\xff" + block
    return bytes(out + b"\x00\x3b")


def bmp_file(rng, size):
    width = rng.randint(16, 64)
    row = (width * 3 + 3) & ~3
    height = max(4, size // row)
    pixels = b"".join(r[:width * 3].ljust(row, b"\0") for r in image_rows(rng, width, height, 3))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + pixels


def rtf_file(rng, size):
    parts = [r"{\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Times New Roman;}}\f0\fs24 "]
    for s in sentences(rng, ENGLISH, size // 60):
        parts.append(s + r"\par" + "\n")
    return ("".join(parts) + "}").encode("ascii")


def xml_file(rng, size):
    items = "".join('  <item id="%d"><name>%s</name><note>%s</note></item>\n'
                    % (i, rng.choice(ENGLISH), s) for i, s in enumerate(sentences(rng, ENGLISH, size // 70)))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<items>\n%s</items>\n' % items).encode()


def html_file(rng, size):
    body = "".join("<p>%s</p>\n" % s for s in sentences(rng, ENGLISH, size // 70))
    start = rng.choice(["<!DOCTYPE html>", "<!doctype html>", "<html>"])
    return ("%s\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n<body>\n%s</body></html>\n"
            % (start, rng.choice(ENGLISH), body)).encode()


# name: (extension, maker(rng, size)); the kinds of the benchmark's table.
KINDS = {
    "text-en-ascii": ("txt", lambda r, n: text_file(r, "en", "ascii", n, crlf=r.random() < 0.3)),
    "text-ru-cp1251": ("txt", lambda r, n: text_file(r, "ru", "cp1251", n, crlf=r.random() < 0.5)),
    "text-ru-cp866": ("txt", lambda r, n: text_file(r, "ru", "cp866", n, crlf=True)),
    "text-ru-utf8": ("txt", lambda r, n: text_file(r, "ru", "utf-8", n, bom=r.random() < 0.3)),
    "pdf": ("pdf", pdf_file),
    "png": ("png", png_file),
    "zip": ("zip", lambda r, n: zip_file(r, n)),
    "docx": ("docx", lambda r, n: zip_file(r, n, "docx")),
    "xlsx": ("xlsx", lambda r, n: zip_file(r, n, "xlsx")),
    "doc": ("doc", lambda r, n: ole2_file(r, n, "doc")),
    "xls": ("xls", lambda r, n: ole2_file(r, n, "xls")),
    "jpeg": ("jpg", jpeg_file),
    "gif": ("gif", gif_file),
    "bmp": ("bmp", bmp_file),
    "rtf": ("rtf", rtf_file),
    "xml": ("xml", xml_file),
    "html": ("html", html_file),
    "unknown": ("bin", lambda r, n: bytes(r.randrange(256) for _ in range(n))),
}

CP1251_LETTERS = bytes(range(0xC0, 0x100)) + b"\xa8\xb8"


def password(rng):
    length = rng.randint(1, 32)
    kind = rng.choices(["ascii", "cp1251", "any"], weights=[70, 20, 10])[0]
    if kind == "ascii":
        pw = bytes(rng.randint(0x21, 0x7E) for _ in range(length))
    elif kind == "cp1251":
        pw = bytes(rng.choice(CP1251_LETTERS) for _ in range(length))
    else:
        pw = bytes(rng.randint(1, 255) for _ in range(length))
    return pw, kind


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--cases", type=int, default=360)
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--veltrax", default="build/native/bin/veltrax")
    args = parser.parse_args(argv)
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    kinds = list(KINDS)
    cases = []
    for number in range(args.cases):
        kind = kinds[number % len(kinds)]
        extension, maker = KINDS[kind]
        size = rng.choice([1024, 2048]) if rng.random() < 0.15 else rng.randint(4096, 65536)
        data = maker(rng, size)
        pw, charset = password(rng)
        name = "%03d-%s.%s" % (number, kind, extension)
        plain = os.path.join(args.out, name)
        with open(plain, "wb") as f:
            f.write(data)
        env = dict(os.environb)
        env[b"VELTRAX_BENCH_PASSWORD"] = pw
        coded = plain + "_code"
        if os.path.exists(coded):
            os.remove(coded)
        subprocess.run([args.veltrax, "encode", "-q", "--password-env", "VELTRAX_BENCH_PASSWORD", plain],
                       env=env, check=True)
        os.remove(plain)
        cases.append({"file": name + "_code", "kind": kind, "size": len(data), "password_hex": pw.hex(),
                      "length": len(pw), "charset": charset})
    with open(os.path.join(args.out, "cases.json"), "w") as f:
        json.dump({"seed": args.seed, "cases": cases}, f, indent=1)
    print("%d cases in %s" % (len(cases), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
