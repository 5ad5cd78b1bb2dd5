// The real source of a result whose link goes through the engine's
// redirect: read from the page (the link's own parameters or the
// attributes the engine writes beside it), decoded offline. Following the
// redirect would be one more request per hit, under the fetch lock that
// every engine shares, and would tell the engine about it.
//
// A target is taken only when it is an absolute http(s) URL without white
// space or control characters: whatever else a page holds there
// (javascript:, data:, a relative path, bytes that are no UTF-8) leaves
// the engine's link in place. Internal to src/search.
#pragma once

#include <string>
#include <string_view>

#include "html/HtmlParserDef.h"

namespace zqe::se {

// An absolute http:// or https:// URL with a host, free of white space and
// of C0 and C1 control characters.
bool IsWebTarget(std::u16string_view Url);

// The raw (still encoded) value of parameter Name in Url's query; empty
// when there is none.
std::u16string_view QueryParam(std::u16string_view Url, std::u16string_view Name);

// %XX sequences decoded as UTF-8 bytes; false for a malformed escape or
// bytes that are no UTF-8.
bool PercentDecode(std::u16string_view Text, std::u16string& Out);

// Bing: "https://www.bing.com/ck/a?...&u=a1<base64url of the target>".
std::u16string BingTarget(std::u16string_view Link);
// Google: "/url?q=<target>&..." (also with the host in front, or url=).
std::u16string GoogleTarget(std::u16string_view Link);
// Baidu: the entry's "mu" attribute, else the "url" of the JSON in the
// first "data-tools" attribute of the entry unless that is Baidu's own
// redirect link.
std::u16string BaiduTarget(const html::IHtmlElement& Entry);
// Sogou: the first "data-url" attribute in the entry (the entry included).
std::u16string SogouTarget(const html::IHtmlElement& Entry);
// 360 Search: the link's "data-mdurl", else the first in the entry.
std::u16string So360Target(const html::IHtmlElement& Entry, const html::IHtmlElement& Link);

// The value of the string member Key of a JSON object's text, unescaped;
// false when there is none or it is malformed. Enough for the small flat
// objects engines put in attributes.
bool JsonStringMember(std::u16string_view Json, std::u16string_view Key, std::u16string& Out);

}  // namespace zqe::se
