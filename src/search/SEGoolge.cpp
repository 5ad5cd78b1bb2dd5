/*
 * Binds Google to the shared extraction steps. The block, verify-URL and no-results checks read
 * the compiled Google markers with FCheckWord as the query, and result matching passes a fixed
 * layout to MatchCitationLayout.
 */
#include "search/SEGoolge.h"

#include "search/SEExtract.h"
#include "search/SEPageMarkers.h"
#include "search/SETarget.h"

namespace zqe {

bool TSEInstanceGoogle::IsVerifyPage(std::u16string_view Html) { return se::IsBlockPage(Markers(se::kGooglePageMarkers), Html, FCheckWord); }

bool TSEInstanceGoogle::IsVerifyUrl(std::u16string_view FinalUrl) { return se::IsBlockUrl(Markers(se::kGooglePageMarkers), FinalUrl); }

bool TSEInstanceGoogle::IsNoResultsPage(const html::IHtmlElement& Doc, std::u16string_view Text) {
  return se::IsNoResultsPage(Markers(se::kGooglePageMarkers), Doc, Text, FCheckWord);
}

// Decodes the target from the result link's href alone, and only when FinishEntry asks on a match.
std::u16string TSEInstanceGoogle::ResultTarget(const html::IHtmlElement&, const html::IHtmlElement& Link) const {
  return se::GoogleTarget(se::LinkOf(Link));
}

bool TSEInstanceGoogle::MatchSearchReuslt(TSEInstanceBase*, std::u16string_view AStr,
                                       std::u16string_view urlfillter, bool StrictMatch,
                                       const html::IHtmlElement& DOM, std::u16string& Url,
                                       std::u16string& ShortUrl, std::u16string& Remark,
                                       std::u16string& LinkDate) {
  // No citation selector or date mask is compiled in, so unless a definition supplies a citation
  // selector, a hit's ShortUrl and LinkDate stay empty.
  static constexpr se::TCitationLayout kLayout{u"div.srg", u"div.g div.rc h3.r a", u"", u"", false};
  return se::MatchCitationLayout(*this, kLayout, AStr, urlfillter, StrictMatch, DOM, Url, ShortUrl,
                                 Remark, LinkDate);
}

}  // namespace zqe
