// The document readers of zqe check: each format's paragraphs, headings and
// pages, the bad inputs each reader must refuse with a clear message, and
// where a sentence stands. The documents under tests/data/documents are
// written by data/demo/make_documents.py --fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/DocumentReader.h"
#include "host/Report.h"
#include "host/SentenceSplit.h"
#include "platform/Text.h"

// The sample PDF's font is not embedded, so poppler looks for one through
// fontconfig, which keeps what it loaded until the process ends: not ours
// to free, and not a leak of the readers.
#if !defined(ZQE_PLATFORM_WINDOWS)
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // LeakSanitizer reads its suppression rules from this hook, one rule per line. A "leak:" rule
  // drops any leak report whose stack passes through a library matching the pattern, so
  // fontconfig's cache does not fail the sanitized test run.
  return "leak:libfontconfig.so\n";
}
#endif

namespace zqe::cli {
namespace {

namespace fs = std::filesystem;

// Paths baked in at build time are POSIX paths; under Wine they live on Z:.
std::string Fixture(const std::string& name) {
  // The fixture directory comes from the build as a POSIX path. When that path is missing but the
  // same path under the Z: drive exists, the Z: form is used. For example, "/a/b/sample.pdf"
  // becomes "Z:/a/b/sample.pdf". Otherwise the plain path is returned, whether or not it exists.
  const std::string p = std::string(ZQE_DOCUMENT_FIXTURES) + "/" + name;
  if (!fs::exists(p) && fs::exists("Z:" + p)) return "Z:" + p;
  return p;
}

std::string Bytes(const std::string& path) {
  // Binary mode keeps the bytes exactly as stored. This matters for zip and PDF fixtures and for
  // any "\r\n" a text fixture holds.
  std::ifstream f(path, std::ios::binary);
  // EXPECT_TRUE records a failure but lets the test go on. A missing fixture then reaches the
  // reader as an empty string.
  EXPECT_TRUE(f) << path;
  // The whole stream is read into one string, so every reader gets the file's full bytes at once.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

ReadDocumentResult Read(const std::string& name, ReadOptions o = {}) {
  // The resolved path goes to ReadDocument as well as the bytes, because format detection can fall
  // back on the file name.
  const std::string path = Fixture(name);
  return ReadDocument(Bytes(path), path, o);
}

std::vector<std::string> Sentences(const ReadDocumentResult& r) {
  std::vector<std::string> out;
  // The sentences are split from the reader's UTF-16 text and turned into UTF-8. This lets gtest
  // compare two formats' results with == and print them when they differ.
  for (const auto& s : SplitSentences(r.text)) out.push_back(U16ToUtf8(s.text));
  return out;
}

// One line per block: "h1 text" or "p text", line breaks shown as "|".
std::string Dump(const ReadDocumentResult& r) {
  std::string out;
  for (const TextBlock& b : r.blocks) {
    // Block offsets and lengths count UTF-16 units in r.text, so the substring is taken on a
    // u16string_view before converting to UTF-8.
    std::string text = U16ToUtf8(std::u16string_view(r.text).substr(b.offset, b.length));
    // A newline inside a block is replaced, so each block stays on its own line of the dump and a
    // line break within it shows as "|".
    for (char& c : text)
      if (c == '\n') c = '|';
    // Headings carry their level, so a level-2 heading dumps as "h2 ...". Every other kind dumps
    // as "p ...".
    if (b.kind == BlockKind::kHeading) {
      out += 'h';
      out += std::to_string(b.level);
    } else {
      out += 'p';
    }
    out += ' ';
    out += text;
    out += '\n';
  }
  return out;
}

// The message a format this build cannot read gives.
void ExpectNotBuilt(const std::string& name, InputFormat f) {
  try {
    // Reading must throw for a format whose library is not linked in. The catch below checks the
    // message.
    Read(name);
    // Only reached when Read returned normally, which for an unbuilt format is itself the failure.
    ADD_FAILURE() << name << " was read by a build without its library";
  } catch (const DocumentError& e) {
    // The message must name the format by its title and also hold the fixed "cannot read" phrase.
    // Both are checked as substrings, so any wording around them is allowed.
    EXPECT_NE(std::string(e.what()).find(InputFormatTitle(f)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("this build of zqe cannot read"), std::string::npos) << e.what();
  }
}

TEST(DocumentReaderTest, EveryFormatOfTheSampleGivesThePlainTextsSentences) {
  // The plain-text sample lives three directories above the fixtures. Its sentences are the
  // reference every other format must reproduce exactly.
  const auto plain = Read("../../../data/demo/sample.txt");
  const auto expected = Sentences(plain);
  // Nineteen sentences split from the plain text: the title plus eighteen. If this fails, the
  // sample itself changed and the rest of the comparison means nothing.
  ASSERT_EQ(expected.size(), 19u);  // the title and eighteen sentences
  const struct {
    const char* file;
    InputFormat format;
  } kCases[] = {{"sample.docx", InputFormat::kDocx}, {"sample.odt", InputFormat::kOdt},
                {"sample.pdf", InputFormat::kPdf},   {"sample.html", InputFormat::kHtml},
                {"sample.md", InputFormat::kMarkdown}};
  // A format missing from this build is not skipped. It must give the not-built message instead,
  // so a build without a library still exercises its refusal path.
  for (const auto& c : kCases) {
    if (!InputFormatBuiltIn(c.format)) {
      ExpectNotBuilt(c.file, c.format);
      continue;
    }
    const auto r = Read(c.file);
    EXPECT_EQ(r.format, c.format) << c.file;
    // The whole sentence list must match the plain text's. Any lost, extra or merged word in a
    // format's reader shows here with the file name.
    EXPECT_EQ(Sentences(r), expected) << c.file;
    // The title is a heading; the eight lines of text, eight paragraphs.
    ASSERT_EQ(r.blocks.size(), 8u) << c.file;
    EXPECT_EQ(r.blocks[0].kind, BlockKind::kHeading) << c.file;
    EXPECT_EQ(r.blocks[1].kind, BlockKind::kParagraph) << c.file;
    // Only the PDF reader records page starts. Every other format must leave pages empty, so
    // places in them carry no page number.
    EXPECT_EQ(r.pages.empty(), c.format != InputFormat::kPdf) << c.file;
  }
}

TEST(DocumentReaderTest, PdfParagraphsRunOnAcrossPagesWithHyphenationUndone) {
  if (!InputFormatBuiltIn(InputFormat::kPdf)) GTEST_SKIP() << "this build reads no PDF";
  const auto r = Read("sample.pdf");
  // The description names the format and the page count the reader found.
  EXPECT_EQ(r.description, "pdf, 2 pages");
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_EQ(r.pages[0].page, 1u);
  EXPECT_EQ(r.pages[1].page, 2u);
  // Page 2 begins inside the sourdough paragraph ("within a few" | "hours
  // of a feeding"), whose "stron-" / "ger" was hyphenated at a line end.
  const std::u16string_view text = r.text;
  // The paragraph that crosses pages must have been joined into one run of text with a space where
  // the page broke.
  const size_t hours = text.find(u"within a few hours of a feeding");
  ASSERT_NE(hours, std::u16string::npos);
  // Page 2 starts right after "within a few ", i.e. at the "h" of "hours". So the page start falls
  // inside a paragraph rather than at a block boundary.
  EXPECT_EQ(r.pages[1].offset, hours + std::u16string_view(u"within a few ").size());
  // "stron-" at a line end followed by "ger" must come out as one word with the hyphen dropped.
  EXPECT_NE(text.find(u"grows stronger the longer"), std::u16string::npos);
  const TextPlace p = PlaceOf(r.blocks, r.pages, r.pages[1].offset);
  // Paragraphs are counted from the page's start. The paragraph that runs onto page 2 is paragraph
  // 1 there, even though it began on page 1.
  EXPECT_EQ(PlaceText(p), "page 2, paragraph 1");
  const TextPlace lighthouse = PlaceOf(r.blocks, r.pages, text.find(u"The lighthouse keeper"));
  EXPECT_EQ(PlaceText(lighthouse), "page 2, paragraph 3");
  // The lighthouse sentence opens its paragraph, so its column within it is 0.
  EXPECT_EQ(lighthouse.column, 0u);
}

TEST(DocumentReaderTest, WordBodyInOrderWithTablesTextBoxesAndTrackedChanges) {
  if (!InputFormatBuiltIn(InputFormat::kDocx)) GTEST_SKIP() << "this build reads no .docx";
  // Deleted text, text moved away, field codes, hidden runs and the
  // fallback copy of the text box are not text; inserted text, field
  // results and a line break are.
  EXPECT_EQ(Dump(Read("structure.docx")),
            "h2 Results\n"
            "p Before the table inserted words.\n"
            "p Cell one.\n"
            "p Cell two.\n"
            "p 7 is the page|and a second line\n"
            "p Text box.\n"
            "p Anchor paragraph.\n"
            "p Moved here words.\n");
}

TEST(DocumentReaderTest, NotesHeadersAndFootersOnlyWhenAskedFor) {
  for (const char* file : {"sample.docx", "sample.odt"}) {
    // Any build without the Office reader skips the whole test, before either file is read.
    if (!InputFormatBuiltIn(InputFormat::kDocx)) GTEST_SKIP() << "this build reads no Office files";
    ReadOptions o;
    const auto body = Read(file, o);
    // By default the body alone is read: neither the footnote nor the header text appears.
    EXPECT_EQ(body.text.find(u"footnote"), std::u16string::npos) << file;
    EXPECT_EQ(body.text.find(u"running header"), std::u16string::npos) << file;
    // includeNotes brings in both the notes and the running header.
    o.includeNotes = true;
    const auto all = Read(file, o);
    // Exactly two more blocks: the footnote and the header line, each as one paragraph.
    ASSERT_EQ(all.blocks.size(), body.blocks.size() + 2) << file;
    const std::string dump = Dump(all);
    // The two extra paragraphs appear one after the other: the footnote first, then the header.
    EXPECT_NE(dump.find("p This footnote names a lighthouse on the northern coast.\n"
                        "p Notes on technology, a running header line\n"),
              std::string::npos)
        << file << ":\n" << dump;
    // The body comes first, unchanged.
    EXPECT_EQ(all.text.substr(0, body.text.size()), body.text) << file;
  }
}

// Each bad input: the file, and a part of the one message it must give.
TEST(DocumentReaderTest, BadInputsGiveAClearErrorAndNothingElse) {
  const struct {
    const char* file;
    InputFormat needs;  // the reader that must be built for the case
    const char* message;
  } kCases[] = {
      {"damaged.docx", InputFormat::kDocx, "a damaged Word file: its zip archive cannot be opened"},
      {"corrupt.docx", InputFormat::kDocx, "a damaged Word file: word/document.xml does not inflate"},
      {"encrypted.pdf", InputFormat::kPdf, "an encrypted PDF that needs a password"},
      {"scanned.pdf", InputFormat::kPdf, "a PDF without a text layer (2 pages of images only"},
      {"encrypted.odt", InputFormat::kOdt, "an encrypted (password-protected) OpenDocument file"},
      {"password.docx", InputFormat::kText, "an encrypted (password-protected) Office document"},
      {"bomb.docx", InputFormat::kDocx, "whose XML inflates to more than the limit (at word/document.xml)"},
      {"xxe.docx", InputFormat::kDocx, "word/document.xml declares a document type or entities"},
      {"xxe-utf16.docx", InputFormat::kDocx, "word/document.xml declares a document type or entities"},
      {"laughs.docx", InputFormat::kDocx, "word/document.xml declares a document type or entities"},
      {"pdf-named.docx", InputFormat::kText, "named as Word (.docx), but it holds a PDF document"},
      {"text-named.docx", InputFormat::kText, "named as Word (.docx), but it is not one: it is not a zip archive"},
  };
  for (const auto& c : kCases) {
    // A case whose reader is not built is skipped. The kText cases always run, since plain text
    // needs no library (see the last assertions of FormatNamesRoundTrip).
    if (!InputFormatBuiltIn(c.needs)) continue;
    try {
      const auto r = Read(c.file);
      // Any input here that reads without throwing is a failure. The text it produced is shown to
      // help find out why.
      ADD_FAILURE() << c.file << " was read: " << U16ToUtf8(r.text);
    } catch (const DocumentError& e) {
      // Each case must fail with its own message, matched as a substring. A different error for
      // the same file still fails.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
    }
  }
}

TEST(DocumentReaderTest, ContainerLimitsBoundEntriesAndInflatedXml) {
  if (!InputFormatBuiltIn(InputFormat::kDocx)) GTEST_SKIP() << "this build reads no .docx";
  ReadOptions o;
  o.limits.maxEntries = 3;  // sample.docx has seven
  // The try/catch inside EXPECT_THROW checks the message and then rethrows. That way EXPECT_THROW
  // still sees a DocumentError, and a missing throw fails.
  EXPECT_THROW(
      {
        try {
          Read("sample.docx", o);
        } catch (const DocumentError& e) {
          // The message states both the archive's entry count and the limit it broke. Here that is
          // 7 entries against a limit of 3.
          EXPECT_NE(std::string(e.what()).find("a zip archive of 7 entries, more than the 3"), std::string::npos)
              << e.what();
          throw;
        }
      },
      DocumentError);
  // Options are reset so the low entry limit from above no longer applies. Only the XML size limit
  // differs from the defaults in the next reads.
  o = ReadOptions{};
  o.limits.maxXmlBytes = 2000;  // its parts together inflate to more
  // With the inflated-XML limit at 2000 bytes, the sample's parts exceed it and the read throws.
  EXPECT_THROW(Read("sample.docx", o), DocumentError);
  o.limits.maxXmlBytes = 200000;
  // A limit of 200000 bytes is enough for the sample, which then reads its usual eight blocks.
  EXPECT_EQ(Read("sample.docx", o).blocks.size(), 8u);
}

TEST(DocumentReaderTest, ANamedFormatMustMatchTheContent) {
  if (!InputFormatBuiltIn(InputFormat::kDocx)) GTEST_SKIP() << "this build reads no .docx";
  const struct {
    const char* file;
    InputFormat format;
    const char* message;  // empty: read
  } kCases[] = {
      {"sample.docx", InputFormat::kOdt, "said to be OpenDocument text (.odt) (--input-format odt), but it holds a "
                                         "Word (.docx) document"},
      {"sample.docx", InputFormat::kText, "said to be plain text (--input-format text), but it holds a Word"},
      {"sample.md", InputFormat::kPdf, "it does not start with %PDF-"},
      {"sample.md", InputFormat::kText, ""},
      {"sample.html", InputFormat::kText, ""},
      // The flag settles a name that says otherwise.
      {"pdf-named.docx", InputFormat::kPdf, ""},
  };
  for (const auto& c : kCases) {
    ReadOptions o;
    // A format given in the options is what the content must match; detection from the name is not
    // used.
    o.format = c.format;
    // An empty expected message means the read must succeed with the forced format.
    if (std::string(c.message).empty()) {
      // Forcing the PDF reader needs it built. Without it, the case is skipped rather than
      // expected to fail.
      if (c.format == InputFormat::kPdf && !InputFormatBuiltIn(InputFormat::kPdf)) continue;
      EXPECT_NO_THROW(Read(c.file, o)) << c.file;
      continue;
    }
    try {
      Read(c.file, o);
      // Reaching this line means a mismatched forced format was read instead of refused.
      ADD_FAILURE() << c.file << " read as " << InputFormatName(c.format);
    } catch (const DocumentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.file << ": " << e.what();
    }
  }
}

TEST(DocumentReaderTest, DetectsByContentFirstThenByName) {
  // The real archive and PDF bytes are loaded once, so each case can pair them with a different
  // name or with none.
  const std::string docx = Bytes(Fixture("sample.docx")), odt = Bytes(Fixture("sample.odt")),
                    pdf = Bytes(Fixture("sample.pdf"));
  const struct {
    std::string bytes;
    const char* path;
    InputFormat format;
  } kCases[] = {
      {docx, "thesis.docx", InputFormat::kDocx}, {docx, "noname", InputFormat::kDocx},
      {odt, "report", InputFormat::kOdt},        {pdf, "-", InputFormat::kPdf},
      {"# Title\n", "notes.md", InputFormat::kMarkdown}, {"<!DOCTYPE html><p>x", "page", InputFormat::kHtml},
      {"<p>x</p>", "page.HTM", InputFormat::kHtml}, {"plain words", "a.txt", InputFormat::kText},
      {"plain words", "", InputFormat::kText},
  };
  // Zip and PDF content decide the format whatever the name is, even "noname" or "-". Markdown
  // here is recognised by its ".md" name. HTML is recognised by a doctype or by an ".HTM" name in
  // any case. Plain words fall back to text, even with an empty path.
  for (const auto& c : kCases) EXPECT_EQ(DetectInputFormat(c.bytes, c.path), c.format) << c.path;
  // A zip archive that is neither Word nor OpenDocument is refused rather than treated as text.
  EXPECT_THROW(DetectInputFormat(std::string("PK\x03\x04", 4) + "junk", "archive.zip"), DocumentError);
}

TEST(DocumentReaderTest, HtmlVisibleTextWithHeadingsAndParagraphs) {
  const struct {
    const char* name;
    const char* html;
    const char* dump;
  } kCases[] = {
      {"scripts, styles, head and hidden elements are not text",
       "<html><head><title>T</title><style>p{}</style></head><body><script>var x;</script><p>One.</p>"
       "<div hidden>no</div><p style=\"display: none\">no</p><!-- no --><p>Two.</p></body></html>",
       "p One.\np Two.\n"},
      {"headings as headings, text between blocks as paragraphs",
       "<h1>Top</h1>loose text<h3>Sub <b>bold</b></h3><ul><li>item one</li><li>item two</li></ul>",
       "h1 Top\np loose text\nh3 Sub bold\np item one\np item two\n"},
      {"white space collapses, a line break between Chinese characters is none",
       "<p>  a\n   b\t c </p><p>中文\n  继续, and\nmore</p>", "p a b c\np 中文继续, and more\n"},
      {"references decoded, br a line break, pre kept",
       "<p>A &amp; B&nbsp;C<br>next</p><pre>x  y\nz</pre>", "p A & B\xC2\xA0" "C|next\np x  y|z\n"},
      {"table cells are paragraphs", "<table><tr><td>a1</td><td>b1</td></tr></table>", "p a1\np b1\n"},
  };
  // The expected dumps hold &nbsp; as U+00A0's UTF-8 bytes. That literal is split so the "C" after
  // it is not read into the hex escape.
  for (const auto& c : kCases) {
    // The ".html" name makes detection pick the HTML reader even for fragments without a doctype.
    const auto r = ReadDocument(c.html, "page.html", ReadOptions{});
    EXPECT_EQ(Dump(r), c.dump) << c.name;
  }
}

TEST(DocumentReaderTest, DeeplyNestedHtmlIsReadWithoutRecursion) {
  std::string page;
  // 200000 nested divs, none of them closed. A reader that recursed once per element would exhaust
  // the stack long before reaching the text.
  for (int i = 0; i < 200000; ++i) page += "<div>";
  page += "deep text";
  const auto r = ReadDocument(page, "deep.html", ReadOptions{});
  // Unclosed elements at the end of input still give their text as one paragraph.
  EXPECT_EQ(Dump(r), "p deep text\n");
}

TEST(DocumentReaderTest, MarkdownTextWithoutMarkup) {
  if (!InputFormatBuiltIn(InputFormat::kMarkdown)) {
    // Without the Markdown library, only the not-built message is checked and the test ends.
    ExpectNotBuilt("sample.md", InputFormat::kMarkdown);
    return;
  }
  const auto r = ReadDocument(
      "Title\n=====\n\nSome *emphasis* and `code` and a [link](http://x.example).\nSoft\nbreak, 中文\n继续.\n\n"
      "```\nint code_block;\n```\n\n> quoted text\n\n- item ![alt text](i.png) one\n\n## Two  \nhard\\\nbreak\n",
      "notes.md", ReadOptions{});
  // Markup is dropped and only text is kept. Soft breaks become spaces, except between Chinese
  // characters. The fenced code block is gone. The image leaves nothing, hence the two spaces in
  // "item  one". A backslash at a line end becomes a line break, shown as "|".
  EXPECT_EQ(Dump(r),
            "h1 Title\n"
            "p Some emphasis and code and a link. Soft break, 中文继续.\n"
            "p quoted text\n"
            "p item  one\n"
            "h2 Two\n"
            "p hard|break\n");
}

TEST(DocumentReaderTest, PlainTextKeepsItsOffsetsAndCountsLinesAsParagraphs) {
  const auto r = ReadDocument("  First line.\n\n\nSecond line. More.\r\nThird", "a.txt", ReadOptions{});
  // The plain-text reader keeps the input unchanged: leading spaces, blank lines and the "\r\n"
  // all stay. This keeps offsets the same as in the file.
  EXPECT_EQ(r.text, u"  First line.\n\n\nSecond line. More.\r\nThird");
  // Blocks skip the leading spaces and blank lines. Each non-empty line is one paragraph, without
  // its line end.
  EXPECT_EQ(Dump(r), "p First line.\np Second line. More.\np Third\n");
  // "More." lies in the second non-empty line, so it is paragraph 2, with no page part because
  // plain text has no pages.
  EXPECT_EQ(PlaceText(PlaceOf(r.blocks, r.pages, r.text.find(u"More."))), "paragraph 2");
  // "Second line. " is 13 units long, so "More." starts at column 13 of its paragraph.
  EXPECT_EQ(PlaceOf(r.blocks, r.pages, r.text.find(u"More.")).column, 13u);
  // Binary data is not text to check.
  EXPECT_THROW(ReadDocument(std::string("\x7F" "ELF\0\0\0", 7), "program", ReadOptions{}), DocumentError);
}

TEST(DocumentReaderTest, JoinLineUndoesHyphenationAndKeepsWordsApart) {
  const struct {
    const char16_t* paragraph;
    const char16_t* line;
    const char16_t* joined;
  } kCases[] = {
      {u"an exam-", u"ple", u"an example"},        {u"soft\u00AD", u"ware", u"software"},
      {u"well-", u"Known", u"well- Known"},        {u"1990-", u"2000", u"1990- 2000"},
      {u"中文", u"继续", u"中文继续"},            {u"word", u"  next ", u"word next "},
      {u"", u"first", u"first"},                   {u"ends 中", u"Latin", u"ends 中 Latin"},
  };
  for (const auto& c : kCases) {
    std::u16string p = c.paragraph;
    // JoinLine appends the line to the paragraph in place. In the cases, a hyphen before a
    // lowercase letter is removed, and a soft hyphen is removed. A hyphen before a capital or a
    // digit is kept and followed by a space. No space goes between two Chinese texts. The line's
    // leading spaces shrink to one separator, and nothing is added to an empty paragraph.
    JoinLine(p, c.line);
    EXPECT_EQ(p, std::u16string(c.joined)) << U16ToUtf8(c.paragraph) << " + " << U16ToUtf8(c.line);
  }
}

TEST(DocumentReaderTest, PlaceOfCountsParagraphsWithinPages) {
  // Three paragraphs; page 2 begins inside the second.
  const std::vector<TextBlock> blocks = {{0, 10}, {11, 20}, {32, 5}};
  const std::vector<PageStart> pages = {{0, 1}, {20, 2}};
  const struct {
    size_t offset;
    const char* place;
    size_t column;
  } kCases[] = {{0, "page 1, paragraph 1", 0},  {12, "page 1, paragraph 2", 1}, {25, "page 2, paragraph 1", 5},
                {33, "page 2, paragraph 2", 1}, {10, "page 1, paragraph 1", 10}};
  for (const auto& c : kCases) {
    const TextPlace p = PlaceOf(blocks, pages, c.offset);
    EXPECT_EQ(PlaceText(p), c.place) << c.offset;
    EXPECT_EQ(p.column, c.column) << c.offset;
  }
  // Without pages, paragraphs are counted over the whole text: offset 33 lies in the third block.
  EXPECT_EQ(PlaceText(PlaceOf(blocks, {}, 33)), "paragraph 3");
  // With no blocks at all, the place text is empty.
  EXPECT_EQ(PlaceText(PlaceOf({}, {}, 3)), "");
}

TEST(DocumentReaderTest, FormatNamesRoundTrip) {
  for (InputFormat f : {InputFormat::kAuto, InputFormat::kText, InputFormat::kDocx, InputFormat::kOdt,
                        InputFormat::kPdf, InputFormat::kHtml, InputFormat::kMarkdown})
    EXPECT_EQ(ParseInputFormat(InputFormatName(f)), f);
  // Parsing ignores case and also accepts "HTM" for HTML.
  EXPECT_EQ(ParseInputFormat("HTM"), InputFormat::kHtml);
  // A name the tool does not read gives nullopt rather than a fallback format.
  EXPECT_EQ(ParseInputFormat("doc"), std::nullopt);
  // Plain text and HTML need no library: every build reads them.
  EXPECT_TRUE(InputFormatBuiltIn(InputFormat::kText));
  EXPECT_TRUE(InputFormatBuiltIn(InputFormat::kHtml));
}

// The reports show where each sentence stands, and the HTML report the
// document's paragraphs and headings.
TEST(DocumentReportTest, ReportsShowPlacesParagraphsAndHeadings) {
  Report r;
  r.engines = {"bing"};
  DocumentReport d;
  d.path = "thesis.docx";
  d.format = "docx";
  d.text = u"Title\nFirst sentence here. Second one here.\nLast paragraph text.";
  const size_t second = d.text.find(u"First"), third = d.text.find(u"Last");
  // The second block ends before the newline (third - 1), so the paragraph text holds no line
  // break. Page 2 starts exactly at the third block.
  d.blocks = {{0, 5, BlockKind::kHeading, 1},
              {second, third - 1 - second, BlockKind::kParagraph, 0},
              {third, d.text.size() - third, BlockKind::kParagraph, 0}};
  d.pages = {{0, 1}, {third, 2}};
  for (const auto& s : SplitSentences(d.text)) {
    SentenceResult sr;
    // Each sentence's place comes from the same PlaceOf the readers' tests use, so the report only
    // renders what it is given.
    sr.place = PlaceOf(d.blocks, d.pages, s.offset);
    sr.sentence = s;
    sr.answers = {EngineAnswer{Outcome::kNoHit}};
    sr.verdict = Verdict::kOriginal;
    d.sentences.push_back(sr);
  }
  // Sentence 3 is "Last paragraph text."; marking it not checked makes the HTML wrap it in a mark
  // whose title gives its place.
  d.sentences[3].verdict = Verdict::kNotChecked;
  r.documents.push_back(d);
  // A document that failed to read carries its path and error but no text or sentences.
  DocumentReport bad;
  bad.path = "broken.docx";
  bad.error = "a damaged Word file";
  r.documents.push_back(bad);

  const std::string text = RenderText(r);
  // The place printed is page then paragraph within that page. The last sentence sits on page 2 as
  // its first paragraph.
  EXPECT_NE(text.find("at page 2, paragraph 1"), std::string::npos) << text;
  EXPECT_NE(text.find("at page 1, paragraph 2"), std::string::npos) << text;
  // A failed document is still listed, numbered from 1, with its error in place of any results.
  EXPECT_NE(text.find("Document 2: broken.docx: not read: a damaged Word file"), std::string::npos) << text;

  const std::string html = RenderHtml(r);
  // A level-1 heading of the document is rendered as h3 inside the report.
  EXPECT_NE(html.find("<h3>Title</h3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>First sentence here. Second one here.</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("(page 2, paragraph 1)\">Last paragraph text.</mark>"), std::string::npos) << html;
  EXPECT_NE(html.find("<b>Not read:</b> a damaged Word file"), std::string::npos);

  const auto json = nlohmann::json::parse(RenderJson(r));
  const auto& s = json["documents"][0]["sentences"][3];
  EXPECT_EQ(s["page"], 2);
  EXPECT_EQ(s["paragraph"], 1);
  // paragraph_offset is 0 because the sentence opens its paragraph.
  EXPECT_EQ(s["paragraph_offset"], 0);
  EXPECT_EQ(json["documents"][0]["format"], "docx");
  EXPECT_EQ(json["documents"][1]["error"], "a damaged Word file");
}

}  // namespace
}  // namespace zqe::cli
