// THTTP through the real platform client against the loopback scenario
// server: statuses and bodies, the request on the wire, the debug lines,
// cookies, HttpLock, time-outs and the caps on what a server can cost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "ScenarioServer.h"
#include "http/Http.h"
#include "log/zqTrace.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace zqe {
namespace {

using test::ScenarioServer;

const std::u16string kUtf8Page =
    u"<html><head><meta charset=\"utf-8\"><title>测试页</title></head><body><p>原创检测 ok</p></body></html>";
const std::u16string kNotFoundPage = u"<html><body><h1>404</h1><p>页面不存在</p></body></html>";
// The page's GB2312 bytes D6 D0 CE C4 are no UTF-8: one U+FFFD each.
const std::u16string kGb2312AsUtf8 = u"<html><body>\uFFFD\uFFFD\uFFFD\uFFFD</body></html>";

const std::u16string kDefaultUa =
    u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/83.0.4103.116 Safari/537.36 OPR/69.0.3686.57";
const std::u16string kAccept =
    u"text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,"
    u"application/signed-exchange;v=b3;q=0.9";

std::string Narrow(const std::u16string& s) { return U16ToUtf8(s); }

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

struct LogLine {
  int level;
  std::u16string text;
};

// Installs a log writer on a temporary host directory and records every
// line's level and message from the debug-output channel.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp stops here when the scenario server failed to start, and prints the reason the server
    // gives.
    ASSERT_TRUE(ScenarioServer::Get().ok()) << ScenarioServer::Get().problem();
    // The process id in the directory name keeps test processes that run at the same time from
    // sharing a log directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("zqe-http-test-" + std::to_string(platform::CurrentProcessId()));
    std::filesystem::create_directories(dir_);
    LogEnvironment env;
    env.hostDir = platform::IncludeTrailingDelim(dir_.u16string());
    env.hostFileName = u"http_tests";
    env.modulePath = env.hostDir + u"http_tests";
    env.processId = platform::CurrentProcessId();
    // A fixed clock and thread id make each level's line prefix the same every time, so prefixes
    // built once in SetUp can be stripped from every captured line.
    env.now = [] { return platform::LocalTime{2024, 1, 2, 3, 4, 5, 6}; };
    env.threadId = [] { return 1u; };
    writer_ = std::make_unique<LogWriter>(std::move(env));
    // Install hands back the writer that was active before; TearDown puts it back.
    previous_ = TLog4D::Install(writer_.get());
    // BuildLine with an empty message yields only that level's prefix. The position in this list
    // is the level that LogLine records.
    for (int level : {llInfo, llWarn, llImpt, llError, llFatal}) prefixes_.push_back(writer_->BuildLine(level, u""));
    // Some tests call THTTP::Get from other threads, so the hook can append from more than one
    // thread; linesLock_ guards lines_.
    platform::SetDebugOutputHook([this](std::u16string_view line) {
      std::lock_guard<std::mutex> g(linesLock_);
      for (int level = 0; level < static_cast<int>(prefixes_.size()); ++level) {
        // The first prefix that matches wins. substr clamps when the line is shorter than the
        // prefix, so short lines simply fail to match.
        if (line.substr(0, prefixes_[level].size()) == prefixes_[level]) {
          lines_.push_back({level, std::u16string(line.substr(prefixes_[level].size()))});
          return;
        }
      }
      // A line with no known prefix is still kept, with level -1, so it counts towards line
      // totals.
      lines_.push_back({-1, std::u16string(line)});
    });
    // Tests change HTTP debugging freely; the saved value is put back in TearDown so the change
    // does not carry into later tests.
    savedDebug_ = DbgParams.Debug[dbgHttp];
  }

  void TearDown() override {
    // The hook is removed first because it captures this, and the fixture is destroyed after
    // TearDown.
    platform::SetDebugOutputHook(nullptr);
    DbgParams.Debug[dbgHttp] = savedDebug_;
    // writer_ is empty when SetUp stopped at its first assert; nothing was installed then, so
    // nothing is restored.
    if (writer_) TLog4D::Install(previous_);
    // The error_code overload keeps a leftover or locked file from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Returns a copy, so callers can read it while other threads keep appending.
  std::vector<LogLine> Lines() {
    std::lock_guard<std::mutex> g(linesLock_);
    return lines_;
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const auto& l : Lines()) out.push_back(l.text);
    return out;
  }
  void ClearLines() {
    std::lock_guard<std::mutex> g(linesLock_);
    lines_.clear();
  }

  static std::u16string Url(std::string_view path) { return ScenarioServer::Get().Url(path); }

  // The server's event list (what it saw, in order); reading clears it.
  static std::vector<std::string> TakeEvents() {
    // TakeEvents sends its request through THTTP::Get, so it goes through the same path as the
    // requests under test. Tests call it first to drain events from earlier tests.
    int32_t code = 0;
    std::u16string body;
    EXPECT_TRUE(THTTP::Get(Url("/events?reset=1"), code, body));
    std::vector<std::string> out;
    // The reset=1 query is what clears the list. The body holds one event per line.
    std::istringstream in(Narrow(body));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The header lines that reached the server, without those the client
  // adds by itself.
  static std::vector<std::string> EchoedHeaders(const std::u16string& body) {
    std::vector<std::string> out;
    std::istringstream in(Narrow(body));
    for (std::string line; std::getline(in, line);) {
      // Echoed lines end in CRLF, and getline leaves the CR behind.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // rfind(prefix, 0) == 0 is a starts-with test. Host carries the server's changing port, so
      // it is dropped to let tests compare exact lists.
      if (line.rfind("Host:", 0) == 0 || line.rfind("Connection:", 0) == 0) continue;
      out.push_back(line);
    }
    return out;
  }

  // Removed with everything in it in TearDown.
  std::filesystem::path dir_;
  std::unique_ptr<LogWriter> writer_;
  LogWriter* previous_ = nullptr;
  // One prefix per level, in the order set in SetUp.
  std::vector<std::u16string> prefixes_;
  std::mutex linesLock_;
  std::vector<LogLine> lines_;  // guarded by linesLock_
  bool savedDebug_ = false;
};

// ---- statuses and bodies ------------------------------------------------

TEST_F(HttpTest, StatusesAndBodiesAreDecodedAsUtf8WhateverTheEncoding) {
  // body is a reference to the file-level page constants, which outlive the array.
  struct Case {
    const char* path;
    bool result;
    int32_t code;
    const std::u16string& body;
  } cases[] = {
      {"/utf8", true, 200, kUtf8Page},
      {"/missing", false, 404, kNotFoundPage},
      {"/redirect", true, 200, kUtf8Page},
      {"/redirect-to-404", false, 404, kNotFoundPage},
      {"/gzip", true, 200, kUtf8Page},
      {"/deflate", true, 200, kUtf8Page},
      {"/deflate-raw", true, 200, kUtf8Page},
      {"/gb2312", true, 200, kGb2312AsUtf8},
      {"/utf8-declared-gbk", true, 200, kUtf8Page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The sentinels show that every case writes both values, including the 404 cases, which return
    // false yet still deliver the decoded page.
    int32_t code = -7;
    std::u16string body = u"caller's";
    // A 404 reached through a redirect still makes Get return false. The gzip, deflate and raw
    // deflate bodies must decode to the same page as /utf8.
    EXPECT_EQ(c.result, THTTP::Get(Url(c.path), code, body));
    EXPECT_EQ(c.code, code);
    EXPECT_EQ(Narrow(c.body), Narrow(body));
  }
}

// A failed request leaves the caller's values, except a status that had
// already arrived; with HTTP debugging on, its last line is the one error.
TEST_F(HttpTest, FailuresReturnFalseAndKeepTheCallersValues) {
  // A port on which no connection succeeds, for the connect-failure case.
  const int closed = ScenarioServer::Get().closedPort();
  struct Case {
    std::u16string url;
    int32_t code;  // -7: unchanged
    const char* message;  // exact error message, or nullptr for the client's own
  } cases[] = {
      {ScenarioServer::UrlOn(closed, "/utf8"), -7, nullptr},
      {Url("/loop"), -7, nullptr},
      {Url("/hang?ms=300"), -7, nullptr},
      {u"not a url", -7, nullptr},
      {u"ftp://127.0.0.1/file", -7, nullptr},
      {Url("/gzip-corrupt"), 200, nullptr},
      {Url("/gzipbomb"), 200, "response body larger than 33554432 bytes"},
      {Url("/endless"), 200, "response body larger than 33554432 bytes"},
  };
  // Each case runs once with the debug lines and once without, checking both output paths.
  for (bool debug : {true, false}) {
    DbgParams.Debug[dbgHttp] = debug;
    for (const Case& c : cases) {
      SCOPED_TRACE(Narrow(c.url) + (debug ? " debug" : " quiet"));
      ClearLines();
      int32_t code = -7;
      std::u16string body = u"caller's";
      EXPECT_FALSE(THTTP::Get(c.url, code, body));
      // The code stays -7 unless a status had arrived before the failure. Here that happens for
      // the corrupt gzip and the two body-cap cases, which got 200 first.
      EXPECT_EQ(c.code, code);
      EXPECT_EQ("caller's", Narrow(body));
      const std::vector<LogLine> lines = Lines();
      if (!debug) {
        // gtest builds the streamed message only when the check fails, which is when lines is
        // non-empty, so front() is valid.
        EXPECT_TRUE(lines.empty()) << Narrow(lines.front().text);
        continue;
      }
      // The configuration lines, then only the error line.
      ASSERT_EQ(17u, lines.size());
      for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_EQ(llInfo, lines[k].level);
      EXPECT_EQ(llError, lines.back().level);
      // Each error line is this prefix followed by the exception message.
      const std::u16string head = u"[THTTP.Get]Get (" + c.url + u") Exception:";
      const std::u16string& text = lines.back().text;
      ASSERT_EQ(Narrow(head), Narrow(text.substr(0, head.size())));
      if (c.message) {
        EXPECT_EQ(c.message, Narrow(text.substr(head.size())));
      } else {
        // For the client's own messages only their presence is checked, not their wording.
        EXPECT_GT(text.size(), head.size());
      }
    }
  }
}

TEST_F(HttpTest, RedirectLoopEndsAfterABoundedNumberOfHops) {
  // Drains events left by earlier tests, so the count below is only this request's hops.
  TakeEvents();
  int32_t code = -7;
  std::u16string body;
  EXPECT_FALSE(THTTP::Get(Url("/loop"), code, body));
  // Each event is one request that reached /loop. At least two shows the redirect was followed; at
  // most eleven shows the client stops.
  const size_t hops = TakeEvents().size();
  EXPECT_GE(hops, 2u);
  EXPECT_LE(hops, 11u);
}

// ---- the request on the wire --------------------------------------------

TEST_F(HttpTest, FullOverloadSendsTheHeaderListInOrderWithoutAcceptCharset) {
  int32_t code = 0;
  std::u16string body;
  // The second argument is an Accept-Charset value, yet the expected list below has no such
  // header.
  ASSERT_TRUE(THTTP::Get(u"TestAgent/1.0 (zqe)", u"big5;q=0.1", u"de-DE,de;q=0.9", Url("/echo"), 3000, code, body));
  const std::vector<std::string> expected = {
      "User-Agent: TestAgent/1.0 (zqe)",
      "Accept-Language: de-DE,de;q=0.9",
      "Sec-Fetch-Mode: navigate",
      "Cache-Control: no-cache",
      "Upgrade-Insecure-Requests: 1",
      "Accept: " + Narrow(kAccept),
      "Accept-Encoding: gzip, deflate",
      "Sec-Fetch-Site: none",
      "Sec-Fetch-Dest: document",
  };
  EXPECT_EQ(expected, EchoedHeaders(body));
  // Host is checked apart from the list because its port changes from run to run.
  EXPECT_NE(std::string::npos, Narrow(body).find("Host: 127.0.0.1:")) << Narrow(body);
}

TEST_F(HttpTest, ShortOverloadUsesTheBrowserDefaultsAndNoAcceptCharset) {
  int32_t code = 0;
  std::u16string body;
  ASSERT_TRUE(THTTP::Get(Url("/echo"), code, body));
  const std::vector<std::string> headers = EchoedHeaders(body);
  // The same nine headers as the full overload. Only the entries that differ by overload, and the
  // absence of Accept-Charset, are checked.
  ASSERT_EQ(9u, headers.size()) << Narrow(body);
  EXPECT_EQ("User-Agent: " + Narrow(kDefaultUa), headers[0]);
  EXPECT_EQ("Accept-Language: zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7", headers[1]);
  EXPECT_EQ("Sec-Fetch-Dest: document", headers[8]);
  EXPECT_EQ(std::string::npos, Narrow(body).find("Accept-Charset"));
}

TEST_F(HttpTest, CookieOverloadSendsOnlyAgentCharsetAndLanguage) {
  int32_t code = 0;
  std::u16string body;
  // The cookie overload with cookies off and no walk proc sends just these three headers, in this
  // order.
  ASSERT_TRUE(THTTP::Get(Url("/echo"), code, body, false, nullptr));
  const std::vector<std::string> expected = {
      "User-Agent: " + Narrow(kDefaultUa),
      "Accept-Charset: GB2312,utf-8;q=0.7,*;q=0.7",
      "Accept-Language: zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7",
  };
  EXPECT_EQ(expected, EchoedHeaders(body));
}

// ---- debug lines ---------------------------------------------------------

TEST_F(HttpTest, FullOverloadWritesItsConfigurationAndResultLines) {
  DbgParams.Debug[dbgHttp] = true;
  const std::u16string url = Url("/utf8");
  int32_t code = 0;
  std::u16string body;
  // The charset argument is logged empty below and never sent.
  ASSERT_TRUE(THTTP::Get(u"UA/2", u"ignored-charset", u"en", url, 2500, code, body));
  const std::vector<std::u16string> expected = {
      u"[THTTP.Get] url:" + url + u", config:",
      u"  >> UserAgent      : UA/2",
      u"  >> AllowCookies   : False",
      u"  >> Accept         : " + kAccept,
      u"  >> AcceptCharSet  : ",
      u"  >> AcceptLanguage : en",
      u"  >> [User-Agent] : UA/2",
      u"  >> [Accept-Language] : en",
      u"  >> [Sec-Fetch-Mode] : navigate",
      u"  >> [Cache-Control] : no-cache",
      u"  >> [Upgrade-Insecure-Requests] : 1",
      u"  >> [Accept] : " + kAccept,
      u"  >> [Accept-Encoding] : gzip, deflate",
      u"  >> [Sec-Fetch-Site] : none",
      u"  >> [Sec-Fetch-Dest] : document",
      u"  >> TimeOut        : 2500",
      u"[THTTP.Get] >" + url + u",HttpCode:200,Response.Len:" + UIntToU16(kUtf8Page.size()),
  };
  const std::vector<LogLine> lines = Lines();
  ASSERT_EQ(expected.size(), lines.size());
  // The index is streamed so a failure names the line that differs.
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(Narrow(expected[k]), Narrow(lines[k].text)) << k;
    EXPECT_EQ(llInfo, lines[k].level) << k;
  }
}

TEST_F(HttpTest, CookieOverloadWritesItsShorterConfiguration) {
  DbgParams.Debug[dbgHttp] = true;
  const std::u16string url = Url("/missing");
  int32_t code = 0;
  std::u16string body;
  // The cookie overload logs five configuration lines, with a default time-out of 10000. A 404
  // still gets a result line, though Get returns false.
  EXPECT_FALSE(THTTP::Get(url, code, body, true, nullptr));
  const std::vector<std::u16string> expected = {
      u"[THTTP.Get] url:" + url + u", config:",
      u"  >> UserAgent      : " + kDefaultUa,
      u"  >> AcceptCharSet  : GB2312,utf-8;q=0.7,*;q=0.7",
      u"  >> AcceptLanguage : zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7",
      u"  >> TimeOut        : 10000",
      u"[THTTP.Get] >" + url + u",HttpCode:404,Response.Len:" + UIntToU16(kNotFoundPage.size()),
  };
  // Both sides are narrowed so a failing comparison prints readable text.
  std::vector<std::string> got;
  for (const auto& t : Texts()) got.push_back(Narrow(t));
  std::vector<std::string> want;
  for (const auto& t : expected) want.push_back(Narrow(t));
  EXPECT_EQ(want, got);
}

TEST_F(HttpTest, NothingIsWrittenWithHttpDebuggingOff) {
  DbgParams.Debug[dbgHttp] = false;
  int32_t code = 0;
  std::u16string body;
  EXPECT_TRUE(THTTP::Get(Url("/utf8"), code, body));
  // Neither overload writes anything, whether the request succeeds or meets a 404.
  EXPECT_FALSE(THTTP::Get(Url("/missing"), code, body, true, nullptr));
  EXPECT_TRUE(Lines().empty());
}

// ---- cookies -------------------------------------------------------------

TEST_F(HttpTest, CookiesAreKeptAcrossRedirectsOnlyWhenEnabled) {
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    int32_t code = 0;
    std::u16string body;
    // The final page echoes the request headers, so a Cookie line in the body means the cookie set
    // before the redirect was sent after it.
    ASSERT_TRUE(THTTP::Get(Url("/cookie-redirect"), code, body, enable, nullptr));
    const bool sent = Narrow(body).find("Cookie: zqsid=abc123") != std::string::npos;
    EXPECT_EQ(enable, sent) << Narrow(body);
  }
  // The full overload never keeps cookies.
  int32_t code = 0;
  std::u16string body;
  // The short overload takes no cookie flag and is expected to drop cookies.
  ASSERT_TRUE(THTTP::Get(Url("/cookie-redirect"), code, body));
  EXPECT_EQ(std::string::npos, Narrow(body).find("Cookie:")) << Narrow(body);
}

TEST_F(HttpTest, WalkCookieProcSeesTheCookiesUnderHttpLockOnlyFor200WithCookiesOn) {
  int calls = 0;
  bool lockHeld = false;
  THTTPCookies seen;
  int status = 0;
  // The walk proc records the call count, the status and a copy of the cookies, and checks
  // HttpLock from a second thread.
  THTTPCookieWalkProc walk = [&](const THTTPResponse& response, const THTTPCookies& cookies) {
    ++calls;
    status = response.status;
    seen = cookies;
    // The lock is recursive, so only another thread can tell that it is held.
    std::thread probe([&] {
      // try_lock from another thread fails exactly while the calling thread holds the lock. When
      // it succeeds, the probe unlocks at once so nothing is left held.
      lockHeld = !HttpLock().try_lock();
      if (!lockHeld) HttpLock().unlock();
    });
    probe.join();
  };
  int32_t code = 0;
  std::u16string body;
  ASSERT_TRUE(THTTP::Get(Url("/setcookie"), code, body, true, walk));
  ASSERT_EQ(1, calls);
  EXPECT_EQ(200, status);
  EXPECT_TRUE(lockHeld);
  // The cookies arrive in the order the server set them; the second also carries an explicit
  // domain and path.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("zqsid", Narrow(seen[0].name));
  EXPECT_EQ("abc123", Narrow(seen[0].value));
  EXPECT_EQ("/", Narrow(seen[0].path));
  EXPECT_EQ("zqlang", Narrow(seen[1].name));
  EXPECT_EQ("zh", Narrow(seen[1].value));
  EXPECT_EQ("127.0.0.1", Narrow(seen[1].domain));
  EXPECT_EQ("/p", Narrow(seen[1].path));

  EXPECT_TRUE(THTTP::Get(Url("/setcookie"), code, body, false, walk));
  EXPECT_FALSE(THTTP::Get(Url("/missing"), code, body, true, walk));
  // Neither the cookies-off request nor the 404 calls the walk proc, so the count stays at one.
  EXPECT_EQ(1, calls);
}

// ---- HttpLock and time-outs ---------------------------------------------

TEST_F(HttpTest, TwoThreadsRequestOneAfterTheOther) {
  TakeEvents();
  std::atomic<int> ok{0};
  auto fetch = [&](const char* path) {
    int32_t code = 0;
    std::u16string body;
    // ok is atomic because both threads increment it.
    if (THTTP::Get(Url(path), code, body)) ++ok;
  };
  // Both requests start together and each needs about 400 ms on the server.
  std::thread a(fetch, "/slow?id=a&ms=400");
  std::thread b(fetch, "/slow?id=b&ms=400");
  a.join();
  b.join();
  EXPECT_EQ(2, ok.load());
  const std::vector<std::string> events = TakeEvents();
  ASSERT_EQ(4u, events.size());
  // Whichever went first, its response was sent before the other arrived.
  const std::string first = events[0].substr(6);
  const std::string second = first == "a" ? "b" : "a";
  const std::vector<std::string> expected = {"start " + first, "end " + first, "start " + second,
                                             "end " + second};
  // No interleaving shows that THTTP::Get serialises whole requests, not just connections.
  EXPECT_EQ(expected, events);
}

TEST_F(HttpTest, AServerThatNeverAnswersHoldsOthersOnlyUntilItGivesUp) {
  TakeEvents();
  std::thread silent([] {
    int32_t code = -7;
    std::u16string body;
    // The server stays silent for 800 ms. The request fails within that time and leaves the code
    // untouched.
    EXPECT_FALSE(THTTP::Get(Url("/hang?ms=800"), code, body));
    EXPECT_EQ(-7, code);
  });
  // Wait, past HttpLock, until the silent request has reached the server.
  platform::HttpRequest peek;
  peek.url = Url("/events");
  const auto start = std::chrono::steady_clock::now();
  // platform::HttpGet does not go through THTTP, so it can poll while the silent request holds
  // HttpLock. The 5 s limit keeps a missing event from hanging the test.
  while (ElapsedMs(start) < 5000 && platform::HttpGet(peek).body.find("hang start") == std::string::npos) {
    platform::SleepMs(5);
  }
  int32_t code = 0;
  std::u16string body;
  // This request can only start once the silent one gives up, hence the order expected below.
  EXPECT_TRUE(THTTP::Get(Url("/slow?id=after&ms=0"), code, body));
  silent.join();
  const std::vector<std::string> expected = {"hang start", "hang end", "start after", "end after"};
  EXPECT_EQ(expected, TakeEvents());
}

TEST_F(HttpTest, ConnectTimeOutIsHonoured) {
  DbgParams.Debug[dbgHttp] = true;
  // A port on which connecting does not complete, so the request's own time-out has to end it.
  const std::u16string url = ScenarioServer::UrlOn(ScenarioServer::Get().blackholePort(), "/utf8");
  int32_t code = -7;
  std::u16string body = u"caller's";
  const auto start = std::chrono::steady_clock::now();
  // 700 ms time-out. The elapsed bounds below allow scheduling slack on both sides.
  EXPECT_FALSE(THTTP::Get(u"UA", u"", u"en", url, 700, code, body));
  const int64_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 500);
  EXPECT_LT(elapsed, 6000);
  EXPECT_EQ(-7, code);
  const std::vector<LogLine> lines = Lines();
  ASSERT_FALSE(lines.empty());
  // Debugging is on, so the failure ends the debug output with an error-level line.
  EXPECT_EQ(llError, lines.back().level);
}

// The time-out bounds the whole request: a server that drips its body a
// byte at a time, never silent for long, is given up at the time-out, and
// the next request is sent then, not when the server is done.
TEST_F(HttpTest, TheTimeOutBoundsAServerThatDripsItsBody) {
  int32_t code = -7;
  std::u16string body = u"caller's";
  const auto start = std::chrono::steady_clock::now();
  // 40 bytes at one every 500 ms: 20 s if nothing gave up.
  EXPECT_FALSE(THTTP::Get(u"UA", u"", u"en", Url("/drip?ms=500&n=40"), 1500, code, body));
  const int64_t elapsed = ElapsedMs(start);
  // Nearly the whole 1500 ms time-out must pass, but far less than the 20 s the drip would take.
  EXPECT_GE(elapsed, 1400);
  EXPECT_LT(elapsed, 5000);
  EXPECT_EQ(u"caller's", body);

  platform::HttpRequest r;
  r.url = Url("/drip?ms=300&n=40");
  // totalTimeoutMs bounds the whole transfer. 40 drips 300 ms apart need 12 s, so 1000 ms must end
  // it with an HttpError.
  r.totalTimeoutMs = 1000;
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_THROW(platform::HttpGet(r), platform::HttpError);
  EXPECT_LT(ElapsedMs(t1), 4000);
  // Without a bound the same server is read to its end.
  r.url = Url("/drip?ms=20&n=30");
  // Zero means no overall bound: 30 drips 20 ms apart take about 600 ms and arrive whole, each
  // byte a 'd'.
  r.totalTimeoutMs = 0;
  EXPECT_EQ(platform::HttpGet(r).body, std::string(30, 'd'));
}

// An abort ends a request that waits for a silent server at once, and one
// asked for before the request got HttpLock keeps it off the wire.
TEST_F(HttpTest, AnAbortEndsARequestInFlightAndKeepsAQueuedOneOffTheWire) {
  TakeEvents();
  std::atomic<bool> flag{false};
  // The abort watches flag. Wake rouses a request that is waiting so it sees the flag.
  platform::HttpAbort abort(flag);
  std::atomic<int64_t> tookMs{-1};
  std::thread inFlight([&] {
    int32_t code = -7;
    std::u16string body;
    const auto start = std::chrono::steady_clock::now();
    // No walk proc, and the abort handle as the last argument. Neither the 8 s hang nor the 5 s
    // time-out should be what ends this request.
    EXPECT_FALSE(THTTP::Get(u"UA", u"", u"en", Url("/hang?ms=8000"), 5000, code, body, nullptr, &abort));
    tookMs = ElapsedMs(start);
    EXPECT_EQ(-7, code);
  });
  platform::HttpRequest peek;
  peek.url = Url("/events");
  const auto start = std::chrono::steady_clock::now();
  // Polls past HttpLock, as in the silent-server test, until the request has reached the server.
  while (ElapsedMs(start) < 5000 && platform::HttpGet(peek).body.find("hang start") == std::string::npos) {
    platform::SleepMs(5);
  }
  // The flag is set before Wake, so the woken request finds it set.
  flag = true;
  abort.Wake();
  inFlight.join();
  EXPECT_GE(tookMs.load(), 0);
#if !defined(ZQE_PLATFORM_WINDOWS)
  // Under 4 s is below both the server's 8 s hang and the request's 5 s time-out.
  EXPECT_LT(tookMs.load(), 4000);  // not the server's 8 s, nor the client's time-outs
#else
  // Closing the request handle ends a pending receive on Windows; Wine's
  // WinHTTP, where these tests run, finishes the receive first.
#endif

  // Already aborted: nothing is sent.
  int32_t code = 0;
  std::u16string body;
  // The flag is still set, so this request fails without sending. No event may mention its id.
  EXPECT_FALSE(THTTP::Get(u"UA", u"", u"en", Url("/slow?id=never&ms=0"), 5000, code, body, nullptr, &abort));
  for (const std::string& e : TakeEvents()) EXPECT_EQ(e.find("never"), std::string::npos) << e;
}

// Both builds put HTTP/1.1 on the wire: an https request must not offer
// HTTP/2 (libcurl would, and would then send no header list of ours).
TEST_F(HttpTest, HttpsRequestsOfferNoHttp2) {
  TakeEvents();
  platform::HttpRequest r;
  // A TLS listener that reports the ALPN list from the ClientHello it receives and then hangs up.
  r.url = u"https://127.0.0.1:" + IntToU16(ScenarioServer::Get().tlsHelloPort()) + u"/utf8";
  r.connectTimeoutMs = 5000;
  EXPECT_THROW(platform::HttpGet(r), platform::HttpError);  // the listener hangs up
  std::vector<std::string> events;
  // The event may arrive after HttpGet has thrown, so it is polled for up to 5 s in 20 ms steps.
  for (int waited = 0; waited < 5000 && events.empty(); waited += 20) {
    platform::SleepMs(20);
    events = TakeEvents();
  }
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].rfind("alpn ", 0), 0u) << events[0];
  // "alpn ?" is the report for a connection that sent no ClientHello.
  EXPECT_NE(events[0], "alpn ?") << "no ClientHello";
  // Commas around the list make ",h2," match only a whole entry. For example, "alpn http/1.1"
  // becomes ",http/1.1,".
  const std::string offered = "," + events[0].substr(5) + ",";
  EXPECT_EQ(offered.find(",h2,"), std::string::npos) << events[0];
}

// ---- the platform client's bounds ----------------------------------------

TEST_F(HttpTest, ClientGivesUpAfterTheReceiveTimeOut) {
  platform::HttpRequest r;
  r.url = Url("/hang?ms=8000");
  // 500 ms to receive from a server that stays silent for 8 s. The elapsed bounds allow slack.
  r.receiveTimeoutMs = 500;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(platform::HttpGet(r), platform::HttpError);
  const int64_t elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 400);
  EXPECT_LT(elapsed, 5000);
}

TEST_F(HttpTest, ClientBodyCapIsExact) {
  platform::HttpRequest r;
  r.maxBodyBytes = 1000;
  r.url = Url("/bytes?n=1000");
  // A body exactly at the cap is accepted; one byte more must fail.
  EXPECT_EQ(1000u, platform::HttpGet(r).body.size());
  r.url = Url("/bytes?n=1001");
  try {
    platform::HttpGet(r);
    ADD_FAILURE() << "a body over the cap was accepted";
  } catch (const platform::HttpError& e) {
    // The status has already arrived when the cap is exceeded, so the error carries 200 and names
    // the cap.
    EXPECT_EQ(200, e.status());
    EXPECT_STREQ("response body larger than 1000 bytes", e.what());
  }
}

TEST_F(HttpTest, ClientFollowsAtMostMaxRedirects) {
  TakeEvents();
  platform::HttpRequest r;
  r.url = Url("/loop");
  r.maxRedirects = 3;
  try {
    platform::HttpGet(r);
    ADD_FAILURE() << "a redirect loop ended as a success";
  } catch (const platform::HttpError& e) {
    // A redirect loop fails with status 0, not the last 302.
    EXPECT_EQ(0, e.status());
  }
  // The first request plus three followed redirects makes four hits, numbered 0 to 3.
  const std::vector<std::string> expected = {"loop 0", "loop 1", "loop 2", "loop 3"};
  EXPECT_EQ(expected, TakeEvents());

  r.followRedirects = false;
  // With following off, the 302 is returned as an ordinary result instead of an error.
  EXPECT_EQ(302, platform::HttpGet(r).status);
}

}  // namespace
}  // namespace zqe
