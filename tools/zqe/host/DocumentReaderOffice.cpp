// Word (.docx) and OpenDocument text (.odt): zip archives of XML parts,
// opened with libzip and read with libxml2's streaming reader.
//
// Both come from the user's disk but may come from anyone: the archive is
// bounded in entries and in what it inflates to (the whole budget counted
// while inflating, never trusting the sizes the archive declares), and the
// XML is read without its document type: a DTD is refused, entities are
// never substituted, nothing is loaded from a file or the network.
#include <zip.h>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/DocumentReader.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

// ---- the container ----------------------------------------------------------

class ZipContainer {
 public:
  // `bytes` must outlive the container. `kind`: "Word" or "OpenDocument",
  // for messages.
  ZipContainer(std::string_view bytes, const ReadLimits& limits, std::string kind)
      : kind_(std::move(kind)), budget_(limits.maxXmlBytes) {
    // The error struct is initialised before either libzip call so that whichever step fails, the
    // message below can be read from it; it must be finalised on every path, failure or not.
    zip_error_t error;
    zip_error_init(&error);
    // A freep of 0 tells libzip not to free `bytes` when the source goes, which is why the
    // caller's buffer must outlive the container.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
      // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive. On success the
      // archive owns the source; on failure the source is still ours, so it is freed here to avoid
      // a leak.
      zip_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
      if (!zip_) zip_source_free(source);
    }
    if (!zip_) {
      const std::string why = zip_error_strerror(&error);
      zip_error_fini(&error);
      throw DocumentError("a damaged " + kind_ + " file: its zip archive cannot be opened (" + why + ")");
    }
    zip_error_fini(&error);
    // A negative count is libzip's error value and is refused along with an entry count above the
    // limit.
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    if (n < 0 || static_cast<uint64_t>(n) > limits.maxEntries) {
      // The constructor is throwing, so the destructor will not run: the archive must be discarded
      // here by hand.
      zip_discard(zip_);
      throw DocumentError("a zip archive of " + std::to_string(n) + " entries, more than the " +
                          std::to_string(limits.maxEntries) + " any " + kind_ + " file has; not read");
    }
    // Cached so Names() can walk the indexes 0 to entries_-1 without asking libzip again.
    entries_ = static_cast<size_t>(n);
  }
  // Discarding closes the archive without writing anything back, as fits a read-only archive.
  ~ZipContainer() { zip_discard(zip_); }
  ZipContainer(const ZipContainer&) = delete;
  ZipContainer& operator=(const ZipContainer&) = delete;

  // An exact, case-sensitive name lookup (flags 0).
  bool Has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

  // Names in index order; an index whose name libzip cannot give is left out rather than failing.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < entries_; ++i)
      if (const char* n = zip_get_name(zip_, i, 0)) names.emplace_back(n);
    return names;
  }

  // The entry inflated, counted against the budget for every part read.
  std::string Read(const std::string& name) {
    // A missing entry throws, so callers test Has() first for optional parts such as
    // word/styles.xml.
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) throw DocumentError("a " + kind_ + " file without its " + name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
      throw DocumentError("a damaged " + kind_ + " file: " + name + " cannot be read (" +
                          zip_error_strerror(zip_get_error(zip_)) + ")");
    // Checked before opening, so an encrypted entry gives its own message rather than an inflate
    // error.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw DocumentError("an encrypted " + kind_ + " file (" + name +
                          " is password-protected in its zip archive): zqe cannot read it");
    // The declared size only lets an oversized entry fail early; it never lets one pass, as the
    // real count is taken below while inflating.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > budget_) ThrowBomb(name);
    zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!f)
      throw DocumentError("a damaged " + kind_ + " file: " + name + " cannot be opened (" +
                          zip_error_strerror(zip_get_error(zip_)) + ")");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(f, zip_fclose);
    std::string out;
    // Inflated in 64 KiB chunks, so no more than one chunk beyond the budget is ever held.
    std::vector<char> buffer(size_t{1} << 16);
    for (;;) {
      const zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
      if (got < 0)
        throw DocumentError("a damaged " + kind_ + " file: " + name + " does not inflate (" +
                            zip_error_strerror(zip_file_get_error(f)) + ")");
      if (got == 0) break;
      // The budget is shared by every Read of this container: with 100 bytes left and a 65536-byte
      // chunk, the read throws even if earlier parts were small.
      if (static_cast<uint64_t>(got) > budget_) ThrowBomb(name);
      // Subtracted only after the check above, so the unsigned budget cannot wrap below zero.
      budget_ -= static_cast<size_t>(got);
      out.append(buffer.data(), static_cast<size_t>(got));
    }
    return out;
  }

 private:
  // Shared by the early check on the declared size and the running count while inflating.
  [[noreturn]] void ThrowBomb(const std::string& name) const {
    throw DocumentError("a " + kind_ + " file whose XML inflates to more than the limit (at " + name +
                        "), which no real document does (a zip bomb?); not read");
  }

  std::string kind_;
  zip_t* zip_ = nullptr;
  size_t entries_ = 0;
  // Bytes still allowed to inflate across all parts; it only ever falls.
  size_t budget_;
};

// ---- XML --------------------------------------------------------------------

// Nothing is ever loaded from outside the part being read.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
// Both handlers swallow libxml2's messages so nothing is printed to standard error; real errors
// are gathered per reader by XmlStream::OnError.
void Silent(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// The loader and handlers are process-wide libxml2 settings, set once; call_once keeps this
// correct if several threads read documents at the same time.
void SetUpLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
    xmlSetGenericErrorFunc(nullptr, Silent);
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
  });
}

// Namespace URIs compared as exact strings: transitional and strict WordprocessingML, markup
// compatibility, and the OpenDocument namespaces.
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kWStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr const char* kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr const char* kStyle = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr const char* kSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

// Whether the prolog (what comes before the root element) of UTF-8 XML
// holds a document type declaration; refused before libxml2 reads a single
// entity declaration of it.
bool PrologHasDoctype(std::string_view x) {
  // A UTF-8 byte order mark is skipped before looking at the prolog.
  size_t i = x.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < x.size()) {
    const char c = x[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (x.compare(i, 2, "<?") == 0) {
      const size_t e = x.find("?>", i + 2);
      // An unterminated instruction or comment ends the scan with no doctype found; the text is
      // then left to the parser.
      if (e == std::string_view::npos) return false;
      i = e + 2;
    } else if (x.compare(i, 4, "<!--") == 0) {
      const size_t e = x.find("-->", i + 4);
      if (e == std::string_view::npos) return false;
      i = e + 3;
    } else {
      // The first thing that is not blank, an instruction or a comment decides: "<?xml ...?>\n<!--
      // c -->\n<!DOCTYPE w>" gives true, a root element gives false. The match is case-sensitive.
      return x.compare(i, 9, "<!DOCTYPE") == 0;
    }
  }
  return false;
}

[[noreturn]] void ThrowDoctype(const std::string& part) {
  throw DocumentError(part + " declares a document type or entities (<!DOCTYPE ...>), which Office and "
                      "OpenDocument files never do; such XML is not read (its entities are never resolved)");
}

// A forward-only walk over one XML part, with no DTD, no entity
// substitution and no network. Depth is bounded by libxml2 itself.
class XmlStream {
 public:
  // Keeps `xml`: the reader parses it as it goes.
  XmlStream(std::string xml, std::string part) : xml_(std::move(xml)), part_(std::move(part)) {
    // Global libxml2 setup must happen before any reader is made.
    SetUpLibxml();
    // The prolog is checked before the reader exists, so libxml2 never sees a declaration in it.
    if (PrologHasDoctype(xml_)) ThrowDoctype(part_);
    // XML_PARSE_NOENT and DTD loading are left out, so entities stay unsubstituted; NONET forbids
    // network access and the two NO flags keep libxml2 quiet.
    reader_ = xmlReaderForMemory(xml_.data(), static_cast<int>(xml_.size()), part_.c_str(), nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader_) throw DocumentError(part_ + " cannot be read as XML");
    // The handler gets `this`, which is one reason the stream cannot be copied: the pointer must
    // stay valid for the reader's life.
    xmlTextReaderSetStructuredErrorHandler(reader_, OnError, this);
  }
  ~XmlStream() { xmlFreeTextReader(reader_); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Skip() chooses xmlTextReaderNext, which steps over the current subtree; otherwise
  // xmlTextReaderRead walks into it. The flag lasts for one call only.
  bool Next() {
    const int rc = skip_ ? xmlTextReaderNext(reader_) : xmlTextReaderRead(reader_);
    skip_ = false;
    // An error recorded by OnError fails the part even when the reader itself went on, so
    // recoverable damage is not read silently.
    if (rc < 0 || !error_.empty())
      throw DocumentError(part_ + " is not well-formed XML" + (error_.empty() ? "" : " (" + error_ + ")"));
    if (rc == 0) return false;
    type_ = xmlTextReaderNodeType(reader_);
    // A second guard after the prolog check: a doctype or entity node that reaches the reader is
    // refused all the same.
    if (type_ == XML_READER_TYPE_DOCUMENT_TYPE || type_ == XML_READER_TYPE_ENTITY_REFERENCE ||
        type_ == XML_READER_TYPE_ENTITY)
      ThrowDoctype(part_);
    return true;
  }
  // The next Next() passes over the current element's content.
  void Skip() { skip_ = true; }

  bool Element() const { return type_ == XML_READER_TYPE_ELEMENT; }
  bool End() const { return type_ == XML_READER_TYPE_END_ELEMENT; }
  bool Text() const {
    return type_ == XML_READER_TYPE_TEXT || type_ == XML_READER_TYPE_CDATA ||
           type_ == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type_ == XML_READER_TYPE_WHITESPACE;
  }
  // A self-closed element such as <w:p/> yields no end node, so callers close what it opened
  // themselves.
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
  // Both namespace and local name must match; a node without a namespace never matches.
  bool Is(const char* ns, const char* local) const {
    return Equal(xmlTextReaderConstNamespaceUri(reader_), ns) && Equal(xmlTextReaderConstLocalName(reader_), local);
  }
  bool InNamespace(const char* ns) const { return Equal(xmlTextReaderConstNamespaceUri(reader_), ns); }
  // The views point into the reader's own strings; callers use them before the next call to
  // Next().
  std::string_view Local() const { return View(xmlTextReaderConstLocalName(reader_)); }
  std::string_view Value() const { return View(xmlTextReaderConstValue(reader_)); }
  // An absent attribute and an empty one both give "", and callers treat them alike.
  std::string Attribute(const char* ns, const char* local) const {
    xmlChar* v = xmlTextReaderGetAttributeNs(reader_, reinterpret_cast<const xmlChar*>(local),
                                             reinterpret_cast<const xmlChar*>(ns));
    if (!v) return "";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
  }

 private:
  static bool Equal(const xmlChar* a, const char* b) { return a && std::strcmp(reinterpret_cast<const char*>(a), b) == 0; }
  static std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
  }
  static void OnError(void* self, xmlErrorPtr e) {
    auto* x = static_cast<XmlStream*>(self);
    if (!e || e->level < XML_ERR_ERROR || !x->error_.empty()) return;
    std::string msg = e->message ? e->message : "error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    x->error_ = "line " + std::to_string(e->line) + ": " + msg;
  }

  // The reader parses this buffer as it goes, so it is held for the stream's whole life.
  std::string xml_;
  std::string part_;
  xmlTextReaderPtr reader_ = nullptr;
  int type_ = 0;
  bool skip_ = false;
  std::string error_;
};

// Accepts one to six ASCII digits only, so the value stays below a million and cannot overflow:
// "2" gives 2, while "-1", "" or "1234567" give the fallback.
int AttributeInt(const std::string& s, int fallback) {
  if (s.empty() || s.size() > 6) return fallback;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fallback;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- Word -------------------------------------------------------------------

bool IsW(const XmlStream& x) { return x.InNamespace(kW) || x.InNamespace(kWStrict); }
// The transitional namespace is tried first; an empty value there falls through to the strict one.
std::string WAttr(const XmlStream& x, const char* local) {
  std::string v = x.Attribute(kW, local);
  return v.empty() ? x.Attribute(kWStrict, local) : v;
}

// Heading level (1-9, 0: none) by paragraph style id, from word/styles.xml:
// "heading N" and "Title" by name (ids are translated in localised Word,
// names are not), or an outline level, through the basedOn chain.
std::map<std::string, int> ReadWordStyles(XmlStream& x) {
  // One paragraph style as declared: lowercased name, parent id, and outline level (-1 when none).
  struct Style {
    std::string name, basedOn;
    int outline = -1;
  };
  std::map<std::string, Style> styles;
  Style* current = nullptr;
  while (x.Next()) {
    if (!x.Element() || !IsW(x)) {
      // The end of a style clears `current`, so later name or basedOn elements outside a style are
      // ignored.
      if (x.End() && IsW(x) && x.Local() == "style") current = nullptr;
      continue;
    }
    const std::string_view l = x.Local();
    if (l == "style") {
      // Only paragraph styles, or styles with no type, are kept; a repeated styleId reuses one
      // entry, and later values overwrite earlier ones.
      current = WAttr(x, "type") == "paragraph" || WAttr(x, "type").empty() ? &styles[WAttr(x, "styleId")] : nullptr;
      // A self-closed style has no end node, so it is closed here.
      if (x.Empty()) current = nullptr;
    } else if (current && l == "name") {
      current->name = LowerAscii(WAttr(x, "val"));
    } else if (current && l == "basedOn") {
      current->basedOn = WAttr(x, "val");
    } else if (current && l == "outlineLvl") {
      current->outline = AttributeInt(WAttr(x, "val"), -1);
    }
  }
  std::map<std::string, int> levels;
  // Each style walks its basedOn chain, its own definition first, and takes the first level found:
  // "MyHead" based on a style named "heading 2" gives 2.
  for (const auto& [id, first] : styles) {
    const Style* s = &first;
    int level = 0;
    // The chain is bounded: a cycle in a crafted file ends here too.
    for (int step = 0; s && step < 16 && level == 0; ++step) {
      // Exactly nine characters, so "heading 1" to "heading 9" match and "heading 10" does not;
      // outline levels 0-8 map to 1-9.
      if (s->name.size() == 9 && s->name.rfind("heading ", 0) == 0 && s->name[8] >= '1' && s->name[8] <= '9')
        level = s->name[8] - '0';
      else if (s->name == "title")
        level = 1;
      else if (s->outline >= 0 && s->outline < 9)
        level = s->outline + 1;
      auto next = styles.find(s->basedOn);
      s = s->basedOn.empty() || next == styles.end() ? nullptr : &next->second;
    }
    // Only styles that resolve to a heading are stored; a missing id means a plain paragraph.
    if (level) levels[id] = level;
  }
  return levels;
}

// The map from styles.xml wins when it has the id.
int WordStyleLevel(const std::map<std::string, int>& styles, const std::string& id) {
  if (auto it = styles.find(id); it != styles.end()) return it->second;
  // Without styles.xml, the English ids Word writes.
  const std::string l = LowerAscii(id);
  // "Heading1" to "Heading9", in any case, give 1 to 9.
  if (l.size() == 8 && l.rfind("heading", 0) == 0 && l[7] >= '1' && l[7] <= '9') return l[7] - '0';
  return l == "title" ? 1 : 0;
}

// The paragraphs of one part (document, notes, header, footer) in order.
// A paragraph inside another (a text box anchored in it) comes out before
// the one that holds it.
void ReadWordPart(XmlStream& x, const std::map<std::string, int>& styles, std::vector<RawBlock>& out) {
  // Paragraphs still open, innermost last; the innermost closes first and so reaches `out` before
  // its container.
  std::vector<RawBlock> open;
  bool inText = false, inParagraphProps = false, inRunProps = false, hiddenRun = false;
  auto close = [&] {
    out.push_back(std::move(open.back()));
    open.pop_back();
  };
  while (x.Next()) {
    if (x.Text()) {
      // Text counts only inside w:t and goes to the innermost open paragraph.
      if (inText && !open.empty()) open.back().text += Utf8ToU16(x.Value());
      continue;
    }
    if (x.End()) {
      if (!IsW(x)) continue;
      const std::string_view l = x.Local();
      if (l == "p" && !open.empty()) close();
      else if (l == "pPr") inParagraphProps = false;
      else if (l == "rPr") inRunProps = false;
      else if (l == "t") inText = false;
      continue;
    }
    if (!x.Element()) continue;
    // Content that markup compatibility offers twice: the fallback repeats
    // the choice's text.
    if (x.Is(kMc, "Fallback")) {
      x.Skip();
      continue;
    }
    if (!IsW(x)) continue;
    const std::string_view l = x.Local();
    const bool empty = x.Empty();
    // An empty <w:p/> still yields an empty block, keeping paragraph count and order.
    if (l == "p") {
      open.emplace_back();
      if (empty) close();
    } else if (l == "pPr") {
      inParagraphProps = !empty;
    } else if (l == "pStyle" && inParagraphProps && !open.empty()) {
      if (const int level = WordStyleLevel(styles, WAttr(x, "val"))) {
        open.back().kind = BlockKind::kHeading;
        open.back().level = level;
      }
    } else if (l == "outlineLvl" && inParagraphProps && !open.empty()) {
      // A missing or bad value defaults to 9, which is no heading; 0-8 map to levels 1-9 and
      // override any level set by pStyle earlier.
      const int v = AttributeInt(WAttr(x, "val"), 9);
      if (v < 9) open.back().kind = BlockKind::kHeading, open.back().level = v + 1;
    } else if (l == "r") {
      // Each run starts visible until its own properties say otherwise.
      hiddenRun = false;
    } else if (l == "rPr") {
      // Run properties inside pPr belong to the paragraph mark, not to text, so their vanish is
      // not counted.
      inRunProps = !empty && !inParagraphProps;
    } else if (l == "vanish" && inRunProps) {
      const std::string v = WAttr(x, "val");
      // A vanish with no value counts as hidden; only explicit "0", "false" or "off" leave the run
      // visible.
      hiddenRun = v != "0" && v != "false" && v != "off";
    } else if (l == "t") {
      // Text in a hidden run is dropped.
      inText = !empty && !hiddenRun;
    } else if (l == "moveFrom") {
      x.Skip();  // a tracked move's old place: the text stands at its moveTo
    } else if (l == "footnote" || l == "endnote") {
      const std::string type = WAttr(x, "type");
      // The separator lines between body and notes are not note text.
      if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice") x.Skip();
    } else if (inParagraphProps || open.empty() || hiddenRun) {
      // Tab stops and breaks in paragraph properties are not text.
      if (l == "delText" || l == "instrText" || l == "delInstrText") x.Skip();
    } else if (l == "tab" || l == "ptab") {
      open.back().text += u'\t';
    } else if (l == "br" || l == "cr") {
      const std::string type = WAttr(x, "type");
      // Page and column breaks join words with a blank; other breaks are line breaks within the
      // paragraph.
      open.back().text += type == "page" || type == "column" ? u' ' : u'\n';
    } else if (l == "noBreakHyphen") {
      open.back().text += u'-';
    } else if (l == "delText" || l == "instrText" || l == "delInstrText") {
      x.Skip();  // deleted text under tracked changes, field codes
    }
  }
  while (!open.empty()) close();
}

// header1.xml before header2.xml before header10.xml.
std::vector<std::string> NumberedParts(const ZipContainer& zip, const std::string& prefix) {
  // Names are prefix, digits, ".xml"; a non-numeric middle counts as 0. Sorting by number then
  // name puts header2.xml before header10.xml.
  std::vector<std::pair<int, std::string>> found;
  for (const auto& n : zip.Names()) {
    if (n.rfind(prefix, 0) != 0 || n.size() < prefix.size() + 4 || n.substr(n.size() - 4) != ".xml") continue;
    found.emplace_back(AttributeInt(n.substr(prefix.size(), n.size() - prefix.size() - 4), 0), n);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

// ---- OpenDocument -----------------------------------------------------------

// Paragraphs (text:p) and headings (text:h) of content.xml, or of the page
// headers and footers in styles.xml. ODF collapses white space as HTML
// does; text:s, text:tab and text:line-break are the kept ones.
void ReadOdfPart(XmlStream& x, bool headersAndFooters, bool includeNotes, std::vector<RawBlock>& out,
                 std::vector<RawBlock>& notes) {
  // A block still open and whether it began inside a note, which decides where it goes on closing.
  struct Open {
    RawBlock block;
    bool note;
  };
  std::vector<Open> open;
  // Nesting counts for notes and for page headers or footers in styles.xml.
  int noteDepth = 0, pageFrameDepth = 0;
  auto close = [&] {
    (open.back().note ? notes : out).push_back(std::move(open.back().block));
    open.pop_back();
  };
  auto put = [&](char16_t c) {
    std::u16string& t = open.back().block.text;
    // Collapses white space: a blank at a paragraph's start or after a blank or line break is
    // dropped, so "a \n b" becomes "a b".
    if (c == u' ' && (t.empty() || t.back() == u' ' || t.back() == u'\n')) return;
    t += c;
  };
  while (x.Next()) {
    if (x.Text()) {
      // Text outside any paragraph is not read; in styles.xml only text inside a page header or
      // footer counts.
      if (open.empty() || (headersAndFooters && pageFrameDepth == 0)) continue;
      for (char16_t c : Utf8ToU16(x.Value())) put(c == u'\t' || c == u'\n' || c == u'\r' ? u' ' : c);
      continue;
    }
    const bool isText = x.InNamespace(kText);
    if (x.End()) {
      const std::string_view l = x.Local();
      if (isText && (l == "p" || l == "h") && !open.empty()) close();
      else if (isText && l == "note") --noteDepth;
      else if (x.InNamespace(kStyle) && (l.rfind("header", 0) == 0 || l.rfind("footer", 0) == 0)) --pageFrameDepth;
      continue;
    }
    if (!x.Element()) continue;
    const std::string_view l = x.Local();
    const bool empty = x.Empty();
    // Matches style:header, style:footer and their left or first variants, but not names
    // containing "style" such as header-style.
    if (x.InNamespace(kStyle) && (l.rfind("header", 0) == 0 || l.rfind("footer", 0) == 0) &&
        l.find("style") == std::string_view::npos) {
      if (!empty) ++pageFrameDepth;
      continue;
    }
    // Comments and the titles and descriptions of drawings are not prose, so their whole subtrees
    // are skipped.
    if (x.Is(kOffice, "annotation") || x.Is(kSvg, "title") || x.Is(kSvg, "desc")) {
      x.Skip();
      continue;
    }
    if (!isText) continue;
    // Tracked changes hold deleted text, and a note citation is the note's number.
    if (l == "tracked-changes" || l == "note-citation") {
      x.Skip();
    } else if (l == "note") {
      if (!includeNotes) x.Skip();
      else if (!empty) ++noteDepth;
    } else if (l == "p" || l == "h") {
      // Paragraphs in styles.xml outside page headers and footers, such as those in style
      // definitions, are ignored.
      if (headersAndFooters && pageFrameDepth == 0) continue;
      Open o{RawBlock{}, noteDepth > 0};
      if (l == "h") {
        o.block.kind = BlockKind::kHeading;
        // A missing level gives 1; values are clamped, so "0" gives 1 and "12" gives 9.
        o.block.level = std::clamp(AttributeInt(x.Attribute(kText, "outline-level"), 1), 1, 9);
      }
      open.push_back(std::move(o));
      // A self-closed paragraph has no end node and is closed at once.
      if (empty) close();
    } else if (open.empty()) {
      continue;
    } else if (l == "s") {
      // Explicit spaces, kept as written (up to a sane count).
      const int n = std::clamp(AttributeInt(x.Attribute(kText, "c"), 1), 1, 100);
      // Appended directly, bypassing the collapsing in put: c="3" gives three blanks, and "500" is
      // clamped to 100.
      open.back().block.text.append(static_cast<size_t>(n), u' ');
    } else if (l == "tab") {
      open.back().block.text += u'\t';
    } else if (l == "line-break") {
      open.back().block.text += u'\n';
    }
  }
  while (!open.empty()) close();
}

}  // namespace

// Styles are read first so that document paragraphs can resolve their heading levels; every part
// draws on the same inflate budget.
std::vector<RawBlock> ReadDocx(std::string_view bytes, const ReadOptions& o) {
  ZipContainer zip(bytes, o.limits, "Word");
  std::map<std::string, int> styles;
  if (zip.Has("word/styles.xml")) {
    XmlStream x(zip.Read("word/styles.xml"), "word/styles.xml");
    styles = ReadWordStyles(x);
  }
  std::vector<RawBlock> out;
  // Each stream is destroyed before the next part is inflated, so only one part's XML is held at
  // once.
  auto readPart = [&](const std::string& name) {
    XmlStream x(zip.Read(name), name);
    ReadWordPart(x, styles, out);
  };
  readPart("word/document.xml");
  // Order of output: the body, then footnotes, endnotes, headers and footers.
  if (o.includeNotes) {
    for (const char* part : {"word/footnotes.xml", "word/endnotes.xml"})
      if (zip.Has(part)) readPart(part);
    for (const char* prefix : {"word/header", "word/footer"})
      for (const auto& name : NumberedParts(zip, prefix)) readPart(name);
  }
  return out;
}

std::vector<RawBlock> ReadOdt(std::string_view bytes, const ReadOptions& o) {
  ZipContainer zip(bytes, o.limits, "OpenDocument");
  if (zip.Has("META-INF/manifest.xml")) {
    const std::string manifest = zip.Read("META-INF/manifest.xml");
    // A plain substring test on the manifest, done before content.xml is inflated.
    if (manifest.find("encryption-data") != std::string::npos)
      throw DocumentError("an encrypted (password-protected) OpenDocument file: zqe cannot read it; save a copy "
                          "without the password and check that");
  }
  std::vector<RawBlock> out, notes;
  {
    // content.xml is required: Read throws when it is missing.
    XmlStream x(zip.Read("content.xml"), "content.xml");
    ReadOdfPart(x, false, o.includeNotes, out, notes);
  }
  if (o.includeNotes) {
    // Notes come after the whole body, in the order they appeared.
    out.insert(out.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    if (zip.Has("styles.xml")) {
      // Notes are not collected from styles.xml, so this vector only satisfies the parameter.
      std::vector<RawBlock> none;
      XmlStream x(zip.Read("styles.xml"), "styles.xml");
      ReadOdfPart(x, true, false, out, none);
    }
  }
  return out;
}

}  // namespace zqe::cli
