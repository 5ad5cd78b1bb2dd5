// What tells an engine's pages apart before and beside the extractor: its
// verification (block, captcha, challenge) pages, by the final URL after
// redirects and by the page text, and its "no results" page. Internal to
// src/search.
//
// Every test is a plain substring search over the page or URL: linear in
// their length whatever a page holds.
//
// Result pages repeat the sentence (title, search box, "no results for
// ..."), so a marker that stands inside that echo is the sentence's, not
// the engine's: every text search here skips marker occurrences that the
// sentence itself surrounds.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "html/HtmlParserDef.h"
#include "search/SERules.h"

namespace zqe::se {

struct TPageMarkers {
  // Exact text (trimmed) of the page's first <title> element.
  std::span<const std::u16string_view> BlockTitles;
  // Parts of the final URL's host and path (not its query, where the
  // sentence stands), Latin letters compared without case.
  std::span<const std::u16string_view> BlockUrlParts;
  // Parts of the page's text that mark a block page, counted only when the
  // page carries none of ResultParts: a result page may quote anything in
  // a snippet, a block page never shows result entries.
  std::span<const std::u16string_view> BlockPageParts;
  std::span<const std::u16string_view> ResultParts;
  // Parts of the cleaned body of the engine's "no results" page.
  std::span<const std::u16string_view> NoResultsParts;
  // The elements (a selector group) inside which the engine writes that
  // wording: an ordinary error page saying "页面没有找到" is no engine's
  // "no results" page. Empty: anywhere in the body.
  std::u16string_view NoResultsContainers;
};

// An engine's markers with the lists its definition file sets in place of
// the compiled-in ones. Holds views into Rules, which must outlive it.
class TConfiguredMarkers {
 public:
  TConfiguredMarkers(const TPageMarkers& Compiled, const TSERules& Rules);
  TConfiguredMarkers(const TConfiguredMarkers&) = delete;
  TConfiguredMarkers& operator=(const TConfiguredMarkers&) = delete;
  const TPageMarkers& Get() const { return FMarkers; }

 private:
  std::vector<std::u16string_view> FTitles, FUrlParts, FBlockParts, FResultParts, FNoResults;
  TPageMarkers FMarkers;
};

extern const TPageMarkers kBaiduPageMarkers;
extern const TPageMarkers kSogouPageMarkers;
extern const TPageMarkers kBingPageMarkers;
extern const TPageMarkers k360PageMarkers;
extern const TPageMarkers kGooglePageMarkers;

// The engine's verification page, or a challenge page that any engine's
// front may serve (Cloudflare-style), by the whole fetched page. Query is
// the checked sentence, whose echo on the page counts for nothing. A page
// with the engine's result or "no results" wording is none.
bool IsBlockPage(const TPageMarkers& Markers, std::u16string_view Html, std::u16string_view Query = {});
// The same by the URL the page came from after redirects.
bool IsBlockUrl(const TPageMarkers& Markers, std::u16string_view Url);
// The engine's own "no results" page: its wording inside one of its
// containers of the parsed page Doc (or anywhere in the cleaned body
// Text when the markers name none), outside the echo of Query.
bool IsNoResultsPage(const TPageMarkers& Markers, const html::IHtmlElement& Doc, std::u16string_view Text,
                     std::u16string_view Query);

// The first position from From of Marker in Text that is not part of an
// echo of Query there: an occurrence of Marker counts as the sentence's
// when Marker stands in Query and the units around it on the page are
// those around it in Query (up to a few on each side, so that an echo
// still counts when the page escapes or cuts the sentence further off).
// Query is compared as the page shows it: trimmed, white space collapsed.
size_t FindOwn(std::u16string_view Text, std::u16string_view Marker, std::u16string_view Query, size_t From = 0);
// Query as FindOwn compares it.
std::u16string EchoForm(std::u16string_view Query);

// The trimmed text of the first <title> element (tag name in any case),
// empty when there is none.
std::u16string_view PageTitle(std::u16string_view Html);

}  // namespace zqe::se
