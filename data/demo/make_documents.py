#!/usr/bin/env python3
"""Writes the demo's sample text as the documents people hand in.

    python3 data/demo/make_documents.py                 sample.docx and sample.pdf beside sample.txt
    python3 data/demo/make_documents.py --out DIR --formats docx,odt,pdf,html,md
    python3 data/demo/make_documents.py --fixtures DIR  the test documents, good and bad
    python3 data/demo/make_documents.py --large DIR     a 300-page PDF and a 2 MB .docx, for timing

Everything is written from scratch with the standard library: the .docx
and .odt as zip archives of the XML their formats define, the PDF by a
small writer whose one font maps its glyph codes straight to Unicode (a
ToUnicode map), so that any PDF reader extracts the text as written. The
output is reproducible: fixed timestamps, no random parts.

The first line of the text is its title (a heading); every other non-blank
line is a paragraph, as `zqe check` reads a plain text file.
"""

import argparse
import os
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2024, 1, 1, 0, 0, 0)


def read_paragraphs(path):
    with open(path, encoding="utf-8") as f:
        lines = [l.strip() for l in f.read().splitlines()]
    lines = [l for l in lines if l]
    return [("heading", lines[0])] + [("paragraph", l) for l in lines[1:]]


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def write_zip(path, parts, stored_first=None):
    with zipfile.ZipFile(path, "w") as z:
        items = list(parts.items())
        if stored_first:
            info = zipfile.ZipInfo(stored_first[0], STAMP)
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, stored_first[1])
        for name, data in items:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def is_cjk(c):
    o = ord(c)
    return 0x2E80 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF00 <= o <= 0xFFEF or 0xAC00 <= o <= 0xD7AF


# ---- Word ---------------------------------------------------------------------

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def docx_runs(text):
    # Two runs where the text has a comma: Word splits text into runs
    # wherever formatting changes, and a reader must join them.
    cut = max(text.find("，"), text.find(", "))
    if cut <= 0:
        return '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % esc(text)
    return ('<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">%s</w:t></w:r>'
            '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % (esc(text[:cut + 1]), esc(text[cut + 1:])))


def docx_paragraph(kind, text, extra=""):
    style = '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' if kind == "heading" else ""
    return "<w:p>%s%s%s</w:p>" % (style, docx_runs(text), extra)


def write_docx(path, paragraphs, body_extra="", notes=True, document_xml=None):
    body = []
    for i, (kind, text) in enumerate(paragraphs):
        # The footnote's mark sits in the last paragraph, as Word puts it.
        extra = ('<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r>'
                 if notes and i == len(paragraphs) - 1 else "")
        body.append(docx_paragraph(kind, text, extra))
    body.append(body_extra)
    document = document_xml or (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document %s %s><w:body>%s'
        '<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/></w:sectPr></w:body></w:document>'
        % (W, R, "".join(body)))
    styles = ('<?xml version="1.0" encoding="UTF-8"?><w:styles %s>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
              '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/>'
              '<w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>'
              '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/>'
              '<w:basedOn w:val="Normal"/></w:style></w:styles>' % W)
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
            'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
            'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName='
            '"/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.'
            'document.main+xml"/></Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/'
            '2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
        "word/_rels/document.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rIdHeader" Type="http://schemas.openxmlformats.org/'
            'officeDocument/2006/relationships/header" Target="header1.xml"/></Relationships>',
        "word/document.xml": document,
        "word/styles.xml": styles,
    }
    if notes:
        parts["word/footnotes.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><w:footnotes %s>'
            '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
            '<w:footnote w:id="1"><w:p><w:r><w:t>This footnote names a lighthouse on the northern coast.</w:t>'
            '</w:r></w:p></w:footnote></w:footnotes>' % W)
        parts["word/header1.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><w:hdr %s><w:p><w:r><w:t>Notes on technology, a running '
            'header line</w:t></w:r></w:p></w:hdr>' % W)
    write_zip(path, parts)


# ---- OpenDocument -----------------------------------------------------------------

ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.3"')
ODT_MIME = "application/vnd.oasis.opendocument.text"


def odt_paragraph(kind, text, extra=""):
    # ODF collapses white space: a double space must be written text:s.
    body = esc(text).replace("  ", ' <text:s/>')
    if kind == "heading":
        return '<text:h text:outline-level="1">%s%s</text:h>' % (body, extra)
    cut = body.find("，")
    if cut > 0:
        body = '<text:span text:style-name="T1">%s</text:span>%s' % (body[:cut + 1], body[cut + 1:])
    return "<text:p>%s%s</text:p>" % (body, extra)


def write_odt(path, paragraphs, manifest_extra="", content_xml=None):
    body = []
    for i, (kind, text) in enumerate(paragraphs):
        extra = ('<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation>'
                 '<text:note-body><text:p>This footnote names a lighthouse on the northern coast.</text:p>'
                 '</text:note-body></text:note>' if i == len(paragraphs) - 1 else "")
        body.append(odt_paragraph(kind, text, extra))
    content = content_xml or ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s><office:body>'
                              '<office:text>%s</office:text></office:body></office:document-content>'
                              % (ODF_NS, "".join(body)))
    styles = ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles %s><office:master-styles>'
              '<style:master-page style:name="Standard"><style:header><text:p>Notes on technology, a running '
              'header line</text:p></style:header></style:master-page></office:master-styles>'
              '</office:document-styles>' % ODF_NS)
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:'
                'opendocument:xmlns:manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path'
                '="/" manifest:media-type="%s"/><manifest:file-entry manifest:full-path="content.xml" '
                'manifest:media-type="text/xml">%s</manifest:file-entry></manifest:manifest>'
                % (ODT_MIME, manifest_extra))
    write_zip(path, {"META-INF/manifest.xml": manifest, "content.xml": content, "styles.xml": styles},
              stored_first=("mimetype", ODT_MIME))


# ---- PDF -----------------------------------------------------------------

def glyph_width(c):
    return 1.0 if is_cjk(c) or ord(c) > 0x2000 else 0.5


def wrap(text, size, width):
    """Lines of at most `width` points: breaks at blanks, between Chinese
    characters, and once in a while inside a long word with a hyphen, which
    readers must undo."""
    lines, line, w = [], "", 0.0
    i = 0
    while i < len(text):
        c = text[i]
        if c == " ":
            j = text.find(" ", i + 1)
            word = text[i + 1:] if j < 0 else text[i + 1:j]
            ww = sum(glyph_width(x) for x in " " + word) * size
            if w + ww <= width:
                line += " " + word
                w += ww
            else:
                room = int((width - w) / (0.5 * size)) - 2
                if word.isalpha() and word.islower() and len(word) >= 8 and room >= 4 and len(word) - room >= 3:
                    lines.append(line + " " + word[:room] + "-")
                    line, w = word[room:], len(word[room:]) * 0.5 * size
                else:
                    lines.append(line)
                    line, w = word, sum(glyph_width(x) for x in word) * size
            i += 1 + len(word)
            continue
        cw = glyph_width(c) * size
        if w + cw > width and line and is_cjk(c) and is_cjk(line[-1]):
            lines.append(line)
            line, w = "", 0.0
        if not is_cjk(c) and w + cw > width and line:
            # A Latin word running on at a Chinese line: carry it whole.
            k = len(line)
            while k > 0 and not is_cjk(line[k - 1]) and line[k - 1] != " ":
                k -= 1
            if 0 < k < len(line) and is_cjk(line[k - 1]):
                lines.append(line[:k])
                line = line[k:]
                w = sum(glyph_width(x) for x in line) * size
        line += c
        w += cw
        i += 1
    if line:
        lines.append(line)
    return lines


def pdf_hex(s):
    return "<" + "".join("%04X" % ord(c) for c in s) + ">"


def tounicode_cmap():
    ranges = ["<%02X00> <%02XFF> <%02X00>" % (h, h, h) for h in range(256) if not 0xD8 <= h <= 0xDF]
    out = ["/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
           "/CMapName /Adobe-Identity-UCS def", "/CMapType 2 def",
           "1 begincodespacerange", "<0000> <FFFF>", "endcodespacerange"]
    for k in range(0, len(ranges), 100):
        chunk = ranges[k:k + 100]
        out.append("%d beginbfrange" % len(chunk))
        out.extend(chunk)
        out.append("endbfrange")
    out += ["endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    return "\n".join(out).encode("ascii")


class PdfWriter:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body if isinstance(body, bytes) else body.encode("latin-1"))
        return len(self.objects)

    def stream(self, data, extra=""):
        packed = zlib.compress(data, 9)
        return self.add(b"<< /Length %d /Filter /FlateDecode %s >>\nstream\n" % (len(packed), extra.encode())
                        + packed + b"\nendstream")

    def write(self, path, root, trailer_extra=""):
        out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for o in offsets:
            out += b"%010d 00000 n \n" % o
        out += (b"trailer\n<< /Size %d /Root %d 0 R /ID [<5A51455A51455A51455A51455A514501> "
                b"<5A51455A51455A51455A51455A514501>] %s >>\nstartxref\n%d\n%%%%EOF\n"
                % (len(self.objects) + 1, root, trailer_extra.encode(), xref))
        with open(path, "wb") as f:
            f.write(out)


def write_pdf(path, paragraphs, page_height=400, text=True, encrypt=False):
    """One font, body text at 11 points, the title at 16; paragraphs apart
    by more than their line spacing; pages small enough that paragraphs
    run on from one page to the next."""
    pdf = PdfWriter()
    catalog = pdf.add("<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add("")  # the page tree, filled in below
    widths = " ".join("500" for _ in range(32, 127))
    descriptor = pdf.add("<< /Type /FontDescriptor /FontName /ZQESample /Flags 32 /FontBBox [0 -200 1000 900] "
                         "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>")
    cid = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ZQESample /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R /DW 1000 /W [32 [%s]] "
                  "/CIDToGIDMap /Identity >>" % (descriptor, widths))
    tounicode = pdf.stream(tounicode_cmap())
    font = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /ZQESample /Encoding /Identity-H "
                   "/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (cid, tounicode))

    left, width, top = 56, 284, page_height - 50
    pages, ops, y = [], [], top

    def new_page():
        nonlocal ops, y
        if ops:
            pages.append("\n".join(ops))
        ops, y = [], top

    for kind, ptext in paragraphs:
        size = 16 if kind == "heading" else 11
        for line in wrap(ptext, size, width):
            if y < 50:
                new_page()
            if text:
                ops.append("BT /F1 %d Tf 1 0 0 1 %d %.1f Tm %s Tj ET" % (size, left, y, pdf_hex(line)))
            else:
                # What a scan leaves: marks on the page, no text.
                ops.append("%d %.1f %d 8 re f" % (left, y, int(len(line) * size * 0.6)))
            y -= size * 1.35
        y -= 9
    new_page()

    kids = []
    for content in pages:
        c = pdf.stream(content.encode("ascii"))
        kids.append(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 412 %d] /Contents %d 0 R "
                            "/Resources << /Font << /F1 %d 0 R >> >> >>" % (page_height, c, font)))
    pdf.objects[1] = ("<< /Type /Pages /Kids [%s] /Count %d >>"
                      % (" ".join("%d 0 R" % k for k in kids), len(kids))).encode()
    extra = ""
    if encrypt:
        # The standard security handler with a user password: the /U entry
        # does not match the empty password, so a reader must ask for one.
        enc = pdf.add("<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44 /O <%s> /U <%s> >>"
                      % ("6F" * 32, "75" * 32))
        extra = "/Encrypt %d 0 R" % enc
    pdf.write(path, catalog, extra)


# ---- HTML and Markdown ---------------------------------------------------------

def hard_wrap(text, width):
    """Source lines as editors wrap them: at blanks, or between two Chinese
    characters; readers join them again."""
    out, line = [], ""
    for i, c in enumerate(text):
        line += c
        nxt = text[i + 1] if i + 1 < len(text) else ""
        if len(line) >= width and nxt and ((c == " ") or (is_cjk(c) and is_cjk(nxt))):
            out.append(line.rstrip(" "))
            line = ""
    if line:
        out.append(line)
    return out


def write_html(path, paragraphs):
    body = []
    for kind, text in paragraphs:
        lines = "\n    ".join(esc(l) for l in hard_wrap(text, 40))
        tag = "h1" if kind == "heading" else "p"
        body.append("  <%s>\n    %s\n  </%s>" % (tag, lines, tag))
    html = ("<!DOCTYPE html>\n<html lang=\"zh\">\n<head>\n<meta charset=\"utf-8\">\n<title>Sample page title that "
            "is not body text</title>\n<style>p { margin: 0 }</style>\n<script>var hidden = 'not text to check';"
            "</script>\n</head>\n<body>\n<!-- a comment that is not text -->\n<nav hidden>Menu item that is not "
            "shown anywhere</nav>\n%s\n<div style=\"display: none\">A hidden block of text nobody sees.</div>\n"
            "</body>\n</html>\n" % "\n".join(body))
    with open(path, "w", encoding="utf-8") as f:
        f.write(html)


def write_md(path, paragraphs):
    out = []
    for kind, text in paragraphs:
        if kind == "heading":
            out.append("# " + text)
            continue
        # Emphasis around a word or two: markup the reader must drop.
        words = text.split(" ")
        if len(words) > 3:
            words[1] = "**" + words[1] + "**"
            text = " ".join(words)
        out.append("\n".join(hard_wrap(text, 40)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join(out) + "\n")


WRITERS = {"docx": write_docx, "odt": write_odt, "pdf": write_pdf, "html": write_html, "md": write_md}


# ---- test documents ---------------------------------------------------------------

def write_fixtures(out, paragraphs):
    os.makedirs(out, exist_ok=True)
    for fmt, writer in WRITERS.items():
        writer(os.path.join(out, "sample." + fmt), paragraphs)
    # Bad inputs, each with the one fault its name says.
    with open(os.path.join(out, "sample.docx"), "rb") as f:
        good = f.read()
    with open(os.path.join(out, "damaged.docx"), "wb") as f:
        f.write(good[:len(good) // 2])
    # Intact directory, broken data: a byte of document.xml's compressed
    # stream changed, which its checksum (or the inflater) catches.
    at = good.find(b"word/document.xml") + len("word/document.xml") + 200
    with open(os.path.join(out, "corrupt.docx"), "wb") as f:
        f.write(good[:at] + bytes([good[at] ^ 0x55]) + good[at + 1:])
    write_pdf(os.path.join(out, "encrypted.pdf"), paragraphs, encrypt=True)
    write_pdf(os.path.join(out, "scanned.pdf"), paragraphs, text=False)
    write_odt(os.path.join(out, "encrypted.odt"), paragraphs,
              manifest_extra='<manifest:encryption-data manifest:checksum-type="SHA1/1K" '
                             'manifest:checksum="AAAA"/>')
    # A zip bomb: a document part that inflates to 80 MB of blanks.
    with zipfile.ZipFile(os.path.join(out, "bomb.docx"), "w") as z:
        info = zipfile.ZipInfo("word/document.xml", STAMP)
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w") as part:
            part.write(b'<?xml version="1.0"?><w:document %s><w:body>' % W.encode())
            chunk = b" " * (1 << 20)
            for _ in range(80):
                part.write(chunk)
            part.write(b"</w:body></w:document>")
    # External entities: a file on this machine and a URL.
    xxe = ('<?xml version="1.0"?>\n<!DOCTYPE w:document [\n<!ENTITY local SYSTEM "file:///etc/hostname">\n'
           '<!ENTITY remote SYSTEM "http://127.0.0.1:9/entity">\n]>\n<w:document %s><w:body><w:p><w:r><w:t>'
           'Local &local; and remote &remote; entities.</w:t></w:r></w:p></w:body></w:document>' % W)
    write_docx(os.path.join(out, "xxe.docx"), paragraphs, notes=False, document_xml=xxe)
    # The same in UTF-16, which a byte scan for "<!DOCTYPE" does not see:
    # the XML parser's own refusal has to catch it.
    xxe16 = ("\ufeff" + xxe.replace('<?xml version="1.0"?>', '<?xml version="1.0" encoding="UTF-16"?>'))
    write_docx(os.path.join(out, "xxe-utf16.docx"), paragraphs, notes=False,
               document_xml=xxe16.encode("utf-16-le"))
    # Entities defined inside: the billion laughs.
    laughs = ['<!ENTITY l0 "ha">'] + ['<!ENTITY l%d "%s">' % (i, ("&l%d;" % (i - 1)) * 10) for i in range(1, 10)]
    bomb = ('<?xml version="1.0"?>\n<!DOCTYPE w:document [\n%s\n]>\n<w:document %s><w:body><w:p><w:r><w:t>&l9;'
            '</w:t></w:r></w:p></w:body></w:document>' % ("\n".join(laughs), W))
    write_docx(os.path.join(out, "laughs.docx"), paragraphs, notes=False, document_xml=bomb)
    # Named as one format, holding another.
    with open(os.path.join(out, "sample.pdf"), "rb") as f:
        pdf = f.read()
    with open(os.path.join(out, "pdf-named.docx"), "wb") as f:
        f.write(pdf)
    with open(os.path.join(out, "text-named.docx"), "wb") as f:
        f.write("这不是一个 Word 文档，只是改了名字的文本。\n".encode("utf-8"))
    # A password-protected Office file: an OLE compound file holding the
    # encrypted package (the header and the stream's directory name are
    # what identifies it).
    ole = bytearray(b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 1016)
    ole += "EncryptedPackage".encode("utf-16-le") + b"\0" * 94
    ole += "EncryptionInfo".encode("utf-16-le") + b"\0" * 98
    with open(os.path.join(out, "password.docx"), "wb") as f:
        f.write(bytes(ole))
    # A docx with a table, a text box, tracked changes and a field: the
    # structure a reader must walk in order.
    structure = (
        '<?xml version="1.0" encoding="UTF-8"?><w:document %s '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><w:body>'
        '<w:p><w:pPr><w:pStyle w:val="Heading2"/></w:pPr><w:r><w:t>Results</w:t></w:r></w:p>'
        '<w:p><w:r><w:t xml:space="preserve">Before the table </w:t></w:r><w:del><w:r><w:delText>deleted words'
        '</w:delText></w:r></w:del><w:ins><w:r><w:t>inserted words</w:t></w:r></w:ins><w:r><w:t>.</w:t></w:r></w:p>'
        '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell one.</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Cell two.'
        '</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
        '<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>'
        '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>7</w:t></w:r><w:r><w:fldChar '
        'w:fldCharType="end"/></w:r><w:r><w:t xml:space="preserve"> is the page</w:t></w:r><w:r><w:br/></w:r>'
        '<w:r><w:t>and a second line</w:t></w:r><w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r></w:p>'
        '<w:p><w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><w:txbxContent><w:p><w:r><w:t>'
        'Text box.</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>'
        '<w:p><w:r><w:t>Text box.</w:t></w:r></w:p></w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent>'
        '</w:r><w:r><w:t>Anchor paragraph.</w:t></w:r></w:p>'
        '<w:p><w:r><w:t xml:space="preserve">Moved </w:t></w:r><w:moveFrom><w:r><w:t>words</w:t></w:r></w:moveFrom>'
        '<w:r><w:t xml:space="preserve">here </w:t></w:r><w:moveTo><w:r><w:t>words</w:t></w:r></w:moveTo>'
        '<w:r><w:t>.</w:t></w:r></w:p>'
        '</w:body></w:document>' % W)
    write_docx(os.path.join(out, "structure.docx"), paragraphs, notes=True, document_xml=structure)


# ---- large documents, for timing the readers -------------------------------------

def large_paragraphs(count, seed=34):
    """Varied prose of Latin words and Chinese characters that compresses
    like real text does (a repeated sample would shrink to nothing)."""
    import random
    rnd = random.Random(seed)
    words = ("the of and a in to is was that for on with as by at from this which be are or an it his but not "
             "have were had they you one all there been their has more when who will would some into what other "
             "reef bread lighthouse starter culture printing bicycle translation idiom harbour evening").split()
    hanzi = [chr(c) for c in range(0x4E00, 0x4E00 + 2500)]
    out = [("heading", "Large document for timing")]
    for i in range(count):
        if i % 25 == 0:
            out.append(("heading", "Section %d" % (i // 25 + 1)))
        if rnd.random() < 0.5:
            sentences = [" ".join(rnd.choice(words) for _ in range(rnd.randint(8, 20))).capitalize() + "."
                         for _ in range(rnd.randint(2, 5))]
            out.append(("paragraph", " ".join(sentences)))
        else:
            sentences = ["".join(rnd.choice(hanzi) for _ in range(rnd.randint(12, 30))) + "。"
                         for _ in range(rnd.randint(2, 5))]
            out.append(("paragraph", "".join(sentences)))
    return out


def write_large(out):
    """large.pdf of 300 pages and large.docx of about 2 MB."""
    os.makedirs(out, exist_ok=True)
    paragraphs = large_paragraphs(2930)
    write_pdf(os.path.join(out, "large.pdf"), paragraphs, page_height=842)
    write_docx(os.path.join(out, "large.docx"), large_paragraphs(17000), notes=False)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--text", default=os.path.join(HERE, "sample.txt"))
    ap.add_argument("--out", default=HERE)
    ap.add_argument("--formats", default="docx,pdf")
    ap.add_argument("--fixtures", metavar="DIR")
    ap.add_argument("--large", metavar="DIR", help="large.pdf (300 pages) and large.docx (2 MB), for timing")
    a = ap.parse_args()
    if a.large:
        write_large(a.large)
        return
    paragraphs = read_paragraphs(a.text)
    if a.fixtures:
        write_fixtures(a.fixtures, paragraphs)
        return
    for fmt in a.formats.split(","):
        WRITERS[fmt](os.path.join(a.out, "sample." + fmt), paragraphs)


if __name__ == "__main__":
    main()
