// Whole definition files through the loader as InitZQE reads them: the INI
// reader, the records, the surl check and the result rules with their
// selector and mask checks.
//
// Input: the bytes of a definition file (UTF-8, or UTF-16 with its BOM).
// No input may crash, hang, leak or raise, and what the loader keeps must
// hold what its checks promise: a surl with exactly one place for the
// sentence, selectors that parse and have no empty compound, a date mask
// that compiles and whose date part agrees with its whole match. Besides,
// the selector lint walks every raw selector value the way the parser
// does: where the parser accepts a value, both see the same empty
// compounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/ZQDef.h"
#include "html/HtmlParser.h"
#include "log/Log4D.h"
#include "platform/FieldText.h"
#include "platform/Platform.h"
#include "platform/Text.h"
#include "search/Mask.h"
#include "search/SERest.h"
#include "search/SERules.h"
#include "search/SelectorLint.h"
#include "search/ZQSEInst.h"

namespace {

size_t EmptyItems(const zqe::html::TCSSSelectorItemGroup& group) {
  size_t n = 0;
  for (const auto& chain : group)
    for (const auto& item : chain) n += item.szTag.empty() && item.Attributes.empty();
  return n;
}

void CheckKeptSelector(const std::u16string& s) {
  if (s.empty()) return;
  const auto group = zqe::html::ParseSelector(s);  // a kept rule parses: a raise ends the run
  if (EmptyItems(group) != 0) std::abort();
}

void CheckLintAgainstParser(std::u16string_view s) {
  zqe::html::TCSSSelectorItemGroup group;
  try {
    group = zqe::html::ParseSelector(s);
  } catch (const zqe::html::EHtmlParserError&) {
    return;
  }
  const zqe::TSelectorLint lint = zqe::LintSelector(s);
  if (lint.Empty.size() != EmptyItems(group)) std::abort();
  if (lint.Empty.empty() != zqe::EmptySelectorMessage(lint).empty()) std::abort();
}

void CheckDateMask(const std::u16string& maskText, std::u16string_view text) {
  if (maskText.empty()) return;
  const zqe::TMask mask(maskText);  // a kept mask compiles: a raise ends the run
  size_t begin = 0, end = 0;
  const bool split = mask.MatchDatePart(text, begin, end);
  if (split && !(begin <= end && end <= text.size() && mask.Matches(text))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    zqe::TLog4D::SetDisableToDisk(true);  // bad rules write error lines
    return "/tmp/zqe-definition-fuzz-" + std::to_string(zqe::platform::CurrentProcessId()) + ".ini";
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string file = zqe::Utf8ToU16(path);
  zqe::TZQSEDefArr arr;
  if (!zqe::LoadSEDefArr(arr, file)) std::abort();  // the file exists and is readable

  for (const TZQSEDef& d : arr) {
    const std::u16string surl = zqe::FieldText(d.surl);
    if (zqe::SearchUrlSlots(surl) != 1) std::abort();
    try {
      zqe::FormatQueryUrl(surl, u"a b&c%41#d");
    } catch (const std::exception&) {
      // URLEncode refuses a format that is no URL; the engine's check
      // reports that as its failure.
    }
    const zqe::TSERules rules = zqe::TSEDefRulesTable::Process().Get(zqe::FieldText(d.Name));
    for (const std::u16string* s : {&rules.EntrySelector, &rules.LinkSelector, &rules.CiteSelector,
                                    &rules.SnippetSelector})
      CheckKeptSelector(*s);
    CheckDateMask(rules.DateMask, surl);
    CheckDateMask(rules.DateMask, zqe::FieldText(d.Title));
  }

  const auto ini = zqe::platform::OpenIniFile(file);
  for (const std::u16string& section : ini->ReadSections()) {
    for (const char16_t* key : {u"entry-selector", u"link-selector", u"cite-selector", u"snippet-selector"})
      CheckLintAgainstParser(ini->ReadString(section, key, u""));
  }
  zqe::TSEDefRulesTable::Process().Reset();
  zqe::TSEDefRestTable::Process().Reset();
  return 0;
}
