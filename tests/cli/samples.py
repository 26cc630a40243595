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
    """Writes the samples into folder; returns {file name: words libmagic uses for it}."""
    samples = {}
    with open(os.path.join(folder, "report.pdf"), "wb") as f:
        f.write(pdf_document())
    samples["report.pdf"] = "PDF document, version 1.4"
    with zipfile.ZipFile(os.path.join(folder, "notes.zip"), "w") as z:
        z.writestr("notes.txt", "minutes of the meeting\n" * 50)
    samples["notes.zip"] = "Zip archive data"
    write_docx(os.path.join(folder, "letter.docx"))
    samples["letter.docx"] = "Microsoft Word 2007+"
    with open(os.path.join(folder, "отчёт.txt"), "wb") as f:
        f.write(("Отчёт за квартал: выручка выросла.\r\n" * 20).encode("cp1251"))
    samples["отчёт.txt"] = "text"
    subprocess.run(["convert", "-size", "48x32", "gradient:navy-gold",
                    os.path.join(folder, "chart.png")], check=True)
    samples["chart.png"] = "PNG image data, 48 x 32"
    return samples
