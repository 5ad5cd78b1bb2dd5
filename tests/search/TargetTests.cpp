// Result targets read off the page (result-url=target), decoded offline
// and refused when they are no http(s) URL; and marker searches that skip
// the page's echo of the sentence.
#include <gtest/gtest.h>

#include <string>

#include "html/HtmlParser.h"
#include "platform/Text.h"
#include "search/SEManager.h"
#include "search/SEPageMarkers.h"
#include "search/SETarget.h"

namespace zqe {
namespace {

// Each case pairs a candidate with whether se::IsWebTarget accepts it. Acceptance is expected only
// for http or https, in either letter case, with a non-empty host. Other schemes, relative and
// protocol-relative forms, an empty host (even with a port), a space, a C0 or C1 control, U+2028
// and the empty string are all refused.
TEST(ResultTarget, OnlyAbsoluteWebUrlsWithoutControlsOrSpaces) {
  const struct {
    const char16_t* url;
    bool ok;
  } cases[] = {
      {u"https://example.com/a?b=c#d", true},
      {u"http://example.com", true},
      {u"HTTPS://EXAMPLE.COM/", true},
      {u"https://user@example.com:8080/", true},
      {u"javascript:alert(1)", false},
      {u"data:text/html,<b>x</b>", false},
      {u"/relative/path", false},
      {u"//example.com/protocol-relative", false},
      {u"ftp://example.com/", false},
      {u"https://", false},
      {u"https:///path", false},
      {u"https://:80/", false},
      {u"https://example.com/a b", false},
      {u"https://example.com/\u0007bell", false},
      {u"https://example.com/\u009b", false},
      {u"https://example.com/\u2028", false},
      {u"", false},
  };
  // The candidate is converted to UTF-8 only so a failing case names itself in the test output.
  for (const auto& c : cases) EXPECT_EQ(se::IsWebTarget(c.url), c.ok) << U16ToUtf8(c.url);
}

TEST(ResultTarget, BingClickThroughLinks) {
  const struct {
    const char16_t* link;
    const char16_t* target;
  } cases[] = {
      // base64url of https://www.w3schools.com/Js/ without padding
      {u"https://www.bing.com/ck/a?!&&p=abc&ptn=3&u=a1aHR0cHM6Ly93d3cudzNzY2hvb2xzLmNvbS9Kcy8&ntb=1",
       u"https://www.w3schools.com/Js/"},
      {u"https://cn.bing.com/ck/a?u=a1aHR0cHM6Ly93d3cudzNzY2hvb2xzLmNvbS9Kcy8=", u"https://www.w3schools.com/Js/"},
      // a target with "?" and "&": base64url keeps them
      {u"https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9leC5jb20vcz9hPTEmYj0y", u"https://ex.com/s?a=1&b=2"},
      // not Bing's host, no a1 prefix, bad base64, not a web URL, bad UTF-8
      {u"https://evil.example/ck/a?u=a1aHR0cHM6Ly93d3cudzNzY2hvb2xzLmNvbS9Kcy8", u""},
      {u"https://notbing.com/ck/a?u=a1aHR0cHM6Ly93d3cudzNzY2hvb2xzLmNvbS9Kcy8", u""},
      {u"https://www.bing.com/ck/a?u=aHR0cHM6Ly93d3cudzNzY2hvb2xzLmNvbS9Kcy8", u""},
      {u"https://www.bing.com/ck/a?u=a1aHR0c*M6Ly9", u""},
      {u"https://www.bing.com/ck/a?u=a1amF2YXNjcmlwdDphbGVydCgxKQ", u""},  // javascript:alert(1)
      {u"https://www.bing.com/ck/a?u=a1aHR0cHM6Ly9leC5jb20v_w", u""},    // https://ex.com/ + 0xFF
      {u"https://www.bing.com/search?q=x", u""},
      {u"https://example.com/", u""},
  };
  // An empty expected target means the link is refused; the comparison does not tell refusal apart
  // from a link that is not a redirect.
  for (const auto& c : cases) EXPECT_EQ(se::BingTarget(c.link), c.target) << U16ToUtf8(c.link);
}

// se::GoogleTarget should take q or url from a /url link, relative or on Google's host, and
// percent-decode it as UTF-8, so the Wikipedia case yields Chinese characters. It should refuse a
// script scheme, a relative target, a decoded newline, invalid UTF-8, a truncated escape, another
// host, and a direct link.
TEST(ResultTarget, GoogleUrlLinks) {
  const struct {
    const char16_t* link;
    const char16_t* target;
  } cases[] = {
      {u"/url?q=https://support.google.com/websearch%3Fp%3Dws%26hl%3Den&sa=U&ved=x",
       u"https://support.google.com/websearch?p=ws&hl=en"},
      {u"https://www.google.com/url?sa=t&url=https://example.org/a", u"https://example.org/a"},
      {u"/url?q=https://zh.wikipedia.org/wiki/%E6%B5%8B%E8%AF%95&sa=U", u"https://zh.wikipedia.org/wiki/测试"},
      {u"/url?q=javascript:alert(1)", u""},
      {u"/url?q=/search%3Fq%3Dx", u""},
      {u"/url?q=https://ex.com/%0Aline", u""},
      {u"/url?q=https://ex.com/%FF", u""},
      {u"/url?q=https://ex.com/%4", u""},
      {u"https://evil.example/url?q=https://example.org/", u""},
      {u"https://example.org/direct", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(se::GoogleTarget(c.link), c.target) << U16ToUtf8(c.link);
}

// One row of the entry table: name labels failures, engine is the name passed to NewSEInstance,
// and an empty target expects no target to be found.
struct EntryCase {
  const char* name;
  const char16_t* engine;
  // The entry fragment is inserted raw into a body, so it must be one element for the child lookup
  // below to find it.
  const char16_t* entry;  // one result entry; its first "a" is the link
  const char16_t* target;
};

// Each engine should read its target from its own attribute: baidu from mu on the entry or url
// inside data-tools JSON, sougou from data-url anywhere in the entry, 360so from data-mdurl on the
// link or elsewhere. A script, relative value, Baidu redirect or decoded escape control gives
// empty, as does a Bing link that is no ck redirect.
TEST(ResultTarget, AttributesBesideTheLink) {
  const EntryCase cases[] = {
      {"baidu mu", u"baidu",
       u"<div class=\"c-container\" mu=\"https://baike.baidu.com/item/x\"><a href=\"http://www.baidu.com/link?url=1\">"
       u"t</a></div>",
       u"https://baike.baidu.com/item/x"},
      {"baidu data-tools with a target", u"baidu",
       u"<div class=\"c-container\"><a href=\"http://www.baidu.com/link?url=1\">t</a><div class=\"c-tools\" "
       u"data-tools='{\"title\":\"a \\\"q\\\"\",\"url\":\"https:\\/\\/example.cn\\/p?a=1\"}'></div></div>",
       u"https://example.cn/p?a=1"},
      {"baidu data-tools naming Baidu's redirect", u"baidu",
       u"<div class=\"c-container\"><a href=\"http://www.baidu.com/link?url=1\">t</a><div "
       u"data-tools='{\"title\":\"t\",\"url\":\"http://www.baidu.com/link?url=1\"}'></div></div>",
       u""},
      {"baidu mu that is a script", u"baidu",
       u"<div class=\"c-container\" mu=\"javascript:void(0)\"><a href=\"http://www.baidu.com/link?url=1\">t</a></div>",
       u""},
      {"sogou data-url", u"sougou",
       u"<div class=\"vrwrap\"><h3><a href=\"/link?url=1\">t</a></h3><div class=\"r-sech\" "
       u"data-url=\"https://zhuanlan.zhihu.com/p/1\"></div></div>",
       u"https://zhuanlan.zhihu.com/p/1"},
      {"sogou data-url relative", u"sougou",
       u"<div class=\"vrwrap\"><a href=\"/link?url=1\">t</a><div data-url=\"/web?q=x\"></div></div>", u""},
      {"360 data-mdurl on the link", u"360so",
       u"<li class=\"res-list\"><a href=\"https://www.so.com/link?m=1\" data-mdurl=\"https://www.4hw.com.cn/p/1.html\">"
       u"t</a></li>",
       u"https://www.4hw.com.cn/p/1.html"},
      {"360 data-mdurl elsewhere in the entry", u"360so",
       u"<li class=\"res-list\"><a href=\"https://www.so.com/link?m=1\">t</a><span "
       u"data-mdurl=\"http://example.com/\"></span></li>",
       u"http://example.com/"},
      {"360 data-mdurl with a control character", u"360so",
       u"<li><a href=\"https://www.so.com/link?m=1\" data-mdurl=\"http://example.com/&#x1b;[31m\">t</a></li>", u""},
      {"bing without a ck link", u"bing", u"<li class=\"b_algo\"><a href=\"https://example.com/\">t</a></li>", u""},
  };
  for (const auto& c : cases) {
    // Wrapping the fragment in html and body makes the entry the body's first child, which the
    // lookup below reads.
    const html::TRef<html::IHtmlElement> doc =
        html::ParseHtmlDocument(u"<html><body>" + std::u16string(c.entry) + u"</body></html>");
    ASSERT_TRUE(doc) << c.name;
    const html::TRef<html::IHtmlElementList> bodies = doc->SimpleCSSSelector(u"body");
    // Exactly one body is required so GetItems(0) is the wrapper built above and no other element.
    ASSERT_TRUE(bodies && bodies->GetCount() == 1) << c.name;
    const html::TRef<html::IHtmlElement> entry = bodies->GetItems(0)->GetChildren(0);
    ASSERT_TRUE(entry) << c.name;
    const html::TRef<html::IHtmlElementList> links = entry->SimpleCSSSelector(u"a");
    // A link is required because ResultTarget takes it by reference; the first "a" in document
    // order is the one passed.
    ASSERT_TRUE(links && links->GetCount() > 0) << c.name;
    const TSEInstancePtr se = NewSEInstance(c.engine, 1);
    // ResultTarget gets both the entry and its link, since some cases carry the target on the link
    // and others on a sibling element.
    EXPECT_EQ(se->ResultTarget(*entry, *links->GetItems(0)), c.target) << c.name;
  }
}

// se::JsonStringMember should find the member by its key and fill out; a false return is expected
// for every malformed or absent member below.
TEST(ResultTarget, JsonStringMembers) {
  std::u16string out;
  EXPECT_TRUE(se::JsonStringMember(u"{\"title\":\"url\",\"url\" : \"a\\u4e2d\\\\b\"}", u"url", out));
  EXPECT_EQ(out, u"a中\\b");
  EXPECT_FALSE(se::JsonStringMember(u"{\"url\":\"unterminated", u"url", out));
  EXPECT_FALSE(se::JsonStringMember(u"{\"url\":42}", u"url", out));
  EXPECT_FALSE(se::JsonStringMember(u"{\"url\":\"\\u12\"}", u"url", out));
  EXPECT_FALSE(se::JsonStringMember(u"{\"link\":\"x\"}", u"url", out));
}

// A marker counts where the engine wrote it, not where the page repeats
// the sentence.
TEST(EchoedSentence, MarkersInsideTheEchoAreSkipped) {
  // A row gives the page text, the marker, the raw query sentence, and whether an occurrence of
  // the marker outside the page's echo of the sentence should be found.
  const struct {
    const char* name;
    const char16_t* text;
    const char16_t* marker;
    const char16_t* query;
    bool found;
  } cases[] = {
      {"no echo", u"Our systems have detected unusual traffic from your network", u"detected unusual traffic",
       u"a sentence", true},
      {"only in the echo", u"<title>Our office firewall detected unusual traffic from a printer. - Google</title>",
       u"detected unusual traffic", u"Our office firewall detected unusual traffic from a printer.", false},
      {"echo escaped further off", u"value=\"Our office firewall detected unusual traffic from a printer&#46;\"",
       u"detected unusual traffic", u"Our office firewall detected unusual traffic from a printer.", false},
      {"echo and the engine's own", u"<b>the firewall detected unusual traffic from a printer</b> Our systems have "
                                    u"detected unusual traffic from your computer",
       u"detected unusual traffic", u"the firewall detected unusual traffic from a printer", true},
      {"echo with the white space the page shows", u"q=\"我们 没有找到原件\"", u"没有找到", u"  我们\n没有找到原件 ",
       false},
      {"sentence is the marker", u"There are no results for", u"There are no results for",
       u"There are no results for", false},
      {"marker at the sentence's start", u"There are no results for <strong>There are no results for x</strong>",
       u"There are no results for", u"There are no results for x", true},
  };
  for (const auto& c : cases) {
    // EchoForm turns the raw query into the form the page shows. The white-space case expects the
    // leading and trailing spaces trimmed and the inner newline shown as one space.
    const std::u16string query = se::EchoForm(c.query);
    // FindOwn returns npos when every occurrence lies inside an echo. When the sentence equals the
    // marker, the marker is hidden; an engine's own marker just before an echo that starts with it
    // still counts.
    EXPECT_EQ(se::FindOwn(c.text, c.marker, query) != std::u16string_view::npos, c.found) << c.name;
  }
}

}  // namespace
}  // namespace zqe
