// Unit SESogou: Sogou's result pages (div.results div.rb).
#pragma once

#include "search/ZQSEInst.h"

namespace zqe {

// Sogou's engine object. The base class runs the search and calls these overrides for page tests,
// hit matching and a hit's target.
class TSEInstanceSougou : public TSEInstanceBase {
 public:
  TSEInstanceSougou(std::u16string_view Name, int32_t ID) : TSEInstanceBase(Name, ID) {}
  ~TSEInstanceSougou() override = default;

  // Reads the target from a data-url attribute found under the entry, not from the link element.
  std::u16string ResultTarget(const html::IHtmlElement& Entry, const html::IHtmlElement& Link) const override;

 protected:
  // Each test returns true when the fetched page, or the URL it ended on, is Sogou's verification
  // page, or when the page is its "no results" page.
  bool IsVerifyPage(std::u16string_view Html) override;
  bool IsVerifyUrl(std::u16string_view FinalUrl) override;
  bool IsNoResultsPage(const html::IHtmlElement& Doc, std::u16string_view Text) override;
  bool MatchSearchReuslt(TSEInstanceBase* Sender, std::u16string_view AStr,
                         std::u16string_view urlfillter, bool StrictMatch,
                         const html::IHtmlElement& DOM, std::u16string& Url, std::u16string& ShortUrl,
                         std::u16string& Remark, std::u16string& LinkDate) override;
};

}  // namespace zqe
