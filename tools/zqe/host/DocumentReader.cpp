#include "host/DocumentReader.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

// Which of the library-backed readers this build has; CMake sets them from
// what it found (none in the Windows build).
#ifndef ZQE_READ_OFFICE
#define ZQE_READ_OFFICE 0
#endif
#ifndef ZQE_READ_PDF
#define ZQE_READ_PDF 0
#endif
#ifndef ZQE_READ_MARKDOWN
#define ZQE_READ_MARKDOWN 0
#endif

namespace zqe::cli {

namespace {

constexpr bool kOffice = ZQE_READ_OFFICE != 0;
constexpr bool kPdf = ZQE_READ_PDF != 0;
constexpr bool kMarkdown = ZQE_READ_MARKDOWN != 0;

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string Extension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return Lower(name.substr(dot + 1));
}

std::optional<InputFormat> FormatOfExtension(std::string_view path) {
  const std::string ext = Extension(path);
  if (ext == "docx") return InputFormat::kDocx;
  if (ext == "odt") return InputFormat::kOdt;
  if (ext == "pdf") return InputFormat::kPdf;
  if (ext == "html" || ext == "htm" || ext == "xhtml") return InputFormat::kHtml;
  if (ext == "md" || ext == "markdown") return InputFormat::kMarkdown;
  if (ext == "txt" || ext == "text") return InputFormat::kText;
  return std::nullopt;
}

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kEmptyZipMagic = "PK\x05\x06";
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

bool IsZip(std::string_view b) { return StartsWith(b, kZipMagic) || StartsWith(b, kEmptyZipMagic); }

// PDF readers accept the header anywhere in the first kilobyte.
bool IsPdf(std::string_view b) { return b.substr(0, 1024).find("%PDF-") != std::string_view::npos; }

// Finds a zip entry's name in the archive's central directory without
// opening it: the directory stores each name as written, after a 46-byte
// record header.
bool ZipHasEntry(std::string_view b, std::string_view name) {
  for (size_t at = b.find("PK\x01\x02"); at != std::string_view::npos; at = b.find("PK\x01\x02", at + 4)) {
    if (at + 46 > b.size()) break;
    const auto u16 = [&](size_t o) {
      return static_cast<size_t>(static_cast<unsigned char>(b[at + o])) |
             static_cast<size_t>(static_cast<unsigned char>(b[at + o + 1])) << 8;
    };
    const size_t len = u16(28);
    if (len == name.size() && b.substr(at + 46, len) == name) return true;
  }
  return false;
}

// An OLE compound file: what Office makes of a .docx saved with a password
// (the zip goes into an "EncryptedPackage" stream), and the old .doc.
[[noreturn]] void ThrowOle(std::string_view b) {
  const std::u16string_view marker = u"EncryptedPackage";
  std::string wide;
  for (char16_t c : marker) wide += {static_cast<char>(c), '\0'};
  if (b.find(wide) != std::string_view::npos)
    throw DocumentError("an encrypted (password-protected) Office document: zqe cannot read it; save a copy "
                        "without the password and check that");
  throw DocumentError("an OLE compound file (an old binary Word .doc or other Office file), not one of the "
                      "formats zqe reads; save it as .docx");
}

bool HtmlStart(std::string_view b) {
  if (StartsWith(b, "\xEF\xBB\xBF")) b.remove_prefix(3);
  size_t i = 0;
  while (i < b.size() && i < 1024 && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
  const std::string head = Lower(b.substr(i, 64));
  return StartsWith(head, "<!doctype html") || StartsWith(head, "<html");
}

bool IsCjk(char16_t c) {
  return (c >= u'\x2E80' && c <= u'\x9FFF') || (c >= u'\xF900' && c <= u'\xFAFF') ||
         (c >= u'\xFF00' && c <= u'\xFFEF') || (c >= u'\xAC00' && c <= u'\xD7AF');
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == u'\xA0' ||
         c == u'\x3000' || (c >= u'\x2000' && c <= u'\x200B') || c == u'\xFEFF';
}

bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'\xC0' && c <= u'\x24F' && c != u'\xD7' &&
                                                                  c != u'\xF7');
}
bool IsLowerLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'\xDF' && c <= u'\xFF' && c != u'\xF7'); }

std::string Article(InputFormat f) { return f == InputFormat::kOdt ? "an " : "a "; }

[[noreturn]] void ThrowNotBuilt(InputFormat f) {
  throw DocumentError(Article(f) + InputFormatTitle(f) +
                      " document, which this build of zqe cannot read (it was built without the libraries for "
                      "it); convert it to plain text, or use a build that reads " +
                      InputFormatName(f));
}

// Lays the readers' paragraphs out as one text, a paragraph a line; blank
// paragraphs are dropped (nobody counts them), and each kept one is
// trimmed.
void Assemble(std::vector<RawBlock> raw, ReadDocumentResult& out) {
  uint32_t lastPage = 0;
  for (RawBlock& b : raw) {
    for (char16_t& c : b.text)
      if (c == u'\r' || c == u'\0') c = c == u'\r' ? u'\n' : u' ';
    size_t from = 0, to = b.text.size();
    while (from < to && IsBlank(b.text[from])) ++from;
    while (to > from && IsBlank(b.text[to - 1])) --to;
    // A page that begins inside the blanks still begins with this block.
    uint32_t page = b.page;
    for (const PageStart& p : b.pageBreaks)
      if (p.offset <= from) page = p.page;
    if (from == to) {
      // An empty paragraph still says which pages the document has.
      for (const PageStart& p : b.pageBreaks) lastPage = std::max(lastPage, p.page);
      continue;
    }
    if (!out.text.empty()) out.text += u'\n';
    const size_t at = out.text.size();
    if (page != 0 && page != lastPage) {
      out.pages.push_back({at, page});
      lastPage = page;
    }
    for (const PageStart& p : b.pageBreaks) {
      if (p.offset <= from || p.offset >= to || p.page == lastPage) continue;
      out.pages.push_back({at + (p.offset - from), p.page});
      lastPage = p.page;
    }
    out.text.append(b.text, from, to - from);
    out.blocks.push_back({at, to - from, b.kind, b.kind == BlockKind::kHeading ? std::clamp(b.level, 1, 9) : 0});
  }
}

// Plain text keeps its decoded form (its offsets are the user's); its
// non-blank lines are the paragraphs.
void LineBlocks(ReadDocumentResult& out) {
  const std::u16string& t = out.text;
  size_t b = 0;
  while (b < t.size()) {
    size_t e = b;
    while (e < t.size() && t[e] != u'\n' && t[e] != u'\r' && t[e] != u'\x2028' && t[e] != u'\x2029') ++e;
    size_t from = b, to = e;
    while (from < to && IsBlank(t[from])) ++from;
    while (to > from && IsBlank(t[to - 1])) --to;
    if (from < to) out.blocks.push_back({from, to - from, BlockKind::kParagraph, 0});
    b = e + 1;
  }
}

std::string DescribeEncoding(const DecodedText& d) {
  return std::string(EncodingName(d.encoding)) + (d.hadBom ? " with BOM" : "") +
         (d.replaced ? ", invalid bytes replaced" : "");
}

// The charset an HTML file declares in its first kilobytes (<meta
// charset=...> or the http-equiv form), when it is one zqe decodes.
std::optional<Encoding> DeclaredHtmlEncoding(std::string_view bytes) {
  const std::string head = Lower(bytes.substr(0, 4096));
  for (size_t at = head.find("charset"); at != std::string::npos; at = head.find("charset", at + 7)) {
    size_t i = at + 7;
    while (i < head.size() && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
    size_t j = i;
    while (j < head.size() && (std::isalnum(static_cast<unsigned char>(head[j])) || head[j] == '-' || head[j] == '_'))
      ++j;
    if (j == i) continue;
    if (auto e = ParseEncodingName(head.substr(i, j - i)); e && *e != Encoding::kAuto) return e;
  }
  return std::nullopt;
}

// What the content alone says: docx, odt, pdf, or nothing (text of some
// kind). A zip whose directory is unreadable takes the name's word for
// which container it is, so that its reader can say what is damaged.
std::optional<InputFormat> ContentFormat(std::string_view bytes, std::string_view path) {
  if (IsZip(bytes)) {
    if (ZipHasEntry(bytes, "word/document.xml")) return InputFormat::kDocx;
    if (ZipHasEntry(bytes, "content.xml")) return InputFormat::kOdt;
    if (auto f = FormatOfExtension(path); f && (*f == InputFormat::kDocx || *f == InputFormat::kOdt)) return *f;
    throw DocumentError("a zip archive holding neither a Word document (word/document.xml) nor an OpenDocument "
                        "one (content.xml)");
  }
  if (IsPdf(bytes)) return InputFormat::kPdf;
  if (StartsWith(bytes, kOleMagic)) ThrowOle(bytes);
  return std::nullopt;
}

}  // namespace

std::optional<InputFormat> ParseInputFormat(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "auto") return InputFormat::kAuto;
  if (n == "text" || n == "txt") return InputFormat::kText;
  if (n == "docx") return InputFormat::kDocx;
  if (n == "odt") return InputFormat::kOdt;
  if (n == "pdf") return InputFormat::kPdf;
  if (n == "html" || n == "htm") return InputFormat::kHtml;
  if (n == "md" || n == "markdown") return InputFormat::kMarkdown;
  return std::nullopt;
}

const char* InputFormatName(InputFormat f) {
  switch (f) {
    case InputFormat::kAuto: return "auto";
    case InputFormat::kText: return "text";
    case InputFormat::kDocx: return "docx";
    case InputFormat::kOdt: return "odt";
    case InputFormat::kPdf: return "pdf";
    case InputFormat::kHtml: return "html";
    case InputFormat::kMarkdown: return "md";
  }
  return "?";
}

const char* InputFormatTitle(InputFormat f) {
  switch (f) {
    case InputFormat::kAuto: return "document";
    case InputFormat::kText: return "plain text";
    case InputFormat::kDocx: return "Word (.docx)";
    case InputFormat::kOdt: return "OpenDocument text (.odt)";
    case InputFormat::kPdf: return "PDF";
    case InputFormat::kHtml: return "HTML";
    case InputFormat::kMarkdown: return "Markdown";
  }
  return "?";
}

bool InputFormatBuiltIn(InputFormat f) {
  switch (f) {
    case InputFormat::kDocx:
    case InputFormat::kOdt: return kOffice;
    case InputFormat::kPdf: return kPdf;
    case InputFormat::kMarkdown: return kMarkdown;
    default: return true;
  }
}

InputFormat DetectInputFormat(std::string_view bytes, std::string_view path) {
  if (auto f = ContentFormat(bytes, path)) return *f;
  if (auto f = FormatOfExtension(path)) return *f;
  if (HtmlStart(bytes)) return InputFormat::kHtml;
  return InputFormat::kText;
}

void JoinLine(std::u16string& p, std::u16string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!p.empty() && IsBlank(p.back()) && p.back() != u'\n') p.pop_back();
  if (line.empty()) return;
  if (p.empty() || p.back() == u'\n') {
    p += line;
    return;
  }
  const size_t n = p.size();
  const char16_t last = p[n - 1];
  // "exam-" + "ple": a hyphen after a letter, a lower-case letter next.
  // The soft hyphen (U+00AD) is a break point wherever it stands.
  if (last == u'\xAD' || ((last == u'-' || last == u'\x2010') && n >= 2 && IsLetter(p[n - 2]) &&
                          IsLowerLetter(line.front()))) {
    p.pop_back();
    p += line;
    return;
  }
  if (IsCjk(last) && IsCjk(line.front())) {
    p += line;
    return;
  }
  p += u' ';
  p += line;
}

ReadDocumentResult ReadDocument(std::string_view bytes, std::string_view path, const ReadOptions& o) {
  ReadDocumentResult r;
  // The content decides where it can tell (containers, PDF); a name or an
  // --input-format that says otherwise is a file that claims one format and
  // holds another, and reading it as either would check the wrong thing.
  const std::optional<InputFormat> content = ContentFormat(bytes, path);
  const std::optional<InputFormat> named = FormatOfExtension(path);
  const bool flagged = o.format != InputFormat::kAuto;
  const InputFormat claimed = flagged ? o.format : named.value_or(InputFormat::kAuto);
  const auto binary = [](InputFormat f) {
    return f == InputFormat::kDocx || f == InputFormat::kOdt || f == InputFormat::kPdf;
  };
  const std::string claim = flagged ? std::string("said to be ") + InputFormatTitle(claimed) + " (--input-format " +
                                          InputFormatName(claimed) + ")"
                                    : std::string("named as ") + InputFormatTitle(claimed);
  if (content && claimed != InputFormat::kAuto && claimed != *content)
    throw DocumentError(claim + ", but it holds " + Article(*content) +
                        InputFormatTitle(*content) + " document; rename it, or read it as what it holds with "
                        "--input-format " + InputFormatName(*content));
  if (!content && binary(claimed))
    throw DocumentError(claim + ", but it is not one: " +
                        (claimed == InputFormat::kPdf ? "it does not start with %PDF-" : "it is not a zip archive"));
  InputFormat f = content ? *content : claimed != InputFormat::kAuto ? claimed
                                     : HtmlStart(bytes)             ? InputFormat::kHtml
                                                                    : InputFormat::kText;
  if (!InputFormatBuiltIn(f)) ThrowNotBuilt(f);
  r.format = f;

  switch (f) {
    case InputFormat::kDocx:
      if constexpr (kOffice) Assemble(ReadDocx(bytes, o), r);
      r.description = "docx";
      break;
    case InputFormat::kOdt:
      if constexpr (kOffice) Assemble(ReadOdt(bytes, o), r);
      r.description = "odt";
      break;
    case InputFormat::kPdf: {
      uint32_t pages = 0;
      if constexpr (kPdf) Assemble(ReadPdf(bytes, pages), r);
      if (r.blocks.empty())
        throw DocumentError("a PDF without a text layer (" + std::to_string(pages) + " page" +
                            (pages == 1 ? "" : "s") +
                            " of images only, e.g. a scan): there is no text to check; run it through OCR first");
      r.description = "pdf, " + std::to_string(pages) + " page" + (pages == 1 ? "" : "s");
      break;
    }
    case InputFormat::kHtml: {
      Encoding e = o.encoding;
      if (e == Encoding::kAuto)
        if (auto declared = DeclaredHtmlEncoding(bytes)) e = *declared;
      DecodedText d;
      try {
        d = DecodeDocument(bytes, e);
      } catch (const std::runtime_error& err) {
        // A declared charset the bytes do not follow: guess instead.
        if (o.encoding != Encoding::kAuto) throw DocumentError(err.what());
        d = DecodeDocument(bytes, Encoding::kAuto);
      }
      Assemble(ReadHtml(d.text), r);
      r.description = "html, " + DescribeEncoding(d);
      break;
    }
    case InputFormat::kMarkdown: {
      const DecodedText d = DecodeDocument(bytes, o.encoding);
      if constexpr (kMarkdown) Assemble(ReadMarkdown(U16ToUtf8(d.text)), r);
      r.description = "md, " + DescribeEncoding(d);
      break;
    }
    default: {
      // Text with NUL bytes and no UTF-16 to explain them is some binary
      // format zqe does not know; checking it would check noise.
      if (o.encoding == Encoding::kAuto && bytes.find('\0') != std::string_view::npos &&
          !StartsWith(bytes, "\xFF\xFE") && !StartsWith(bytes, "\xFE\xFF"))
        throw DocumentError("binary data, not text (it holds NUL bytes); if it is UTF-16 without a byte-order "
                            "mark, say so with --encoding");
      DecodedText d = DecodeDocument(bytes, o.encoding);
      r.text = std::move(d.text);
      r.description = DescribeEncoding(d);
      LineBlocks(r);
      break;
    }
  }
  return r;
}

TextPlace PlaceOf(const std::vector<TextBlock>& blocks, const std::vector<PageStart>& pages, size_t offset) {
  TextPlace p;
  // The last block that starts at or before offset.
  auto b = std::upper_bound(blocks.begin(), blocks.end(), offset,
                            [](size_t o, const TextBlock& x) { return o < x.offset; });
  if (b == blocks.begin()) return p;
  --b;
  if (offset > b->offset + b->length) return p;
  const size_t index = static_cast<size_t>(b - blocks.begin());
  p.paragraph = static_cast<uint32_t>(index + 1);
  p.column = offset - b->offset;
  auto pg = std::upper_bound(pages.begin(), pages.end(), offset,
                             [](size_t o, const PageStart& x) { return o < x.offset; });
  if (pg == pages.begin()) return p;
  --pg;
  p.page = pg->page;
  // Paragraphs count from the page's first one, the block the page begins
  // in (a paragraph carried over) or the first after it.
  auto first = std::upper_bound(blocks.begin(), blocks.end(), pg->offset,
                                [](size_t o, const TextBlock& x) { return o < x.offset; });
  size_t firstIndex = static_cast<size_t>(first - blocks.begin());
  if (first != blocks.begin() && pg->offset < std::prev(first)->offset + std::prev(first)->length) --firstIndex;
  p.paragraph = static_cast<uint32_t>(index - firstIndex + 1);
  if (pg->offset > b->offset) p.column = offset - pg->offset;
  return p;
}

std::string PlaceText(const TextPlace& p) {
  if (p.paragraph == 0) return "";
  std::string s = "paragraph " + std::to_string(p.paragraph);
  return p.page ? "page " + std::to_string(p.page) + ", " + s : s;
}

}  // namespace zqe::cli
