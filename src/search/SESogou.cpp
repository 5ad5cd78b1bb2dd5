/*
 * Sogou's engine. Its verification and "no results" tests hand the whole page, or the final URL,
 * to the shared marker tests with Sogou's compiled-in markers as Markers adjusts them. FCheckWord
 * is passed as the sentence whose echo on the page must not count. Hit matching runs the shared
 * citation-layout matcher with Sogou's selectors.
 */
#include "search/SESogou.h"

#include "search/SEExtract.h"
#include "search/SEPageMarkers.h"
#include "search/SETarget.h"

namespace zqe {

bool TSEInstanceSougou::IsVerifyPage(std::u16string_view Html) { return se::IsBlockPage(Markers(se::kSogouPageMarkers), Html, FCheckWord); }

bool TSEInstanceSougou::IsVerifyUrl(std::u16string_view FinalUrl) { return se::IsBlockUrl(Markers(se::kSogouPageMarkers), FinalUrl); }

bool TSEInstanceSougou::IsNoResultsPage(const html::IHtmlElement& Doc, std::u16string_view Text) {
  return se::IsNoResultsPage(Markers(se::kSogouPageMarkers), Doc, Text, FCheckWord);
}

// The link argument is ignored. The target comes from the first element under the entry that
// carries data-url, and is empty when there is none or its value is no http(s) URL with a host.
std::u16string TSEInstanceSougou::ResultTarget(const html::IHtmlElement& Entry, const html::IHtmlElement&) const {
  return se::SogouTarget(Entry);
}

bool TSEInstanceSougou::MatchSearchReuslt(TSEInstanceBase*, std::u16string_view AStr,
                                       std::u16string_view urlfillter, bool StrictMatch,
                                       const html::IHtmlElement& DOM, std::u16string& Url,
                                       std::u16string& ShortUrl, std::u16string& Remark,
                                       std::u16string& LinkDate) {
  // Entries are div.rb inside div.results, the title link is the h3.pt anchor named dttl, and the
  // displayed URL is the cite in div.fb. The mask gives the form a hit's date must take.
  static constexpr se::TCitationLayout kLayout{u"div.results div.rb", u"h3.pt a[name=\"dttl\"]", u"div.fb cite", u"*[0-9][0-9][0-9][0-9]-*[0-9]-*[0-9]?", true};
  return se::MatchCitationLayout(*this, kLayout, AStr, urlfillter, StrictMatch, DOM, Url, ShortUrl,
                                 Remark, LinkDate);
}

}  // namespace zqe
