#include "search/SEPageMarkers.h"

#include <algorithm>
#include <iterator>

#include "html/HtmlParser.h"
#include "platform/Text.h"
#include "search/HtmlClean.h"
#include "search/SEExtract.h"

namespace zqe::se {
namespace {

using M = std::u16string_view;

// Challenge pages of the content networks in front of the engines.
constexpr M kCommonTitles[] = {u"Just a moment...", u"Attention Required! | Cloudflare"};
constexpr M kCommonUrlParts[] = {u"/cdn-cgi/challenge-platform/"};
constexpr M kCommonPageParts[] = {u"/cdn-cgi/challenge-platform/"};

constexpr M kBaiduTitles[] = {u"百度安全验证"};
constexpr M kBaiduUrlParts[] = {u"wappass.baidu.com", u"verify.baidu.com", u"seccaptcha", u"/static/captcha/"};
constexpr M kBaiduPageParts[] = {u"wappass.baidu.com/static/captcha", u"seccaptcha.baidu.com",
                                 u"<title>百度安全验证</title>"};
constexpr M kBaiduResultParts[] = {u"id=\"content_left\""};
constexpr M kBaiduNoResults[] = {u"抱歉没有找到", u"很抱歉，没有找到"};
constexpr M kBaiduNoResultsIn = u"div#content_left, div.content_none, div.nors, [class*=no-result], [class*=noresult]";

constexpr M kSogouUrlParts[] = {u"/antispider"};
constexpr M kSogouPageParts[] = {u"antispider", u"seccodeForm", u"您的访问过于频繁", u"您的访问出错了"};
constexpr M kSogouResultParts[] = {u"class=\"results\"", u"class=\"vrwrap", u"class=\"rb"};
constexpr M kSogouNoResults[] = {u"抱歉，没有找到", u"抱歉没有找到"};
constexpr M kSogouNoResultsIn =
    u"div.results, [id*=noresult], [class*=noresult], [id*=no-result], [class*=no-result], [class*=no_result]";

constexpr M kBingUrlParts[] = {u"/turing/captcha", u"/challenge"};
constexpr M kBingPageParts[] = {u"/turing/captcha/", u"Please solve the challenge below to continue"};
constexpr M kBingResultParts[] = {u"class=\"b_algo"};
constexpr M kBingNoResults[] = {u"There are no results for"};
constexpr M kBingNoResultsIn = u"li.b_no, ol#b_results";

constexpr M k360UrlParts[] = {u"wappass.so.com", u"passport.360.cn", u"/captcha", u"/forbidden"};
constexpr M k360PageParts[] = {u"wappass.so.com/captcha", u"/captcha.js"};
constexpr M k360ResultParts[] = {u"res-list"};
constexpr M k360NoResults[] = {u"没有找到"};
constexpr M k360NoResultsIn =
    u"ul.result, [id*=no-result], [class*=no-result], [id*=noresult], [class*=noresult], [class*=no_result]";

constexpr M kGoogleUrlParts[] = {u"/sorry/", u"/httpservice/retry/enablejs"};
constexpr M kGooglePageParts[] = {u"id=\"captcha-form\"", u"detected unusual traffic", u"/sorry/index",
                                  u"/httpservice/retry/enablejs"};
constexpr M kGoogleResultParts[] = {u"id=\"rso\"", u"class=\"g\"", u"class=\"g ", u"class=\"srg\""};
constexpr M kGoogleNoResults[] = {u"did not match any documents"};
constexpr M kGoogleNoResultsIn = u"div#main, div#topstuff, div#botstuff, div#rso";

// Each part is searched through the whole page, often in vain (a result
// page holds no block marker): the vector search, not the unit-by-unit one.
bool ContainsAny(std::u16string_view Text, std::span<const M> Parts, std::u16string_view Query) {
  return std::any_of(Parts.begin(), Parts.end(),
                     [&](M p) { return FindOwn(Text, p, Query) != std::u16string_view::npos; });
}

// Units compared on each side of a marker that stands in the sentence.
constexpr size_t kEchoContext = 6;
// Places of a marker in the sentence that are compared at most.
constexpr size_t kEchoPlaces = 16;

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// First position of Needle (lower-case ASCII) in Text, Latin letters of
// Text compared without case; linear for the short needles used here.
size_t FindNoCase(std::u16string_view Text, std::u16string_view Needle, size_t From = 0) {
  if (Needle.empty() || Text.size() < Needle.size()) return std::u16string_view::npos;
  // A needle that starts with no letter ("<title") has that unit as
  // written: the vector search goes from one to the next, so that a page
  // without the needle is not read unit by unit.
  const bool jump = !(Needle[0] >= u'a' && Needle[0] <= u'z');
  for (size_t i = From; i + Needle.size() <= Text.size(); ++i) {
    if (jump) {
      i = FindText(Text, Needle.substr(0, 1), i);
      if (i == std::u16string_view::npos || i + Needle.size() > Text.size()) break;
    }
    size_t k = 0;
    while (k < Needle.size() && LowerAscii(Text[i + k]) == Needle[k]) ++k;
    if (k == Needle.size()) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace

const TPageMarkers kBaiduPageMarkers{kBaiduTitles,      kBaiduUrlParts,  kBaiduPageParts,
                                     kBaiduResultParts, kBaiduNoResults, kBaiduNoResultsIn};
const TPageMarkers kSogouPageMarkers{{},           kSogouUrlParts,  kSogouPageParts, kSogouResultParts,
                                     kSogouNoResults, kSogouNoResultsIn};
const TPageMarkers kBingPageMarkers{{}, kBingUrlParts, kBingPageParts, kBingResultParts, kBingNoResults, kBingNoResultsIn};
const TPageMarkers k360PageMarkers{{}, k360UrlParts, k360PageParts, k360ResultParts, k360NoResults, k360NoResultsIn};
const TPageMarkers kGooglePageMarkers{{},           kGoogleUrlParts,  kGooglePageParts, kGoogleResultParts,
                                      kGoogleNoResults, kGoogleNoResultsIn};

std::u16string EchoForm(std::u16string_view Query) {
  std::u16string q = CollapseWhiteSpace(Trim(Query));
  while (!q.empty() && q.back() == u' ') q.pop_back();
  return q;
}

size_t FindOwn(std::u16string_view Text, std::u16string_view Marker, std::u16string_view Query, size_t From) {
  size_t at = FindText(Text, Marker, From);
  if (at == std::u16string_view::npos || Query.size() < Marker.size()) return at;
  // Where the marker stands in the sentence; nearly always nowhere, and
  // then every occurrence is the engine's. A few places are enough for any
  // real sentence, and keep each occurrence's test short on a page that
  // repeats the marker many times.
  std::vector<size_t> inQuery;
  for (size_t k = Query.find(Marker); k != std::u16string_view::npos && inQuery.size() < kEchoPlaces;
       k = Query.find(Marker, k + 1))
    inQuery.push_back(k);
  if (inQuery.empty()) return at;
  auto echoed = [&](size_t pos) {
    return std::any_of(inQuery.begin(), inQuery.end(), [&](size_t k) {
      const size_t before = std::min(kEchoContext, k);
      const size_t after = std::min(kEchoContext, Query.size() - k - Marker.size());
      if (before > pos || pos + Marker.size() + after > Text.size()) return false;
      return Text.substr(pos - before, before) == Query.substr(k - before, before) &&
             Text.substr(pos + Marker.size(), after) == Query.substr(k + Marker.size(), after);
    });
  };
  while (at != std::u16string_view::npos && echoed(at)) at = FindText(Text, Marker, at + 1);
  return at;
}

TConfiguredMarkers::TConfiguredMarkers(const TPageMarkers& Compiled, const TSERules& Rules) : FMarkers(Compiled) {
  auto take = [](const std::vector<std::u16string>& configured, std::vector<M>& views,
                 std::span<const M>& field) {
    if (configured.empty()) return;
    views.assign(configured.begin(), configured.end());
    field = views;
  };
  take(Rules.BlockTitles, FTitles, FMarkers.BlockTitles);
  take(Rules.BlockUrlParts, FUrlParts, FMarkers.BlockUrlParts);
  take(Rules.BlockTextParts, FBlockParts, FMarkers.BlockPageParts);
  take(Rules.ResultTextParts, FResultParts, FMarkers.ResultParts);
  take(Rules.NoResultsTextParts, FNoResults, FMarkers.NoResultsParts);
  // A definition's own wording may stand anywhere unless it names where;
  // so files written before containers existed read as they did.
  if (!Rules.NoResultsSelector.empty()) FMarkers.NoResultsContainers = Rules.NoResultsSelector;
  else if (!Rules.NoResultsTextParts.empty()) FMarkers.NoResultsContainers = {};
}

std::u16string_view PageTitle(std::u16string_view Html) {
  const size_t open = FindNoCase(Html, u"<title");
  if (open == std::u16string_view::npos) return {};
  const size_t gt = Html.find(u'>', open);
  if (gt == std::u16string_view::npos) return {};
  const size_t close = FindNoCase(Html, u"</title", gt + 1);
  if (close == std::u16string_view::npos) return {};
  return Trim(Html.substr(gt + 1, close - gt - 1));
}

bool IsBlockPage(const TPageMarkers& Markers, std::u16string_view Html, std::u16string_view Query) {
  const std::u16string query = EchoForm(Query);
  const std::u16string_view title = PageTitle(Html);
  if (!title.empty()) {
    auto isTitle = [&](M t) { return title == t; };
    if (std::any_of(Markers.BlockTitles.begin(), Markers.BlockTitles.end(), isTitle) ||
        std::any_of(std::begin(kCommonTitles), std::end(kCommonTitles), isTitle))
      return true;
  }
  // The engine's own "no results" wording makes no block page either:
  // its pages carry the block page's script paths (Google's "/sorry/index"
  // handler, the "enablejs" redirect for browsers without scripts) too.
  if (ContainsAny(Html, Markers.ResultParts, query) || ContainsAny(Html, Markers.NoResultsParts, query)) return false;
  return ContainsAny(Html, Markers.BlockPageParts, query) || ContainsAny(Html, kCommonPageParts, query);
}

bool IsBlockUrl(const TPageMarkers& Markers, std::u16string_view Url) {
  // Host and path only: the query holds the sentence, which may name
  // anything.
  const size_t scheme = Url.find(u"://");
  std::u16string_view rest = scheme == std::u16string_view::npos ? Url : Url.substr(scheme + 3);
  rest = rest.substr(0, std::min(rest.find_first_of(u"?#"), rest.size()));
  auto inUrl = [&](M part) { return FindNoCase(rest, part) != std::u16string_view::npos; };
  return std::any_of(Markers.BlockUrlParts.begin(), Markers.BlockUrlParts.end(), [&](M p) {
           std::u16string lower(p);
           for (char16_t& c : lower) c = LowerAscii(c);
           return inUrl(lower);
         }) ||
         std::any_of(std::begin(kCommonUrlParts), std::end(kCommonUrlParts), inUrl);
}

bool IsNoResultsPage(const TPageMarkers& Markers, const html::IHtmlElement& Doc, std::u16string_view Text,
                     std::u16string_view Query) {
  if (Markers.NoResultsParts.empty()) return false;
  const std::u16string query = EchoForm(Query);
  if (Markers.NoResultsContainers.empty()) return ContainsAny(Text, Markers.NoResultsParts, query);
  const html::TRef<html::IHtmlElementList> found = Doc.SimpleCSSSelector(Markers.NoResultsContainers);
  if (!found) return false;
  // Containers inside one read before are part of its text: each element's
  // text is read once however the page nests them.
  TExaminedEntries read;
  std::u16string text;
  for (int32_t i = 0; i < found->GetCount(); ++i) {
    const html::TRef<html::IHtmlElement> e = found->GetItems(i);
    if (!e || !read.Take(*e)) continue;
    html::InnerTextInto(*e, text);
    if (ContainsAny(text, Markers.NoResultsParts, query)) return true;
  }
  return false;
}

}  // namespace zqe::se
