/*
 * Runs one search engine's check of a sentence. It builds the query URL from the engine's format,
 * fetches it with a random user agent, and turns away verification, too-short and failed pages.
 * Otherwise it cuts the page from "<body", parses it, and lets the matcher look for the sentence
 * among the result entries. The outcome is left in FErrorCode and FPageKind: 0 found, 1 not found,
 * -2 aborted, -3 fetch failed or no body, -4 not parseable, -5 block, -6 not recognised. Check
 * wraps DoCheck in the idle event that Abort waits on. CheckPage runs the same page steps on a
 * page fetched elsewhere, collecting entry reports. The virtual hooks shown here default to "no".
 */
#include "search/ZQSEInst.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "html/HtmlParser.h"
#include "http/Http.h"
#include "log/Format.h"
#include "log/zqTrace.h"
#include "platform/Text.h"
#include "search/Mask.h"
#include "search/SEPageMarkers.h"
#include "search/URLEncode.h"

namespace zqe {

std::span<const std::u16string_view> TSEInstanceBase::UserAgents() {
  // Views of literals: nothing to destroy at exit, when a late compete
  // thread may still draw one.
  static constexpr std::u16string_view agents[] = {
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Safari/537.36 Edg/119.0.0.0",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
      u"Mozilla/5.0 (Windows NT 10.0; WOW64; rv:121.0) Gecko/20100101 Firefox/121.0",
      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:121.0) Gecko/20100101 Firefox/121.0",
      u"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
      u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 Safari/537.36 Edg/118.0.0.0",
      u"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/117.0.0.0 Safari/537.36",
      u"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/109.0",
  };
  return agents;
}

// None and any value outside the listed cases both fall through to "not judged".
const char* PageKindName(TPageKind Kind) {
  switch (Kind) {
    case TPageKind::Results: return "result page";
    case TPageKind::NoResults: return "no results page";
    case TPageKind::Block: return "block page";
    case TPageKind::NotRecognised: return "not recognised";
    case TPageKind::NotParseable: return "not parseable";
    case TPageKind::NoBody: return "no body";
    case TPageKind::FetchFailed: return "fetch failed";
    case TPageKind::Aborted: return "aborted";
    case TPageKind::None: break;
  }
  return "not judged";
}

TSEInstanceBase::TSEInstanceBase(std::u16string_view Name, int32_t ID) : FID(ID), FName(Name) {}

std::u16string TSEInstanceBase::ResultTarget(const html::IHtmlElement&, const html::IHtmlElement&) const { return {}; }

// Dropping the cached merge makes the next Markers call rebuild it from the new rules.
void TSEInstanceBase::SetRules(const TSERules& Rules) {
  FMarkers.reset();
  FRules = Rules;
}

// With no configured markers, the compiled table is returned as it is and nothing is cached.
const se::TPageMarkers& TSEInstanceBase::Markers(const se::TPageMarkers& Compiled) const {
  if (!FRules.HasMarkers()) return Compiled;
  // Each engine asks with its one compiled-in table, so one cached merge
  // serves every call; checks of one engine object never overlap.
  if (!FMarkers) FMarkers = std::make_unique<se::TConfiguredMarkers>(Compiled, FRules);
  return FMarkers->Get();
}

TSEInstanceBase::~TSEInstanceBase() {
  // A destructor must not throw; the log writer never does, but the wait
  // sits on platform code.
  try {
    TZQTrace::I(u"TBaseZQMan.Destroy in");
    Abort();
    TZQTrace::I(u"TBaseZQMan.Destroy out");
  } catch (...) {
  }
}

// An empty header value or a zero timeout takes the matching default.
void TSEInstanceBase::InitEngine(std::u16string_view Url, std::u16string_view UrlFmt,
                                 std::u16string_view HttpUserAgent,
                                 std::u16string_view HttpAcceptCharSet,
                                 std::u16string_view HttpAcceptLanguage, int32_t HttpTimeOut) {
  FUrl = Url;
  FUrlFmt = UrlFmt;
  FHttpUserAgent = HttpUserAgent.empty() ? kEngineStoredDefaultUserAgent : HttpUserAgent;
  FHttpAcceptCharSet = HttpAcceptCharSet.empty() ? kHttpDefaultAcceptCharSet : HttpAcceptCharSet;
  FHttpAcceptLanguage = HttpAcceptLanguage.empty() ? kHttpDefaultAcceptLanguage : HttpAcceptLanguage;
  FHttpTimeOut = HttpTimeOut == 0 ? kHttpDefaultTimeOut : HttpTimeOut;
}

// FHasWorkEvent is set so that Abort waits for the idle signal from the first check on.
void TSEInstanceBase::ResetCheck() {
  FErrorCode = 1;
  FPageKind = TPageKind::None;
  FCheckUrl.clear();
  FCheckEngineUrl.clear();
  FCheckRemark.clear();
  FCheckUrlDate.clear();
  FAborted.store(false);
  FHasWorkEvent.store(true);
}

// IdleOnExit sets the idle signal on every exit, including an exception from DoCheck. The reset is
// skipped when an Abort has already raised the flag since ResetCheck, so that Abort's wait returns
// instead of blocking.
void TSEInstanceBase::Check(std::u16string_view word, std::u16string_view urlfillter,
                            bool StrictMatche, const TCancelToken& Token) {
  ResetCheck();
  if (!FAborted.load()) FWorkEvent.Reset();
  struct IdleOnExit {
    platform::Event& e;
    ~IdleOnExit() { e.Set(); }
  } idle{FWorkEvent};
  FCheckWord = word;
  FErrorCode = 1;
  // Read after the idle signal is reset: a cancel that moved the
  // generation earlier is seen here, and one that moves it later finds
  // the signal reset and waits for this check, whose abort flag it sets.
  if (Token.Cancelled()) {
    FAborted.store(true);
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    TZQTrace::InfoEx(dbgCommon, u"  #TSEInst[" + FName + u"] cancelled before it began", true);
    return;
  }
  DoCheck(FCheckWord, urlfillter, StrictMatche);
}

// The flag is raised before the HTTP wait is woken, so a fetch that wakes sees the abort. Abort
// then waits without limit until the running check sets the idle signal. The destructor relies on
// this to outlive any check.
void TSEInstanceBase::Abort() {
  FAborted.store(true);
  FHttpAbort.Wake();
  TZQTrace::I(u"TBaseZQMan.Cancle");
  if (!FHasWorkEvent.load()) return;
  const int code = platform::WaitForOne(FWorkEvent, platform::kInfinite);
  TZQTrace::I(u"TBaseZQMan.Cancle wait code:" + IntToU16(code));
}

// The sentence is value-encoded first, then the joined URL goes through the whole-URL encoder.
std::u16string FormatQueryUrl(std::u16string_view Fmt, std::u16string_view Sentence) {
  // Encoded as one value before it joins the format: left to the whole-URL
  // encoder, "#", "&", "=", "+" and "%41" in a sentence would end the
  // query, split it or be decoded by the engine into other text.
  return URLEncode(FormatSearchUrl(Fmt, QueryValueEncode(Sentence)));
}

namespace {
// Calls slot() for each place of the sentence and text(part) for the rest.
template <class Text, class Slot>
void WalkSearchUrl(std::u16string_view Fmt, Text text, Slot slot) {
  // Example: "q=%s&x=%%&y=%d" gives text "q=", a slot, text "&x=", text "%", then "&y=", "%" and
  // "d". A percent followed by any other unit is kept and its follower is read as text. A trailing
  // lone "%" is passed as text.
  size_t i = 0;
  while (i < Fmt.size()) {
    const size_t pct = Fmt.find(u'%', i);
    if (pct == std::u16string_view::npos || pct + 1 >= Fmt.size()) {
      text(Fmt.substr(i));
      return;
    }
    text(Fmt.substr(i, pct - i));
    const char16_t next = Fmt[pct + 1];
    if (next == u's' || next == u'S') {
      slot();
      i = pct + 2;
    } else if (next == u'%') {
      text(u"%");
      i = pct + 2;
    } else {
      text(u"%");
      i = pct + 1;
    }
  }
}
}  // namespace

std::u16string FormatSearchUrl(std::u16string_view Fmt, std::u16string_view Value) {
  std::u16string out;
  // The reservation covers one slot; formats with several slots grow the string.
  out.reserve(Fmt.size() + Value.size());
  WalkSearchUrl(Fmt, [&](std::u16string_view t) { out.append(t); }, [&] { out.append(Value); });
  return out;
}

// "%%s" counts no slot, since "%%" is a literal percent and the "s" after it is text.
size_t SearchUrlSlots(std::u16string_view Fmt) {
  size_t n = 0;
  WalkSearchUrl(Fmt, [](std::u16string_view) {}, [&] { ++n; });
  return n;
}

std::u16string TSEInstanceBase::FormatUrl(std::u16string_view Fmt, std::u16string_view Arg) {
  return FormatQueryUrl(Fmt, Arg);
}

std::u16string TSEInstanceBase::GetRandomUserAgent() {
  const auto agents = UserAgents();
  const std::u16string ua(agents[platform::Random(static_cast<uint32_t>(agents.size()))]);
  TZQTrace::I(u"GetRandomUserAgent:%s", {ua});
  return ua;
}

// The HTTP status code is discarded. When no final URL is reported, the requested one is kept so
// the verify-URL test still has a URL to judge. A failed fetch may still leave a body in Page,
// which IsBlocked reads.
TSEInstanceBase::TFetched TSEInstanceBase::HttpGet(std::u16string_view Url) {
  int32_t code = 0;
  TFetched f;
  f.Ok = THTTP::Get(GetRandomUserAgent(), FHttpAcceptCharSet, FHttpAcceptLanguage, Url, FHttpTimeOut, code,
                    f.Page, &f.FinalUrl, &FHttpAbort);
  if (f.FinalUrl.empty()) f.FinalUrl = Url;
  return f;
}

bool TSEInstanceBase::IsVerifyUrl(std::u16string_view) { return false; }

bool TSEInstanceBase::IsNoResultsPage(const html::IHtmlElement&, std::u16string_view) { return false; }

// An empty URL or page skips its hook, so neither hook sees empty input.
bool TSEInstanceBase::IsBlocked(std::u16string_view Page, std::u16string_view FinalUrl) {
  return (!FinalUrl.empty() && IsVerifyUrl(FinalUrl)) || (!Page.empty() && IsVerifyPage(Page));
}

void TSEInstanceBase::ReportEntry(std::u16string_view Link, std::u16string_view ShortUrl,
                                  std::u16string_view Date, bool Matched,
                                  std::u16string_view SkipReason) {
  // Reports are collected only while CheckPage has put a vector in FEntryReports.
  if (!FEntryReports) return;
  TSEEntryReport report;
  report.Link = Link;
  report.ShortUrl = ShortUrl;
  report.Date = Date;
  report.Matched = Matched;
  report.SkipReason = SkipReason;
  FEntryReports->push_back(std::move(report));
}

void TSEInstanceBase::ReportEntry(TSEEntryReport Report) {
  if (FEntryReports) FEntryReports->push_back(std::move(Report));
}

void TSEInstanceBase::CheckPage(std::u16string_view QueryUrl, std::u16string_view Page,
                                std::u16string_view word, std::u16string_view urlfillter,
                                bool StrictMatche, std::vector<TSEEntryReport>* Entries,
                                std::u16string_view FinalUrl) {
  FErrorCode = 1;
  FPageKind = TPageKind::None;
  FCheckUrl.clear();
  FCheckEngineUrl.clear();
  FCheckShortURL.clear();
  FCheckRemark.clear();
  FCheckUrlDate.clear();
  FCheckWord = word;
  // Restore clears FEntryReports on every exit, including an exception, so no later check writes
  // into the caller's vector.
  struct Restore {
    std::vector<TSEEntryReport>*& slot;
    ~Restore() { slot = nullptr; }
  } restore{FEntryReports};
  FEntryReports = Entries;
  PageStep(QueryUrl, Page, FinalUrl, word, urlfillter, StrictMatche);
}

void TSEInstanceBase::PageStep(std::u16string_view QueryUrl, std::u16string_view Page,
                               std::u16string_view FinalUrl, std::u16string_view word,
                               std::u16string_view urlfillter, bool StrictMatche) {
  // The raw page is judged for blocking and length before any body search or parse.
  if (IsNoResultPage(Page, FinalUrl)) return;
  const size_t open = FindText(Page, u"<body");
  if (FAborted.load()) {
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    return;
  }
  if (open == std::u16string_view::npos) {
    FErrorCode = -3;
    FPageKind = TPageKind::NoBody;
    return;
  }
  // text must outlive doc, because the tree keeps the cleaned text. Declaring it first makes it
  // the last of the two to be destroyed.
  std::u16string text;
  bool cut = false;
  const html::TRef<html::IHtmlElement> doc = ParsePage(Page.substr(open), text, cut);
  if (FAborted.load()) {
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    return;
  }
  // Cut false means no body could be cut out of the page, which counts as no body rather than a
  // failed parse.
  if (!cut) {
    FErrorCode = -3;
    FPageKind = TPageKind::NoBody;
    return;
  }
  if (!doc) {
    FErrorCode = -4;
    FPageKind = TPageKind::NotParseable;
    return;
  }
  Extract(QueryUrl, FinalUrl, html::DocumentText(*doc), *doc, word, urlfillter, StrictMatche);
}

// The order matters: the verify URL comes first, then the length, then the page's text. A
// verification page shorter than MinHtmlLength is therefore still reported as a block.
bool TSEInstanceBase::IsNoResultPage(std::u16string_view Page, std::u16string_view FinalUrl) {
  // A redirect to the verification page may end on a page too short to
  // judge by its text.
  if (!FinalUrl.empty() && IsVerifyUrl(FinalUrl)) {
    TZQTrace::DumpHTML(Page, u"");
    FErrorCode = -5;
    FPageKind = TPageKind::Block;
    return true;
  }
  if (static_cast<int64_t>(Page.size()) <= MinHtmlLength) {
    // Too short to be any engine's result page: not a "no hit".
    TZQTrace::E(u"#TSEInst[" + FName + u"] Involid html.", true);
    TZQTrace::DumpHTML(Page, u"");
    FErrorCode = -6;
    FPageKind = TPageKind::NotRecognised;
    return true;
  }
  if (IsVerifyPage(Page)) {
    TZQTrace::DumpHTML(Page, u"");
    FErrorCode = -5;
    FPageKind = TPageKind::Block;
    return true;
  }
  return false;
}

// On return, Cut false means no body; Cut true with a null tree means the cleaning or the parse
// failed. The length form of the parse is used only when the cleaned text holds no NUL unit.
html::TRef<html::IHtmlElement> TSEInstanceBase::ParsePage(std::u16string_view FromBody, std::u16string& Text,
                                                         bool& Cut) {
  bool holdsNul = true;
  try {
    TCleanText cleaned = CleanHtmlBody(FromBody);
    Cut = cleaned.Cut;
    if (!Cut) return nullptr;
    Text = std::move(cleaned.Text);
    holdsNul = cleaned.HoldsNul;
  } catch (...) {
    // Out of memory on a huge page: keep what the dump can show. The page
    // was not found wanting, the step was: a failed parse, not a missing
    // body.
    Cut = true;
    TZQTrace::DumpHTML(FromBody, u"");
    return nullptr;
  }
  html::TRef<html::IHtmlElement> doc;
  try {
    // The tree keeps the cleaned text itself: a copy would be the step's
    // largest allocation after the tree.
    doc = holdsNul ? html::ParseHtmlText(Text) : html::ParseHtmlText(Text, Text.size());
  } catch (const std::exception& e) {
    TZQTrace::E(u"ParseHtml", e, true);
  } catch (...) {
    TZQTrace::E(u"ParseHtml: unknown exception", true);
  }
  if (!doc) TZQTrace::DumpHTML(Text, u"");
  return doc;
}

void TSEInstanceBase::Extract(std::u16string_view QueryUrl, std::u16string_view FinalUrl,
                              std::u16string_view Text, const html::IHtmlElement& Doc,
                              std::u16string_view word, std::u16string_view urlfillter, bool StrictMatche) {
  FCheckUrl.clear();
  FCheckEngineUrl.clear();
  FCheckShortURL.clear();
  FCheckRemark.clear();
  std::u16string date;
  // FEntriesSeen is zeroed so that only entries seen during this match decide the no-entry case
  // below.
  FEntriesSeen = 0;
  if (MatchSearchReuslt(this, word, urlfillter, StrictMatche, Doc, FCheckUrl, FCheckShortURL,
                        FCheckRemark, date)) {
    FErrorCode = 0;
    FPageKind = TPageKind::Results;
    FCheckUrlDate = date;
    return;
  }
  FCheckEngineUrl.clear();
  if (FAborted.load()) {
    // Extractors stop between entries on a cancel and report no hit.
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    return;
  }
  FErrorCode = 1;
  FPageKind = TPageKind::Results;
  // With an empty or blank sentence, a page without entries stays "not found" rather than "not
  // recognised".
  if (FEntriesSeen == 0) {
    if (IsNoResultsPage(Doc, Text)) {
      FPageKind = TPageKind::NoResults;
    } else if (!Trim(word).empty()) {
      // No entry with a link and no "no results" wording: a changed
      // layout, an error or interstitial page. "Not found" would tell the
      // host the sentence is original when no engine looked at it.
      FErrorCode = -6;
      FPageKind = TPageKind::NotRecognised;
      TZQTrace::E(u"#TSEInst[" + FName + u"] result page not recognised: no result entries with a link and "
                  u"no \"no results\" text, url:" + std::u16string(FinalUrl.empty() ? QueryUrl : FinalUrl),
                  true);
    }
  }
  // The page is large; build the dump only when it will be written.
  if (DbgParams.Debug[dbgCommon] && DbgParams.DumpHtml)
    TZQTrace::DumpHTML(std::u16string(QueryUrl) + u"\r\n" + std::u16string(Text), u"");
}

// ExitLine writes the closing line with the final error code on every return, and never lets its
// logging throw.
void TSEInstanceBase::DoCheck(std::u16string_view word, std::u16string_view urlfillter,
                              bool StrictMatche) {
  const uint32_t t0 = platform::TickCount();
  TZQTrace::InfoEx(dbgCommon, u"  #TSEInst[" + FName + u"].DoCheck in word:" + std::u16string(word) +
                                  u",urlfillter:" + std::u16string(urlfillter) +
                                  u",StrictMatche:" + BoolToU16(StrictMatche),
                   true);
  struct ExitLine {
    TSEInstanceBase& self;
    std::u16string_view word;
    uint32_t t0;
    ~ExitLine() {
      try {
        TZQTrace::InfoEx(dbgCommon, u"  #TSEInst[" + self.FName + u"].DoCheck out,word:" +
                                        std::u16string(word) + u", used times:" +
                                        UIntToU16(platform::TickCount() - t0) + u",ErrorCode:" +
                                        IntToU16(self.FErrorCode),
                         true);
      } catch (...) {
      }
    }
  } exitLine{*this, word, t0};

  const std::u16string queryUrl = FormatUrl(FUrlFmt, word);

  if (FAborted.load()) {
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    return;
  }

  // The rest state is process-wide and keyed by engine name. While an engine rests, no request is
  // sent and the check reports a block.
  if (const int64_t rest = TSERestState::Process().RemainingMs(FName); rest > 0) {
    TZQTrace::W(u"#TSEInst[" + FName + u"] resting after a verification page, no request; " +
                    IntToU16(rest) + u" ms left",
                true);
    FErrorCode = -5;
    FPageKind = TPageKind::Block;
    return;
  }

  TFetched fetched;
  {
    TZQTrace::InfoEx(dbgCommon, u"    #TSEInst[" + FName + u"] http:" + queryUrl, true);
    const uint32_t t1 = platform::TickCount();
    bool failed = false;
    std::u16string message;
    try {
      fetched = HttpGet(queryUrl);
    } catch (const std::exception& e) {
      failed = true;
      message = ExceptionMessage(e);
    } catch (...) {
      failed = true;
      message = u"unknown exception";
    }
    TZQTrace::InfoEx(dbgCommon,
                     u"    #TSEInst[" + FName + u"].DoCheck http out,used times:" +
                         UIntToU16(platform::TickCount() - t1) + u",response len:" +
                         IntToU16(static_cast<int64_t>(fetched.Page.size())),
                     true);
    if (failed) {
      TZQTrace::E(u"#TSEInst[" + FName + u"] HTTPGET exception:" + message, true);
      FErrorCode = -3;
      FPageKind = TPageKind::FetchFailed;
      TZQTrace::DumpHTML(fetched.Page, u"");
      return;
    }
  }

  // An abort ends the fetch early; what it left is no page to judge.
  if (FAborted.load()) {
    FErrorCode = -2;
    FPageKind = TPageKind::Aborted;
    return;
  }

  if (fetched.Ok) {
    PageStep(queryUrl, fetched.Page, fetched.FinalUrl, word, urlfillter, StrictMatche);
  } else if (IsBlocked(fetched.Page, fetched.FinalUrl)) {
    // Engines serve their block pages with 403 or 429 as often as with 200.
    TZQTrace::DumpHTML(fetched.Page, u"");
    FErrorCode = -5;
    FPageKind = TPageKind::Block;
  } else {
    // A failed request or another status: the engine never looked at the
    // sentence, which "no hit" would claim it had.
    TZQTrace::E(u"#TSEInst[" + FName + u"] Involid html.", true);
    TZQTrace::DumpHTML(fetched.Page, u"");
    FErrorCode = -3;
    FPageKind = TPageKind::FetchFailed;
  }

  // A block from either the page step or the failed-fetch path starts the engine's rest, when
  // FSuspendAfterVerify is above zero, for that many seconds. The rest check above returns before
  // this point, so a rest is not restarted by itself.
  if (FErrorCode == -5) {
    std::u16string line = u"#TSEInst[" + FName + u"] verification page at " + fetched.FinalUrl;
    if (FSuspendAfterVerify > 0) {
      TSERestState::Process().Start(FName, FSuspendAfterVerify);
      line += u"; resting " + IntToU16(FSuspendAfterVerify) + u" s";
    }
    TZQTrace::W(line, true);
  }
}

std::u16string TSEInstanceBase::CleanHtml(std::u16string_view Html) { return CleanHtmlText(Html); }

// Each filter entry gets "*" added at each end that is not already "*" or "?", so "example.com"
// becomes "*example.com*" and matches anywhere. A hit on either the full or the short URL filters
// the result.
bool TSEInstanceBase::IsUrlFiltered(std::u16string_view Url, std::u16string_view ShortUrl,
                                    std::u16string_view urlfillter) {
  for (std::u16string& entry : SplitFilterList(urlfillter)) {
    if (!entry.empty()) {
      if (entry.back() != u'*' && entry.back() != u'?') entry.push_back(u'*');
      if (entry.front() != u'*' && entry.front() != u'?') entry.insert(entry.begin(), u'*');
    }
    const TMask mask(entry);
    if (mask.Matches(Url) || mask.Matches(ShortUrl)) return true;
  }
  return false;
}

}  // namespace zqe
