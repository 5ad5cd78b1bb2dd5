/*
 * Binds 360 Search to the shared extraction steps. The verify-page, verify-URL and no-results
 * checks read the compiled 360 markers, with FCheckWord passed as the query so that its echo on
 * the page is not taken for a marker. Result matching hands a fixed layout to MatchCitationLayout.
 */
#include "search/SE360.h"

#include "search/SEExtract.h"
#include "search/SEPageMarkers.h"
#include "search/SETarget.h"

namespace zqe {

bool TSEInstance360::IsVerifyPage(std::u16string_view Html) { return se::IsBlockPage(Markers(se::k360PageMarkers), Html, FCheckWord); }

bool TSEInstance360::IsVerifyUrl(std::u16string_view FinalUrl) { return se::IsBlockUrl(Markers(se::k360PageMarkers), FinalUrl); }

bool TSEInstance360::IsNoResultsPage(const html::IHtmlElement& Doc, std::u16string_view Text) {
  return se::IsNoResultsPage(Markers(se::k360PageMarkers), Doc, Text, FCheckWord);
}

std::u16string TSEInstance360::ResultTarget(const html::IHtmlElement& Entry, const html::IHtmlElement& Link) const {
  return se::So360Target(Entry, Link);
}

bool TSEInstance360::MatchSearchReuslt(TSEInstanceBase*, std::u16string_view AStr,
                                    std::u16string_view urlfillter, bool StrictMatch,
                                    const html::IHtmlElement& DOM, std::u16string& Url,
                                    std::u16string& ShortUrl, std::u16string& Remark,
                                    std::u16string& LinkDate) {
  // Entries are the res-list items of the m-result list, and the citation is the cite inside
  // res-linkinfo. A citation matching the date mask has its date cut off by the non-Sogou rule,
  // and definition rules override any field.
  static constexpr se::TCitationLayout kLayout{u"ul#m-result li.res-list", u"h3.res-title a", u"p.res-linkinfo cite", u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", false};
  return se::MatchCitationLayout(*this, kLayout, AStr, urlfillter, StrictMatch, DOM, Url, ShortUrl,
                                 Remark, LinkDate);
}

}  // namespace zqe
