/*
 * Binds Bing to the shared extraction steps. The block, verify-URL and no-results checks read the
 * compiled Bing markers with FCheckWord as the query, and result matching passes a fixed layout to
 * MatchCitationLayout.
 */
#include "search/SEBing.h"

#include "search/SEExtract.h"
#include "search/SEPageMarkers.h"
#include "search/SETarget.h"

namespace zqe {

bool TSEInstanceBing::IsVerifyPage(std::u16string_view Html) { return se::IsBlockPage(Markers(se::kBingPageMarkers), Html, FCheckWord); }

bool TSEInstanceBing::IsVerifyUrl(std::u16string_view FinalUrl) { return se::IsBlockUrl(Markers(se::kBingPageMarkers), FinalUrl); }

bool TSEInstanceBing::IsNoResultsPage(const html::IHtmlElement& Doc, std::u16string_view Text) {
  return se::IsNoResultsPage(Markers(se::kBingPageMarkers), Doc, Text, FCheckWord);
}

// Decodes the target from the result link's href alone. FinishEntry asks for it only on a match,
// and only when the rules want target URLs.
std::u16string TSEInstanceBing::ResultTarget(const html::IHtmlElement&, const html::IHtmlElement& Link) const {
  return se::BingTarget(se::LinkOf(Link));
}

bool TSEInstanceBing::MatchSearchReuslt(TSEInstanceBase*, std::u16string_view AStr,
                                     std::u16string_view urlfillter, bool StrictMatch,
                                     const html::IHtmlElement& DOM, std::u16string& Url,
                                     std::u16string& ShortUrl, std::u16string& Remark,
                                     std::u16string& LinkDate) {
  // Entries are the b_algo list items, and the citation is the cite in the attribution block. A
  // citation matching the mask has its date cut with the non-Sogou rule, and definition rules
  // override any field.
  static constexpr se::TCitationLayout kLayout{u"li.b_algo", u"li.b_algo h2 a", u"div.b_attribution cite", u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", false};
  return se::MatchCitationLayout(*this, kLayout, AStr, urlfillter, StrictMatch, DOM, Url, ShortUrl,
                                 Remark, LinkDate);
}

}  // namespace zqe
