// Turns the file a user hands to `zqe check` into the text to check:
// plain text, Word (.docx), OpenDocument text (.odt), PDF, HTML and
// Markdown. Each reader yields the document's paragraphs in reading order,
// headings told apart, and for PDF the page each paragraph stands on, so
// that a report can point back into the document.
//
// Documents are untrusted: every reader bounds what a file can make it
// inflate or allocate, never resolves external references (XML entities,
// DTDs, network), and turns anything it cannot read into DocumentError
// with a message that names what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/TextDecode.h"

namespace zqe::cli {

enum class InputFormat { kAuto, kText, kDocx, kOdt, kPdf, kHtml, kMarkdown };

// "auto", "text"/"txt", "docx", "odt", "pdf", "html"/"htm", "md"/"markdown"
// (any letter case); nullopt for anything else.
std::optional<InputFormat> ParseInputFormat(std::string_view name);
// The short name ParseInputFormat reads back ("docx").
const char* InputFormatName(InputFormat f);
// For messages: "Word (.docx)", "PDF".
const char* InputFormatTitle(InputFormat f);
// Whether this build has the libraries to read `f` (the Windows build reads
// plain text and HTML only).
bool InputFormatBuiltIn(InputFormat f);

class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadLimits {
  // Office and OpenDocument files are zip archives: a few dozen parts, and
  // XML that compresses tenfold or more. These bound what a crafted
  // archive (a zip bomb) can make the reader inflate.
  size_t maxEntries = 10000;
  size_t maxXmlBytes = size_t{64} << 20;  // all parts read, together
};

struct ReadOptions {
  InputFormat format = InputFormat::kAuto;  // kAuto: by content, then by name
  Encoding encoding = Encoding::kAuto;      // plain text, HTML and Markdown
  // Footnotes, endnotes, headers and footers (.docx, .odt): left out by
  // default, as they repeat on every page or interrupt the body's prose.
  bool includeNotes = false;
  ReadLimits limits;
};

enum class BlockKind : uint8_t { kParagraph, kHeading };

// One paragraph or heading of the document's text.
struct TextBlock {
  size_t offset = 0, length = 0;  // into ReadDocument's text, UTF-16 units
  BlockKind kind = BlockKind::kParagraph;
  int level = 0;  // headings: 1 (top) to 9
};

// Where a page begins in the text (PDF): `page` is 1-based.
struct PageStart {
  size_t offset = 0;
  uint32_t page = 0;
};

struct ReadDocumentResult {
  InputFormat format = InputFormat::kText;
  // For the report: "utf-8 with BOM", "docx", "pdf, 12 pages".
  std::string description;
  // The paragraphs, each on a line of its own (separated by "\n"); a line
  // break the writer put inside a paragraph is a "\n" too. Plain text is
  // kept as decoded, its non-blank lines being its paragraphs.
  std::u16string text;
  std::vector<TextBlock> blocks;  // in text order, not overlapping
  std::vector<PageStart> pages;   // empty unless the document has pages
};

// What the content says the file is (zip with word/document.xml or
// content.xml, "%PDF-", an HTML start), else its name's extension, else
// plain text. A zip that is neither Word nor OpenDocument, or an OLE file
// (encrypted Office, old .doc), is an error here already.
InputFormat DetectInputFormat(std::string_view bytes, std::string_view path);

// Reads `bytes` (the whole file; `path` only for its extension and for
// messages). Throws DocumentError.
ReadDocumentResult ReadDocument(std::string_view bytes, std::string_view path, const ReadOptions& options);

// Where a text offset stands: the paragraph (1-based, counted within the
// page for paged documents, where a paragraph carried over from the page
// before counts as the page's first), the offset into that paragraph (or
// into its part on this page) in UTF-16 units, and the page (0: none).
struct TextPlace {
  uint32_t page = 0;
  uint32_t paragraph = 0;  // 0: in no paragraph
  size_t column = 0;
};
TextPlace PlaceOf(const std::vector<TextBlock>& blocks, const std::vector<PageStart>& pages, size_t offset);
// "page 12, paragraph 3" or "paragraph 48"; empty for no paragraph.
std::string PlaceText(const TextPlace& p);

// ---- the parts, for the tests and the fuzzer --------------------------------

// Joins a line of running text to the paragraph it continues: hyphenation
// at the line end undone ("exam-" + "ple"), no blank between two Chinese
// or Japanese characters, a blank otherwise.
void JoinLine(std::u16string& paragraph, std::u16string_view line);

// One paragraph as a reader finds it, before the blocks are laid out.
struct RawBlock {
  BlockKind kind = BlockKind::kParagraph;
  int level = 0;
  std::u16string text;
  uint32_t page = 0;  // where it starts; 0: no pages
  // Later pages this paragraph runs on to: offset into `text`, page.
  std::vector<PageStart> pageBreaks;
};

// The container readers (libzip and libxml2; unavailable in builds
// without them, where they throw DocumentError).
std::vector<RawBlock> ReadDocx(std::string_view bytes, const ReadOptions& options);
std::vector<RawBlock> ReadOdt(std::string_view bytes, const ReadOptions& options);
// poppler; `pageCount` is set to the number of pages.
std::vector<RawBlock> ReadPdf(std::string_view bytes, uint32_t& pageCount);
// cmark: the Markdown text as UTF-8.
std::vector<RawBlock> ReadMarkdown(std::string_view utf8);
// The project's own HTML parser: the visible text.
std::vector<RawBlock> ReadHtml(std::u16string_view html);

}  // namespace zqe::cli
