/*
 * Tests the layer that turns a UTF-16 INI file into fixed-size TZQSEDef records: the name hash,
 * the strict decimal parser, the emptiness test, field writing, and LoadSEDefArr itself. LoadTest
 * writes each file into a temporary directory and loads it into an array that starts empty. A
 * reader factory passed to LoadSEDefArr lets two tests inject read failures. Later tests cover
 * surl placeholder checks and the URL formatter, and show that result rules travel beside the
 * records into the instances that LoadSEInstance builds; the rules table is process-wide, so that
 * test resets it on both sides.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "TestSupport.h"
#include "engine/ZQDef.h"
#include "platform/Text.h"
#include "search/SEManager.h"
#include "search/SERules.h"
#include "search/ZQSEInst.h"

namespace zqe {
namespace {

using test::DebugCapture;
using test::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;

// Returns at most the first n units; an n past the end gives the whole string.
std::u16string Cut(std::u16string s, size_t n) { return s.substr(0, n); }

// The empty name hashes to 0, and a lone "a" hashes to 97.
TEST(HashSENameTest, KnownValuesAndLowByteOnly) {
  EXPECT_EQ(HashSEName(u"abc"), -1598676869);
  EXPECT_EQ(HashSEName(u""), 0);
  EXPECT_EQ(HashSEName(u"a"), 97);
  // Only the low byte of each unit counts.
  EXPECT_EQ(HashSEName(u"\u0161b"), HashSEName(u"ab"));  // U+0161 has low byte 0x61 = 'a'
}

// A text parses only if all of it is a decimal integer in int32 range: a plus sign, hex, spaces on
// either side, an empty text, a lone minus and anything past INT32_MAX or below INT32_MIN are
// refused.
TEST(ParseDecimalInt32Test, TakesOnlyDecimalIntegers) {
  struct Case {
    std::u16string_view text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {u"5000", true, 5000},        {u"-1", true, -1},     {u"007", true, 7},
      {u"2147483647", true, INT32_MAX}, {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0},    {u"0x10", false, 0},   {u"+5", false, 0},
      {u"$10", false, 0},           {u"", false, 0},       {u"-", false, 0},
      {u" 5", false, 0},            {u"5 ", false, 0},     {u"99999999999999999999", false, 0},
  };
  // The value is checked only on success, so what a failed parse leaves in v is not pinned.
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ParseDecimalInt32(c.text, v), c.ok) << U16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << U16ToUtf8(c.text);
    }
  }
}

// A zeroed record is empty. Setting len, ver and three texts still leaves it empty, adding surl
// makes it non-empty, and clearing ver alone makes it empty again.
TEST(IsEmptySEDefTest, NeedsLengthVersionAndFourTexts) {
  TZQSEDef d{};
  EXPECT_TRUE(IsEmptySEDef(d));
  d.len = sizeof d;
  d.ver = 1;
  SetFieldText(d.Name, u"n");
  SetFieldText(d.Title, u"t");
  SetFieldText(d.url, u"u");
  EXPECT_TRUE(IsEmptySEDef(d));
  SetFieldText(d.surl, u"s");
  EXPECT_FALSE(IsEmptySEDef(d));
  d.ver = 0;
  EXPECT_TRUE(IsEmptySEDef(d));
}

// Four units hold three characters and the terminator. The 0x7F fill shows the terminator is
// written. "ab" plus the pair needs five units, so the pair is dropped whole, while "a" plus the
// pair needs exactly four and fits.
TEST(SetFieldTextTest, CutsOnAWholeUnitWithoutSplittingSurrogatePairs) {
  ZQEChar field[4];
  std::memset(field, 0x7F, sizeof field);
  SetFieldText(field, u"abcdef");
  EXPECT_EQ(FieldText(field), u"abc");
  SetFieldText(field, u"ab\U0001F600");  // the pair would need units 2 and 3
  EXPECT_EQ(FieldText(field), u"ab");
  SetFieldText(field, u"a\U0001F600");
  EXPECT_EQ(FieldText(field), u"a\U0001F600");
}

// Write stores the text as UTF-16LE with a BOM under a fixed name and returns that path as UTF-16.
class LoadTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::u16string& text) {
    const auto p = tmp_.path() / "engines.ini";
    test::WriteBytes(p, test::Utf16LeWithBom(text));
    return TempDir::u16(p);
  }
  TempDir tmp_;
  TZQSEDefArr arr_;
};

// Of four sections only two load: "nosurl" has no surl and the nameless section is dropped, while
// "Unknown" is kept with its hex timeout.
TEST_F(LoadTest, SectionsLoadAsRecordsInFileOrder) {
  const std::u16string longUa(600, u'u');
  const auto file = Write(
      u"[baidu]\r\nTitle=\u767E\u5EA6\r\nurl=https://www.baidu.com/\r\n"
      u"surl=https://www.baidu.com/s?wd=%s\r\nhttp-timeout=5000\r\nhttp-accept-language=zh-CN\r\n"
      u"tag=b\r\nremark=r\r\nicon=i.ico\r\nhttp-useragent=" + longUa + u"\r\n"
      u"[nosurl]\r\nTitle=x\r\nurl=y\r\n"
      u"[Unknown]\r\nTitle=T\r\nurl=U\r\nsurl=S%s\r\nhttp-timeout=0x10\r\n"
      u"[]\r\nTitle=T\r\nurl=U\r\nsurl=S\r\n");
  DebugCapture cap;
  // The last error is zeroed so the test can show that a successful load leaves it at 0.
  platform::SetLastError(0);
  ASSERT_TRUE(LoadSEDefArr(arr_, file));
  EXPECT_EQ(platform::GetLastError(), 0u);
  ASSERT_EQ(arr_.size(), 2u);

  const TZQSEDef& b = arr_[0];
  // len is the record's byte size, the same 5976 that the static_assert further down pins.
  EXPECT_EQ(b.len, 5976u);
  EXPECT_EQ(b.ver, 1u);
  EXPECT_EQ(FieldText(b.Name), u"baidu");
  EXPECT_EQ(b.ID, HashSEName(u"baidu"));
  EXPECT_EQ(FieldText(b.Title), u"\u767E\u5EA6");
  EXPECT_EQ(FieldText(b.surl), u"https://www.baidu.com/s?wd=%s");
  EXPECT_EQ(b.HttpTimeOut, 5000);
  EXPECT_EQ(FieldText(b.HttpAcceptLanguage), u"zh-CN");
  EXPECT_EQ(FieldText(b.HttpAcceptCharSet), u"");
  EXPECT_EQ(FieldText(b.Tag), u"b");
  EXPECT_EQ(FieldText(b.Remark), u"r");
  EXPECT_EQ(FieldText(b.Icon), u"i.ico");
  // The 600-unit user agent is cut to 511 units, leaving the terminator in the last of the field's
  // 512 units.
  EXPECT_EQ(FieldText(b.HttpUserAgent), Cut(longUa, 511));
  EXPECT_EQ(b.HttpUserAgent[511], 0);
  // Every byte after a terminator is zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&b);
  // Title holds two units (4 bytes), so this scans from its terminator up to url and expects zero
  // padding throughout.
  for (size_t i = offsetof(TZQSEDef, Title) + 4; i < offsetof(TZQSEDef, url); ++i) EXPECT_EQ(bytes[i], 0) << i;

  EXPECT_EQ(FieldText(arr_[1].Name), u"Unknown");  // the loader accepts any name
  // "0x10" fails ParseDecimalInt32, so the timeout stays 0.
  EXPECT_EQ(arr_[1].HttpTimeOut, 0);

  EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] from ")));
  EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] SE define count: 2")));
}

// Section [a] lacks surl and [b] lacks Title, so no record is made; the load still succeeds and
// logs a count of 0.
TEST_F(LoadTest, AFileWithoutUsableSectionsLoadsZeroDefinitions) {
  const auto file = Write(u"[a]\r\nTitle=t\r\nurl=u\r\n[b]\r\nurl=u\r\nsurl=s\r\n");
  DebugCapture cap;
  EXPECT_TRUE(LoadSEDefArr(arr_, file));
  EXPECT_TRUE(arr_.empty());
  EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] SE define count: 0")));
}

// Deleting the file before the second call shows that a non-empty array is kept and reported as
// success without reading.
TEST_F(LoadTest, ASecondLoadKeepsWhatIsLoadedWithoutReadingTheFile) {
  const auto file = Write(u"[a]\r\nTitle=t\r\nurl=u\r\nsurl=s%s\r\n");
  ASSERT_TRUE(LoadSEDefArr(arr_, file));
  std::filesystem::remove(tmp_.path() / "engines.ini");
  EXPECT_TRUE(LoadSEDefArr(arr_, file));
  EXPECT_EQ(arr_.size(), 1u);
}

// A missing file returns false with last error 2, and the count line is still logged.
TEST_F(LoadTest, AMissingFileFailsWithLastError2) {
  DebugCapture cap;
  platform::SetLastError(0);
  EXPECT_FALSE(LoadSEDefArr(arr_, tmp_.dir() + u"missing.ini"));
  EXPECT_EQ(platform::GetLastError(), 2u);
  EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] SE define count: 0")));
}

// A reader that fails on its second section, as a file going away or a
// disk error in the middle of reading would.
class FailingIni : public platform::IniReader {
 public:
  // Section "one" answers Title, url and a one-slot surl, so it makes a complete record before
  // "two" throws.
  std::vector<std::u16string> ReadSections() override { return {u"one", u"two"}; }
  std::u16string ReadString(std::u16string_view section, std::u16string_view key, std::u16string_view) override {
    if (section == u"two") throw std::runtime_error("read fault");
    return key == u"Title" ? u"T" : key == u"url" ? u"U" : key == u"surl" ? u"S%s" : u"";
  }
};

// The exception from the reader becomes a false result with last error 30, and the record already
// made from "one" stays in the array.
TEST_F(LoadTest, AReadFailureFailsWithLastError30AndKeepsEarlierRecords) {
  const auto file = Write(u"[x]\r\n");
  DebugCapture cap;
  platform::SetLastError(0);
  EXPECT_FALSE(LoadSEDefArr(arr_, file, [](std::u16string_view) { return std::make_unique<FailingIni>(); }));
  EXPECT_EQ(platform::GetLastError(), 30u);
  ASSERT_EQ(arr_.size(), 1u);
  EXPECT_EQ(FieldText(arr_[0].Name), u"one");
  EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] SE define count: 1")));
}

// The factory itself throws here, which also ends in last error 30.
TEST_F(LoadTest, AFileThatCannotBeOpenedFailsWithLastError30) {
  const auto file = Write(u"[x]\r\n");
  EXPECT_FALSE(LoadSEDefArr(arr_, file, [](std::u16string_view) -> std::unique_ptr<platform::IniReader> {
    throw std::runtime_error("access denied");
  }));
  EXPECT_EQ(platform::GetLastError(), 30u);
}

// Without exactly one "%s", every check would ask the same question or
// fail; such a definition is reported and gets no record, so no engine.
// A "%" before anything else is the format's own text.
TEST_F(LoadTest, ASurlWithoutExactlyOnePlaceForTheSentenceIsReportedAndDropped) {
  // Each case pairs a surl with the reason text the log must show; a null reason means the record
  // is kept.
  const struct {
    const char16_t* surl;
    const char* reason;  // null: kept
  } cases[] = {
      {u"http://h/s?q=test", "no %s takes the sentence"},
      {u"http://h/s?q=%s&r=%s", "more than one %s"},
      {u"http://h/s?q=%S&r=%s", "more than one %s"},
      {u"http://h/s?q=%5s", "no %s takes the sentence"},
      {u"http://h/s?q=%%s", "no %s takes the sentence"},
      {u"http://h/s?tn=%E7%99%BE&q=%s", nullptr},
      {u"http://h/s?a=%%&q=%S%", nullptr},
  };
  // One section per case, named bing0, bing1 and so on by index, so a log line can be matched to
  // its case.
  std::u16string text;
  for (size_t i = 0; i < std::size(cases); ++i)
    text += u"[bing" + UIntToU16(i) + u"]\r\nTitle=T\r\nurl=u\r\nsurl=" + cases[i].surl + u"\r\n";
  const auto file = Write(text);
  DebugCapture cap;
  ASSERT_TRUE(LoadSEDefArr(arr_, file));
  std::vector<std::u16string> kept;
  for (const TZQSEDef& d : arr_) kept.push_back(FieldText(d.Name));
  std::vector<std::u16string> expectedKept;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "bing" + std::to_string(i);
    if (!cases[i].reason) {
      expectedKept.push_back(Utf8ToU16(name));
      continue;
    }
    EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] SE define " + name + ": bad surl \"" +
                                                U16ToUtf8(cases[i].surl) + "\" (" + cases[i].reason +
                                                "), the definition gets no engine")));
  }
  // The kept records, in file order, must be exactly the cases with a null reason.
  EXPECT_EQ(kept, expectedKept);
}

// The sentence "a b&c" is encoded as a%20b%26c and put at %s or %S. %% becomes %, a valid %XX
// escape is kept, and a stray % is written as %25, as in %zz becoming %25zz.
TEST(SearchUrlFormat, OnlyPercentSTakesTheSentence) {
  const struct {
    const char16_t* format;
    const char16_t* url;
  } cases[] = {
      {u"https://www.baidu.com/s?ie=utf-8&wd=%s", u"https://www.baidu.com/s?ie=utf-8&wd=a%20b%26c"},
      {u"http://h/s?tn=%E7%99%BE&q=%s", u"http://h/s?tn=%E7%99%BE&q=a%20b%26c"},
      {u"http://h/s?q=%S", u"http://h/s?q=a%20b%26c"},
      {u"http://h/s?pct=%%41&q=%s", u"http://h/s?pct=%41&q=a%20b%26c"},
      {u"http://h/s?x=%zz&q=%s&y=%", u"http://h/s?x=%25zz&q=a%20b%26c&y=%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(U16ToUtf8(FormatQueryUrl(c.format, u"a b&c")), U16ToUtf8(c.url));
  // Both %s and %S count as slots, and %% consumes the next %, so "%%%s" has one slot and "q=%%s"
  // has none.
  EXPECT_EQ(SearchUrlSlots(u"q=%s&r=%S"), 2u);
  EXPECT_EQ(SearchUrlSlots(u"q=%%s%E7%"), 0u);
  EXPECT_EQ(SearchUrlSlots(u"%%%s"), 1u);
}

// Bing's entry-selector is cut off mid-attribute and fails to parse; bing's record is still kept.
TEST_F(LoadTest, ResultRulesAreCarriedBesideTheRecordAndABadOneFallsBackToTheBuiltInRules) {
  const auto file = Write(
      u"[bing]\r\nTitle=B\r\nurl=u\r\nsurl=s%s\r\nentry-selector=li.b_algo, div[class~=\r\n"
      u"link-selector=a.t\r\nresult-remark=Snippet\r\n"
      u"[360so]\r\nTitle=S\r\nurl=u\r\nsurl=s%s\r\nentry-selector=article.hit\r\nlink-selector=a.t\r\n"
      u"cite-selector=span.u\r\ndate-mask=*[0-9]?\r\nsnippet-selector=p.s\r\n"
      u"[google]\r\nTitle=G\r\nurl=u\r\nsurl=s%s\r\n");
  // The table is shared by the whole process, so rules left by earlier loads are cleared first.
  TSEDefRulesTable::Process().Reset();
  DebugCapture cap;
  ASSERT_TRUE(LoadSEDefArr(arr_, file));
  ASSERT_EQ(arr_.size(), 3u);
  // The record keeps its size: the rules are not in it.
  static_assert(sizeof(TZQSEDef) == 5976);
  int errors = 0;
  // Exactly one log line may contain "bad ", and it must name bing, the key and the parser's "[1,"
  // position.
  for (const std::string& line : cap.lines()) {
    if (line.find("bad ") == std::string::npos) continue;
    ++errors;
    EXPECT_THAT(line, HasSubstr("bing"));
    EXPECT_THAT(line, HasSubstr("entry-selector"));
    EXPECT_THAT(line, HasSubstr("[1,"));  // the parser's line and column
  }
  EXPECT_EQ(errors, 1);

  TSEInstArr insts;
  LoadSEInstance(arr_, insts);
  ASSERT_EQ(insts.size(), 3u);
  TSERules bingRules;
  // After the failure, bing's link-selector from the file is not kept either: only
  // result-remark=Snippet survives, as RemarkSnippet on otherwise default rules.
  bingRules.RemarkSnippet = true;
  EXPECT_EQ(insts[0]->Rules(), bingRules);
  EXPECT_EQ(insts[1]->Rules().EntrySelector, u"article.hit");
  EXPECT_EQ(insts[1]->Rules().CiteSelector, u"span.u");
  EXPECT_EQ(insts[1]->Rules().DateMask, u"*[0-9]?");
  EXPECT_EQ(insts[1]->Rules().SnippetSelector, u"p.s");
  EXPECT_FALSE(insts[1]->Rules().RemarkSnippet);
  // Google sets no rule keys, so it gets the default rules.
  EXPECT_EQ(insts[2]->Rules(), TSERules{});

  // Bing fell back to its compiled-in rules, which still find hits on its own layout.
  const std::u16string sentence = u"How vexingly quick daft zebras jump over the tall wooden fence";
  // The page uses bing's li.b_algo layout with one linked title and a paragraph holding the
  // sentence.
  const std::u16string page = u"<html><body><ol><li class=\"b_algo\"><h2><a href=\"http://z.example/\">Z</a></h2>"
                              u"<p>" + sentence + u"</p></li></ol></body></html>";
  insts[0]->CheckPage(u"http://q/", page, sentence, u"", false);
  EXPECT_EQ(insts[0]->ErrorCode(), 0);
  EXPECT_EQ(insts[0]->CheckUrl(), u"http://z.example/");
  // Inner text joins the elements as written, with no space between them.
  EXPECT_EQ(insts[0]->CheckRemark(), u"Z" + sentence);
  // The instances are freed before the table is reset again, so later tests start from an empty
  // table.
  FreeSEInstances(insts);
  TSEDefRulesTable::Process().Reset();
}

}  // namespace
}  // namespace zqe
