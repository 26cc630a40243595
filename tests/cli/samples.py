"""Real sample files, made on this machine, for `check` and the decoding warning: a PDF
written by a small script, a PNG drawn by ImageMagick, a zip and a docx made by Python's
zipfile, and Russian text in Windows-1251."""
import os
import subprocess
import zipfile


def pdf_document():
    """A one-page PDF 1.4 with a line of text: the objects, their cross-reference table
    and the trailer, with the byte offsets a reader checks."""
    stream = b"BT /F1 12 Tf 20 50 Td (Quarterly report) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return out


def write_docx(path):
    """The smallest Word document: content types first, as Word writes them."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="xml" '
                   'ContentType="application/xml"/><Override PartName="/word/document.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.'
                   'wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.'
                   'org/package/2006/relationships"><Relationship Id="rId1" Type="http://'
                   'schemas.openxmlformats.org/officeDocument/2006/relationships/'
                   'officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.'
                   'org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Отчёт</w:t></w:r>'
                   '</w:p></w:body></w:document>')


def make_samples(folder):
    """Writes the samples into folder; returns {file name: (the words of libmagic's
    description that `check` prints natively, those of the file-type registry that
    veltrax.exe prints)}."""
    samples = {}
    with open(os.path.join(folder, "report.pdf"), "wb") as f:
        f.write(pdf_document())
    samples["report.pdf"] = ("PDF document, version 1.4", "PDF document")
    with zipfile.ZipFile(os.path.join(folder, "notes.zip"), "w") as z:
        z.writestr("notes.txt", "minutes of the meeting\n" * 50)
    samples["notes.zip"] = ("Zip archive data",) * 2
    write_docx(os.path.join(folder, "letter.docx"))
    samples["letter.docx"] = ("Microsoft Word 2007+", "Microsoft Office Open XML document")
    with open(os.path.join(folder, "отчёт.txt"), "wb") as f:
        f.write(("Отчёт за квартал: выручка выросла.\r\n" * 20).encode("cp1251"))
    samples["отчёт.txt"] = ("text",) * 2
    subprocess.run(["convert", "-size", "48x32", "gradient:navy-gold",
                    os.path.join(folder, "chart.png")], check=True)
    samples["chart.png"] = ("PNG image data, 48 x 32",) * 2
    return samples


def typed_corpus(folder):
    """Writes files of every type the tool's table knows that Python and ImageMagick can
    make here, each of 512 bytes or more; returns their names."""
    import bz2
    import gzip
    import io
    import lzma
    rows = [f"{i}\tquarter {i % 4 + 1}\t{i * 37 % 1000}\tremark number {i}" for i in range(60)]
    text = "\n".join(rows) + "\n"
    files = {
        "report.pdf": pdf_document(),
        "notes.gz": gzip.compress(text.encode(), mtime=0),
        "notes.bz2": bz2.compress(text.encode()),
        "notes.xz": lzma.compress(text.encode()),
        "letter.doc": ("{\\rtf1\\ansi\\deff0 " + text.replace("\n", "\\par\n") + "}").encode(),
        "sheet.xls": ("<html><body><table>" + "".join(
            f"<tr><td>{row}</td></tr>" for row in rows) + "</table></body></html>").encode(),
        "tabs.xls": text.encode(),
        "notes.txt": text.encode(),
        "notes_ru.txt": ("Отчёт за квартал: выручка выросла.\r\n" * 30).encode("cp1251"),
        "notes_u16.txt": "\ufeff".encode("utf-16-le") + text.encode("utf-16-le"),
        "table.csv": text.replace("\t", ",").encode(),
        "data.xml": ("<?xml version=\"1.0\"?>\n<rows>\n" + "".join(
            f"  <row>{row}</row>\n" for row in rows) + "</rows>\n").encode(),
        "page.html": ("<!DOCTYPE html>\n<html><body>\n" + "".join(
            f"<p>{row}</p>\n" for row in rows) + "</body></html>\n").encode(),
        # Three MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) of 417 bytes.
        "tune.mp3": (b"\xff\xfb\x90\x44" + bytes(413)) * 3,
    }
    for brand in [b"isom", b"M4A ", b"M4V ", b"f4v "]:
        files[f"film_{brand.decode().strip()}.mp4"] = (
            b"\0\0\0\x18ftyp" + brand + b"\0\0\0\0" + brand + b"mp42" +
            (1000).to_bytes(4, "big") + b"mdat" + bytes(range(256)) * 4)
    for kind in ["zip", "docx", "xlsx", "odt"]:
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("content.xml", "<doc>" + text + "</doc>")
        files["archive." + kind] = out.getvalue()
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for extension in ["png", "jpg", "gif", "bmp", "tif"]:
        name = "picture." + extension
        subprocess.run(["convert", "-size", "40x30", "gradient:navy-gold",
                        os.path.join(folder, name)], check=True)
        files[name] = None
    return sorted(files)
