/*
 * Holds the steps every result extractor shares: lazily parsed selectors, link and snippet lookup,
 * the nested-entry filter, citation date splitting and the final per-entry verdict.
 * MatchCitationLayout walks a page's entries in document order and lets TExaminedEntries drop
 * those lying inside an examined one. For a match or a report it reads link, snippet, citation and
 * date, then hands each entry to FinishEntry, which reports it and fills the outputs on the first
 * hit. Definition rules override each compiled selector and mask through RuleOr.
 * SplitSelectorGroup, FoundBy and TEntryRules are called here only while the engine is reporting.
 */
#include "search/SEExtract.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "match/SentenceMatch.h"
#include "platform/Text.h"
#include "search/Mask.h"

namespace zqe::se {

html::TRef<html::IHtmlElement> FirstMatch(const html::IHtmlElement& El, TSelector& Selector) {
  return html::FirstCSSMatch(El, Selector.Parsed());
}

// Builds and parses a throwaway selector on every call. The loops over a page's entries keep a
// TSelector instead, so its text is parsed once.
html::TRef<html::IHtmlElement> FirstMatch(const html::IHtmlElement& El, std::u16string_view Selector) {
  TSelector selector(Selector);
  return FirstMatch(El, selector);
}

html::TRef<html::IHtmlElement> LinkElement(const html::IHtmlElement& Entry, TSelector& Selector) {
  html::TRef<html::IHtmlElement> a = FirstMatch(Entry, Selector);
  // Any other element, or an "a" without href, counts as no link, and both callers then skip the
  // entry as "no link".
  if (!a || !SameTextAscii(html::TagNameView(*a), u"a") || !html::AttributeView(*a, u"href")) return nullptr;
  return a;
}

std::u16string_view LinkOf(const html::IHtmlElement& A) {
  const std::u16string_view* href = html::AttributeView(A, u"href");
  // An href made only of blanks trims to empty, which the callers also treat as no link. The view
  // points into the element's attribute.
  return href ? Trim(*href) : std::u16string_view();
}

html::TRef<html::IHtmlElement> LinkElement(const html::IHtmlElement& Entry, std::u16string_view Selector) {
  TSelector selector(Selector);
  return LinkElement(Entry, selector);
}

std::u16string EntryLink(const html::IHtmlElement& Entry, std::u16string_view Selector) {
  const html::TRef<html::IHtmlElement> a = LinkElement(Entry, Selector);
  return a ? std::u16string(LinkOf(*a)) : std::u16string();
}

std::vector<std::u16string_view> SplitSelectorGroup(std::u16string_view Group) {
  std::vector<std::u16string_view> members;
  char16_t quote = 0;
  int depth = 0;
  size_t start = 0;
  // Runs one step past the end, where a virtual comma closes the last member. For example,
  // "a[title='x,y'], b" yields "a[title='x,y']" and "b".
  for (size_t i = 0; i <= Group.size(); ++i) {
    const char16_t c = i < Group.size() ? Group[i] : u',';
    // Inside quotes only the matching quote counts, so commas and brackets there are plain text.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'[' || c == u'(') {
      ++depth;
    } else if ((c == u']' || c == u')') && depth > 0) {
      --depth;
    } else if (c == u',' && (depth == 0 || i == Group.size())) {
      const std::u16string_view m = Trim(Group.substr(start, i - start));
      if (!m.empty()) members.push_back(m);
      start = i + 1;
    }
  }
  return members;
}

std::u16string RuleLabel(std::u16string_view Rule, bool Configured) {
  return std::u16string(Rule) + (Configured ? u" (definition)" : u" (built-in)");
}

std::u16string FoundBy(const html::IHtmlElement& Scope, const html::IHtmlElement& Found,
                       std::u16string_view Group, bool Configured) {
  for (const std::u16string_view member : SplitSelectorGroup(Group)) {
    const html::TRef<html::IHtmlElement> e = FirstMatch(Scope, member);
    // Compares addresses: Found must be this member's first match itself, not an equal element
    // elsewhere.
    if (e.get() == &Found) return RuleLabel(member, Configured);
  }
  return RuleLabel(Group, Configured);
}

TEntryRules::TEntryRules(const html::IHtmlElement& DOM, std::u16string_view Group, bool Configured) {
  for (const std::u16string_view member : SplitSelectorGroup(Group)) {
    FLabels.push_back(RuleLabel(member, Configured));
    const html::TRef<html::IHtmlElementList> list = DOM.SimpleCSSSelector(member);
    if (!list) continue;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      // emplace keeps an existing entry, so an element listed by several members keeps the
      // earliest member's label.
      if (const html::TRef<html::IHtmlElement> e = list->GetItems(i)) FMember.emplace(e.get(), FLabels.size() - 1);
    }
  }
}

std::u16string TEntryRules::Of(const html::IHtmlElement& Entry) const {
  const auto it = FMember.find(&Entry);
  // Entries that none of the members' own queries returned get an empty label.
  return it == FMember.end() ? std::u16string() : FLabels[it->second];
}

void EntrySnippet(const html::IHtmlElement& Entry, TSelector& Selector, std::u16string& Out) {
  // An empty selector means the whole entry's text. A selector matching nothing clears Out, so the
  // previous entry's text is not tested again.
  if (Selector.Text().empty()) {
    html::InnerTextInto(Entry, Out);
    return;
  }
  if (const html::TRef<html::IHtmlElement> e = FirstMatch(Entry, Selector)) html::InnerTextInto(*e, Out);
  else Out.clear();
}

namespace {

// Multiplicative hashing: bits from 32 upward of the product are taken, then the mask cuts them to
// the power-of-two table size.
size_t SlotOf(uintptr_t key, size_t mask) {
  // Elements are at least 8-aligned: the low bits say nothing.
  return static_cast<size_t>((uint64_t{key >> 3} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

bool TExaminedEntries::Find(const html::IHtmlElement* e, bool& inside) const {
  // An empty table has recorded nothing; it gets its slots only on the first Record.
  if (FSlots.empty()) return false;
  const uintptr_t key = reinterpret_cast<uintptr_t>(e);
  const size_t mask = FSlots.size() - 1;
  // Linear probing. The loop always ends because Record keeps at least half the slots free, so a
  // zero slot is reached.
  for (size_t s = SlotOf(key, mask);; s = (s + 1) & mask) {
    const uintptr_t slot = FSlots[s];
    if (slot == 0) return false;
    // The low bit carries the answer and is masked off before comparing, which relies on element
    // addresses having it clear.
    if ((slot & ~uintptr_t{1}) == key) {
      inside = (slot & 1) != 0;
      return true;
    }
  }
}

void TExaminedEntries::Record(const html::IHtmlElement* e, bool inside) {
  // Grows before the table would pass half full. Sizes start at 256 and double, so they stay
  // powers of two, as the mask arithmetic needs.
  if (2 * (FUsed + 1) > FSlots.size()) {
    std::vector<uintptr_t> old(std::max<size_t>(256, 2 * FSlots.size()), 0);
    // After the swap, FSlots is the new zeroed table and old holds the slots to reinsert with
    // their answer bits.
    old.swap(FSlots);
    const size_t mask = FSlots.size() - 1;
    for (const uintptr_t slot : old) {
      if (slot == 0) continue;
      size_t s = SlotOf(slot & ~uintptr_t{1}, mask);
      while (FSlots[s] != 0) s = (s + 1) & mask;
      FSlots[s] = slot;
    }
  }
  const uintptr_t key = reinterpret_cast<uintptr_t>(e);
  const size_t mask = FSlots.size() - 1;
  size_t s = SlotOf(key, mask);
  // A key already present only has its answer overwritten and takes no new slot.
  for (; FSlots[s] != 0; s = (s + 1) & mask) {
    if ((FSlots[s] & ~uintptr_t{1}) == key) {
      FSlots[s] = key | uintptr_t{inside};
      return;
    }
  }
  FSlots[s] = key | uintptr_t{inside};
  ++FUsed;
}

bool TExaminedEntries::Take(const html::IHtmlElement& Entry) {
  bool inside = false;
  // Refuses an entry already recorded as inside an examined entry, which includes one listed twice
  // by the selector.
  if (Find(&Entry, inside) && inside) return false;
  std::vector<const html::IHtmlElement*> path;
  // Reset so that a walk reaching the root without meeting a recorded element yields "not inside".
  inside = false;
  for (html::TRef<html::IHtmlElement> e = Entry.GetOwner(); e; e = e->GetOwner()) {
    // Stops at the first recorded ancestor, whose answer then holds for every element on the path
    // below it.
    if (Find(e.get(), inside)) break;
    path.push_back(e.get());
  }
  // Records the path with that answer so later walks stop here. The entry itself is marked
  // examined, which makes everything under it "inside".
  for (const html::IHtmlElement* e : path) Record(e, inside);
  Record(&Entry, true);
  return !inside;
}

void SplitCitationDate(std::u16string& ShortUrl, std::u16string& LinkDate, bool Sogou) {
  const size_t L = ShortUrl.size();
  // A citation of ten units or fewer cannot hold a ten-unit date plus anything else, so it is left
  // whole.
  if (L <= 10) return;
  if (!Sogou) {
    // The ten units in front of the last one.
    LinkDate = ShortUrl.substr(L - 11, 10);
    ShortUrl.erase(L - 11, 10);
  } else {
    // Takes the last eleven units and skips leading non-digits, so the date runs from its first
    // digit to the end. For example, "site.cn-2019-05-13" (L=18) gives the piece "-2019-05-13" and
    // the date "2019-05-13", and erasing from 7 leaves "site.cn".
    const std::u16string_view piece = std::u16string_view(ShortUrl).substr(L - 11);
    size_t d = 0;
    while (d < piece.size() && !(piece[d] >= u'0' && piece[d] <= u'9')) ++d;
    LinkDate = std::u16string(piece.substr(d));
    // The cut also takes the unit in front of the date; a date that starts
    // the citation has none, and the cut stops at the citation's start.
    ShortUrl.erase(L - std::min(L, LinkDate.size() + 1));
  }
  // Trims the blank that the cut may leave where host and date met.
  ShortUrl = std::u16string(Trim(ShortUrl));
}

bool SplitCitationDateAt(const TMask& Mask, std::u16string& ShortUrl, std::u16string& LinkDate, bool Sogou) {
  size_t begin = 0, end = 0;
  // begin and end bound the date part the mask matched; without a match both strings stay as they
  // were.
  if (!Mask.MatchDatePart(ShortUrl, begin, end)) return false;
  if (Sogou) {
    LinkDate = ShortUrl.substr(begin);
    ShortUrl.erase(begin == 0 ? 0 : begin - 1);
  } else {
    LinkDate = ShortUrl.substr(begin, end - begin);
    // After the erase, begin is where the text that followed the date now starts.
    ShortUrl.erase(begin, end - begin);
    // A date between two blanks leaves one.
    if (begin > 0 && begin < ShortUrl.size() && ShortUrl[begin - 1] == u' ' && ShortUrl[begin] == u' ')
      ShortUrl.erase(begin, 1);
  }
  ShortUrl = std::u16string(Trim(ShortUrl));
  return true;
}

std::u16string BaiduDate(std::u16string_view Text) {
  std::u16string s(Text);
  const size_t day = s.find(u'日');
  // Only the presence of all three characters is checked. Then everything after 日 is dropped, so
  // "2019年5月13日 - text" becomes "2019-5-13".
  if (s.find(u'年') == std::u16string::npos || s.find(u'月') == std::u16string::npos ||
      day == std::u16string::npos) {
    return s;
  }
  s.erase(day + 1);
  if (const size_t y = s.find(u'年'); y != std::u16string::npos) s[y] = u'-';
  if (const size_t m = s.find(u'月'); m != std::u16string::npos) s[m] = u'-';
  if (const size_t d = s.find(u'日'); d != std::u16string::npos) s.erase(d, 1);
  return s;
}

bool FinishEntry(TSEInstanceBase& Self, const html::IHtmlElement& Entry, const html::IHtmlElement& A,
                 TSEEntryReport& Report, bool Matched, std::u16string_view Link,
                 std::u16string_view ShortUrlFound, std::u16string_view Snippet, std::u16string_view urlfillter,
                 std::u16string& Url, std::u16string& ShortUrl, std::u16string& Remark, std::u16string& LinkDate) {
  // Counted before any verdict, so entries with no match and filtered entries count too.
  Self.EntryLooked();
  // Most entries do not match, and a host's check keeps no reports: their
  // copies would be made only to be thrown away.
  const bool keep = Self.KeepsEntryReports();
  if (keep) {
    Report.Link = Link;
    Report.ShortUrl = ShortUrlFound;
    Report.Date = LinkDate;
  }
  if (!Matched) {
    // A non-matching entry's date must not reach the caller, since the outputs describe only the
    // hit.
    LinkDate.clear();
    if (keep) Report.SkipReason = u"no match";
    Self.ReportEntry(std::move(Report));
    return false;
  }
  // Decoded for a match only: the target is what the hit reports.
  const std::u16string target = Self.Rules().ResultUrlTarget ? Self.ResultTarget(Entry, A) : std::u16string();
  // The filter is tested on the page's own link and, when a target was decoded, on the target too;
  // either hit drops the entry.
  if (TSEInstanceBase::IsUrlFiltered(Link, ShortUrlFound, urlfillter) ||
      (!target.empty() && TSEInstanceBase::IsUrlFiltered(target, ShortUrlFound, urlfillter))) {
    if (keep) Report.SkipReason = u"filtered";
    Self.ReportEntry(std::move(Report));
    return false;
  }
  if (!target.empty()) {
    // The target becomes the result, while the engine's own link goes to SetCheckEngineUrl.
    Url = target;
    Self.SetCheckEngineUrl(Trim(Link));
  } else {
    Url = std::u16string(Trim(Link));
  }
  ShortUrl = std::u16string(Trim(ShortUrlFound));
  // Remark gets the snippet only when the rules ask for it; otherwise it is emptied.
  Remark = Self.Rules().RemarkSnippet ? SnippetRemark(Snippet) : std::u16string();
  if (keep) {
    // From here the report shows the trimmed values actually returned.
    Report.Link = Url;
    Report.ShortUrl = ShortUrl;
  }
  Report.Matched = true;
  Self.ReportEntry(std::move(Report));
  return true;
}

bool MatchCitationLayout(TSEInstanceBase& Self, const TCitationLayout& Layout,
                         std::u16string_view AStr, std::u16string_view urlfillter,
                         bool StrictMatch, const html::IHtmlElement& DOM, std::u16string& Url,
                         std::u16string& ShortUrl, std::u16string& Remark,
                         std::u16string& LinkDate) {
  // A blank sentence matches nothing, so the page is not walked.
  if (Trim(AStr).empty()) return false;
  const TSERules& rules = Self.Rules();
  const std::u16string_view entrySelector = RuleOr(rules.EntrySelector, Layout.EntrySelector);
  const std::u16string_view linkSelector = RuleOr(rules.LinkSelector, Layout.LinkSelector);
  const std::u16string_view citeSelector = RuleOr(rules.CiteSelector, Layout.CitationSelector);
  const std::u16string_view dateMask = RuleOr(rules.DateMask, Layout.DateMask);
  // A configured selector names the citation element itself, whatever its
  // tag; the compiled-in ones guard against look-alikes with the tag.
  const bool anyCiteTag = !rules.CiteSelector.empty();
  const html::TRef<html::IHtmlElementList> entries = DOM.SimpleCSSSelector(entrySelector);
  if (!entries) return false;
  const bool reporting = Self.Reporting();
  std::unique_ptr<TEntryRules> entryRules;
  // Built before the loop, with one query per entry-selector member, and only when reporting.
  if (reporting) entryRules = std::make_unique<TEntryRules>(DOM, entrySelector, !rules.EntrySelector.empty());
  const int32_t count = entries->GetCount();
  TExaminedEntries examined;
  std::u16string snippet;
  TSentenceMatcher matcher(AStr, StrictMatch);
  TSelector linkRule(linkSelector), citeRule(citeSelector), snippetRule(rules.SnippetSelector);
  for (int32_t i = 0; i < count; ++i) {
    // A cancel ends a long page here; the caller reports the abort.
    if (Self.Aborted()) return false;
    const html::TRef<html::IHtmlElement> entry = entries->GetItems(i);
    if (!entry) continue;
    // Outputs are cleared per entry, so a non-hit leaves none of an earlier entry's date or
    // remark.
    LinkDate.clear();
    Remark.clear();
    TSEEntryReport report;
    if (reporting) report.EntryRule = entryRules->Of(*entry);
    // Entries nested in an examined one are reported and skipped before any selector runs on them.
    if (!examined.Take(*entry)) {
      report.SkipReason = kNestedEntry;
      Self.ReportEntry(std::move(report));
      continue;
    }
    const html::TRef<html::IHtmlElement> a = LinkElement(*entry, linkRule);
    const std::u16string_view link = a ? LinkOf(*a) : std::u16string_view();
    if (link.empty()) {
      report.SkipReason = u"no link";
      Self.ReportEntry(std::move(report));
      continue;
    }
    if (reporting) report.LinkRule = FoundBy(*entry, *a, linkSelector, !rules.LinkSelector.empty());
    EntrySnippet(*entry, snippetRule, snippet);
    report.HasSnippet = !Trim(snippet).empty();
    const bool matched = matcher.Matches(snippet);
    // The citation is read for a match only; a report shows every entry's.
    std::u16string shortUrl;
    // An empty citation selector, as in Google's compiled layout, skips the citation and date
    // steps.
    if ((matched || reporting) && !citeSelector.empty()) {
      const html::TRef<html::IHtmlElement> citation = FirstMatch(*entry, citeRule);
      if (citation && (anyCiteTag || SameTextAscii(citation->GetTagName(), u"cite"))) {
        shortUrl = std::u16string(Trim(citation->GetInnerText()));
        if (reporting) report.CiteRule = FoundBy(*entry, *citation, citeSelector, anyCiteTag);
        // The size guard matches SplitCitationDate's ten-unit minimum. A definition's mask splits
        // where its date part matched, while a compiled mask must first match the citation.
        if (shortUrl.size() > 10 && !rules.DateMask.empty()) {
          // Checked when the definitions were read.
          SplitCitationDateAt(TMask(rules.DateMask), shortUrl, LinkDate, Layout.SogouDateSplit);
        } else if (shortUrl.size() > 10 && !dateMask.empty() && TMask(dateMask).Matches(shortUrl)) {
          SplitCitationDate(shortUrl, LinkDate, Layout.SogouDateSplit);
        }
        if (reporting && !LinkDate.empty()) {
          report.DateRule = RuleLabel(u"date-mask " + std::u16string(dateMask), !rules.DateMask.empty());
        }
      }
    }
    // Returns on the first hit, leaving later entries unexamined.
    if (FinishEntry(Self, *entry, *a, report, matched, link, shortUrl, snippet, urlfillter, Url, ShortUrl, Remark, LinkDate))
      return true;
  }
  // Reached when no entry both matched and passed the filter.
  return false;
}

}  // namespace zqe::se
