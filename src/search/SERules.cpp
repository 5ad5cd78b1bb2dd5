/*
 * Turns an engine's definition-file section into a TSERules value and vets it before an engine
 * uses it. ReadSERules only reads and splits. CheckSERules then parses each non-empty selector and
 * the date mask; on the first bad one it clears every selector and mask field, so the compiled-in
 * extraction applies as a whole. SnippetRemark shapes a snippet into a remark. TSEDefRulesTable
 * keeps one TSERules per definition name in a process-wide table behind a mutex; Set fills it and
 * Get copies a value out.
 */
#include "search/SERules.h"

#include "html/HtmlParser.h"
#include "log/zqTrace.h"
#include "platform/FieldText.h"
#include "platform/LazyGlobal.h"
#include "platform/Text.h"
#include "search/Mask.h"
#include "search/SelectorLint.h"
#include "search/ZQSEInst.h"

namespace zqe {

// Every key is read with an empty default, so an absent key leaves its field empty, which means
// the compiled-in rule. The two flags turn on only when the value is "snippet" or "target" as
// SameTextAscii compares them. Any other value, empty included, leaves them false.
TSERules ReadSERules(platform::IniReader& Ini, std::u16string_view Section) {
  auto read = [&](std::u16string_view key) { return Ini.ReadString(Section, key, u""); };
  TSERules rules;
  rules.EntrySelector = std::u16string(Trim(read(u"entry-selector")));
  rules.LinkSelector = std::u16string(Trim(read(u"link-selector")));
  rules.CiteSelector = std::u16string(Trim(read(u"cite-selector")));
  rules.SnippetSelector = std::u16string(Trim(read(u"snippet-selector")));
  rules.DateMask = std::u16string(Trim(read(u"date-mask")));
  rules.BlockTitles = SplitRuleList(read(u"block-title"));
  rules.BlockUrlParts = SplitRuleList(read(u"block-url"));
  rules.BlockTextParts = SplitRuleList(read(u"block-text"));
  rules.ResultTextParts = SplitRuleList(read(u"result-text"));
  rules.NoResultsTextParts = SplitRuleList(read(u"no-results-text"));
  rules.RemarkSnippet = SameTextAscii(Trim(read(u"result-remark")), u"snippet");
  rules.NoResultsSelector = std::u16string(Trim(read(u"no-results-selector")));
  rules.ResultUrlTarget = SameTextAscii(Trim(read(u"result-url")), u"target");
  return rules;
}

// Example: u" a | |b|" gives {"a", "b"}. Each piece before a bar is trimmed and kept only when
// non-empty. The piece after the last bar goes through the same pass before npos ends the loop. An
// empty or all-bar value gives an empty list.
std::vector<std::u16string> SplitRuleList(std::u16string_view Value) {
  std::vector<std::u16string> items;
  while (true) {
    const size_t bar = Value.find(u'|');
    const std::u16string_view item = Trim(Value.substr(0, bar));
    if (!item.empty()) items.emplace_back(item);
    if (bar == std::u16string_view::npos) break;
    Value.remove_prefix(bar + 1);
  }
  return items;
}

bool CheckSERules(TSERules& Rules, std::u16string_view Engine, std::u16string* Error,
                  std::vector<std::u16string>* Warnings) {
  const struct {
    std::u16string_view Key;
    const std::u16string* Value;
  } selectors[] = {
      {u"entry-selector", &Rules.EntrySelector},
      {u"link-selector", &Rules.LinkSelector},
      {u"cite-selector", &Rules.CiteSelector},
      {u"snippet-selector", &Rules.SnippetSelector},
      {u"no-results-selector", &Rules.NoResultsSelector},
  };
  const std::u16string define = u"SE define " + std::u16string(Engine) + u": ";
  std::u16string key;
  std::u16string value;
  std::u16string error;
  // Selectors are checked in the table's order, and the loop stops at the first failure, so at
  // most one error is reported. Odd-name warnings have been written by then for every selector
  // that parsed, including one that then fails the empty-compound test.
  for (const auto& s : selectors) {
    if (s.Value->empty()) continue;
    try {
      html::ParseSelector(*s.Value);
    } catch (const html::EHtmlParserError& e) {
      key = std::u16string(s.Key);
      value = *s.Value;
      error = e.Message();
      break;
    }
    // Beyond the grammar: what it accepts but no definition means.
    const TSelectorLint lint = LintSelector(*s.Value);
    for (const std::u16string& odd : OddNameMessages(lint)) {
      const std::u16string line = define + std::u16string(s.Key) + u" \"" + *s.Value + u"\": " + odd;
      TZQTrace::W(u"[LoadSEDefArr] " + line, true);
      if (Warnings) Warnings->push_back(line);
    }
    if (!lint.Empty.empty()) {
      key = std::u16string(s.Key);
      value = *s.Value;
      error = EmptySelectorMessage(lint);
      break;
    }
  }
  // The mask is tried only when every selector passed. Building a TMask is the test, and its
  // exception supplies the message.
  if (key.empty() && !Rules.DateMask.empty()) {
    try {
      TMask mask(Rules.DateMask);
    } catch (const EMaskError& e) {
      key = u"date-mask";
      value = Rules.DateMask;
      error = e.Message();
    }
  }
  // On failure all five selectors and the mask are cleared together, NoResultsSelector among them.
  // The marker lists, RemarkSnippet and ResultUrlTarget stay as read.
  if (key.empty()) return true;
  const std::u16string line =
      define + u"bad " + key + u" \"" + value + u"\" (" + error + u"), the engine keeps its built-in rules";
  TZQTrace::E(u"[LoadSEDefArr] " + line, true);
  if (Error) *Error = line;
  Rules.EntrySelector.clear();
  Rules.LinkSelector.clear();
  Rules.CiteSelector.clear();
  Rules.SnippetSelector.clear();
  Rules.DateMask.clear();
  Rules.NoResultsSelector.clear();
  return false;
}

// Erases from the position SurrogateSafeCut returns for kRemarkUnits, after dropping one trailing
// space left by the collapse.
std::u16string SnippetRemark(std::u16string_view Text) {
  std::u16string s = CollapseWhiteSpace(Text);
  if (!s.empty() && s.back() == u' ') s.pop_back();
  s.erase(SurrogateSafeCut(s, kRemarkUnits));
  return s;
}

namespace {
// Freed only by the library's unload, like the rest table: late threads
// may still make engines.
constinit LazyGlobal<TSEDefRulesTable> gDefRulesTable;
}  // namespace

// The table lives in a LazyGlobal: Process returns it through Get, and ReleaseProcess hands it to
// Release.
TSEDefRulesTable& TSEDefRulesTable::Process() { return gDefRulesTable.Get(); }

void TSEDefRulesTable::ReleaseProcess() { gDefRulesTable.Release(); }

// Definition names compare exactly, case included. A repeated Set replaces that entry's rules in
// place instead of adding a second entry.
void TSEDefRulesTable::Set(std::u16string_view Definition, const TSERules& Rules) {
  std::lock_guard<std::mutex> lock(FLock);
  for (TEntry& e : FEntries) {
    if (e.Definition == Definition) {
      e.Rules = Rules;
      return;
    }
  }
  FEntries.push_back(TEntry{std::u16string(Definition), Rules});
}

// Returns a copy made under the lock, so the caller's rules survive the lock's release and no
// later Set reaches them. An unknown name gives a default TSERules, with every field empty or
// false.
TSERules TSEDefRulesTable::Get(std::u16string_view Definition) {
  std::lock_guard<std::mutex> lock(FLock);
  for (const TEntry& e : FEntries)
    if (e.Definition == Definition) return e.Rules;
  return {};
}

void TSEDefRulesTable::Reset() {
  std::lock_guard<std::mutex> lock(FLock);
  FEntries.clear();
}

}  // namespace zqe
