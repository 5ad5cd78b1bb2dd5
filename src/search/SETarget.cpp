/*
 * Recovers a search hit's real destination from what an engine's page carries. Bing and Google
 * redirect links are unpacked from a query parameter: base64 after an "a1" prefix for Bing,
 * percent-encoding for Google. Baidu, Sogou and 360 targets are read from entry attributes. Each
 * reader returns through Checked, so any candidate that is not an absolute http(s) URL with a host
 * becomes the empty string. Decoded bytes must be well-formed UTF-8.
 */
#include "search/SETarget.h"

#include <string>

#include "html/HtmlParser.h"
#include "platform/Text.h"
#include "search/SEExtract.h"

namespace zqe::se {
namespace {

bool StartsNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool Utf8Target(const std::string& bytes, std::u16string& Out) {
  // Well-formed only: a decoder that repairs it would hand on a URL nobody
  // wrote.
  if (!IsValidUtf8(bytes)) return false;
  Out = Utf8ToU16(bytes);
  return true;
}

// Accepts both alphabets: '-' and '+' both map to 62, and '_' and '/' both map to 63.
int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'-' || c == u'+') return 62;
  if (c == u'_' || c == u'/') return 63;
  return -1;
}

// base64url (or plain base64), padding optional; false on any other unit.
bool Base64Decode(std::u16string_view Text, std::string& Out) {
  while (!Text.empty() && Text.back() == u'=') Text.remove_suffix(1);
  Out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (const char16_t c : Text) {
    const int v = Base64Value(c);
    if (v < 0) return false;
    // Bits gather in acc, and a byte is emitted whenever eight are pending. Example: "QQ" gives 12
    // bits, that is one byte 0x41 with four bits left over, which passes the final test.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      Out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // A lone unit left over carries less than a byte: no base64 text ends so.
  return bits < 6;
}

// Every public target reader returns through here, so a value that fails IsWebTarget becomes
// empty.
std::u16string Checked(std::u16string Target) {
  return IsWebTarget(Target) ? Target : std::u16string();
}

}  // namespace

bool IsWebTarget(std::u16string_view Url) {
  size_t rest;
  if (StartsNoCase(Url, u"http://")) rest = 7;
  else if (StartsNoCase(Url, u"https://")) rest = 8;
  else return false;
  // Any space, C0 or C1 control, DEL, line or paragraph separator, or U+FEFF anywhere in the URL
  // rejects it.
  for (const char16_t c : Url) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  }
  // A host: something before the path, the query or the fragment that is
  // not only user information or a port.
  const std::u16string_view authority = Url.substr(rest, Url.find_first_of(u"/?#\\", rest) - rest);
  // rfind takes the last '@', so user information that itself holds '@' is still split off whole.
  const size_t at = authority.rfind(u'@');
  const std::u16string_view host = at == std::u16string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host[0] != u':';
}

// Returns the still-encoded value of the first pair whose name equals Name exactly, looking only
// between '?' and '#'. A pair without '=' is skipped. Absence gives an empty view, the same as an
// empty value. Example: QueryParam(u"/url?sa=t&q=x%20y#f", u"q") gives u"x%20y".
std::u16string_view QueryParam(std::u16string_view Url, std::u16string_view Name) {
  const size_t q = Url.find(u'?');
  if (q == std::u16string_view::npos) return {};
  std::u16string_view query = Url.substr(q + 1);
  query = query.substr(0, query.find(u'#'));
  while (!query.empty()) {
    const size_t amp = query.find(u'&');
    const std::u16string_view pair = query.substr(0, amp);
    const size_t eq = pair.find(u'=');
    if (eq != std::u16string_view::npos && pair.substr(0, eq) == Name) return pair.substr(eq + 1);
    if (amp == std::u16string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// A '+' is kept as it is, not turned into a space. A '%' needs two hex digits after it or the
// whole decode fails. For example, "a%2" fails because i + 2 reaches the size, while "%41" gives
// "A".
bool PercentDecode(std::u16string_view Text, std::u16string& Out) {
  std::string bytes;
  bytes.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'%') {
      if (i + 2 >= Text.size()) return false;
      const int hi = HexValue(Text[i + 1]), lo = HexValue(Text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      bytes.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      // A unit that was never escaped: kept as the UTF-8 it stands for.
      bytes += U16ToUtf8(Text.substr(i, 1));
    }
  }
  return Utf8Target(bytes, Out);
}

std::u16string BingTarget(std::u16string_view Link) {
  // Only Bing's own click-through path carries the target this way.
  const size_t ck = Link.find(u"/ck/a?");
  if (ck == std::u16string_view::npos) return {};
  const std::u16string_view head = Link.substr(0, ck);
  if (!(StartsNoCase(head, u"https://") || StartsNoCase(head, u"http://") || head.empty())) return {};
  if (!head.empty()) {
    const std::u16string host = AsciiLowerCase(head.substr(head.find(u"//") + 2));
    if (host != u"bing.com" && !(host.size() > 9 && host.ends_with(u".bing.com"))) return {};
  }
  const std::u16string_view u = QueryParam(Link, u"u");
  // The u parameter must be "a1" followed by at least one unit. The rest must decode as base64 and
  // then as strict UTF-8 before the URL check.
  if (u.size() < 3 || u.substr(0, 2) != u"a1") return {};
  std::string bytes;
  std::u16string target;
  if (!Base64Decode(u.substr(2), bytes) || !Utf8Target(bytes, target)) return {};
  return Checked(std::move(target));
}

std::u16string GoogleTarget(std::u16string_view Link) {
  std::u16string_view path = Link;
  if (StartsNoCase(Link, u"https://") || StartsNoCase(Link, u"http://")) {
    const size_t hostStart = Link.find(u"//") + 2;
    const size_t slash = Link.find(u'/', hostStart);
    if (slash == std::u16string_view::npos) return {};
    const std::u16string host = AsciiLowerCase(Link.substr(hostStart, slash - hostStart));
    if (!(host.starts_with(u"www.google.") || host.starts_with(u"google."))) return {};
    path = Link.substr(slash);
  }
  if (!path.starts_with(u"/url?")) return {};
  std::u16string_view raw = QueryParam(path, u"q");
  if (raw.empty()) raw = QueryParam(path, u"url");
  std::u16string target;
  if (raw.empty() || !PercentDecode(raw, target)) return {};
  return Checked(std::move(target));
}

std::u16string BaiduTarget(const html::IHtmlElement& Entry) {
  // The entry's own mu attribute wins when it holds a web URL. Otherwise the url member of the
  // first data-tools JSON under the entry is used, unless it is Baidu's link? redirect, which the
  // lowercased search finds in any letter case.
  if (const std::u16string_view* mu = html::AttributeView(Entry, u"mu")) {
    std::u16string target = Checked(std::u16string(Trim(*mu)));
    if (!target.empty()) return target;
  }
  static constexpr std::u16string_view kTools = u"[data-tools]";
  const html::TRef<html::IHtmlElement> tools = FirstMatch(Entry, kTools);
  if (!tools) return {};
  const std::u16string_view* json = html::AttributeView(*tools, u"data-tools");
  std::u16string url;
  if (!json || !JsonStringMember(*json, u"url", url)) return {};
  url = std::u16string(Trim(url));
  // Most entries name the same redirect as their title link there.
  const std::u16string lower = AsciiLowerCase(url);
  if (lower.find(u"baidu.com/link?") != std::u16string::npos) return {};
  return Checked(std::move(url));
}

std::u16string SogouTarget(const html::IHtmlElement& Entry) {
  static constexpr std::u16string_view kDataUrl = u"[data-url]";
  const html::TRef<html::IHtmlElement> e = FirstMatch(Entry, kDataUrl);
  if (!e) return {};
  const std::u16string_view* v = html::AttributeView(*e, u"data-url");
  return v ? Checked(std::u16string(Trim(*v))) : std::u16string();
}

// The link's own data-mdurl is preferred; only without it is the first element under the entry
// that carries one read. An attribute that is present but not a web URL gives empty, with no
// fallback.
std::u16string So360Target(const html::IHtmlElement& Entry, const html::IHtmlElement& Link) {
  const std::u16string_view* v = html::AttributeView(Link, u"data-mdurl");
  html::TRef<html::IHtmlElement> holder;
  if (!v) {
    static constexpr std::u16string_view kMdUrl = u"[data-mdurl]";
    holder = FirstMatch(Entry, kMdUrl);
    if (holder) v = html::AttributeView(*holder, u"data-mdurl");
  }
  return v ? Checked(std::u16string(Trim(*v))) : std::u16string();
}

bool JsonStringMember(std::u16string_view Json, std::u16string_view Key, std::u16string& Out) {
  const std::u16string quoted = u"\"" + std::u16string(Key) + u"\"";
  for (size_t at = Json.find(quoted); at != std::u16string_view::npos; at = Json.find(quoted, at + 1)) {
    size_t i = at + quoted.size();
    while (i < Json.size() && (Json[i] == u' ' || Json[i] == u'\t' || Json[i] == u'\n' || Json[i] == u'\r')) ++i;
    if (i >= Json.size() || Json[i] != u':') continue;
    ++i;
    while (i < Json.size() && (Json[i] == u' ' || Json[i] == u'\t' || Json[i] == u'\n' || Json[i] == u'\r')) ++i;
    if (i >= Json.size() || Json[i] != u'"') return false;
    Out.clear();
    for (++i; i < Json.size(); ++i) {
      const char16_t c = Json[i];
      if (c == u'"') return true;
      if (c != u'\\') {
        Out.push_back(c);
        continue;
      }
      if (++i >= Json.size()) return false;
      switch (Json[i]) {
        case u'"': Out.push_back(u'"'); break;
        case u'\\': Out.push_back(u'\\'); break;
        case u'/': Out.push_back(u'/'); break;
        case u'b': Out.push_back(u'\b'); break;
        case u'f': Out.push_back(u'\f'); break;
        case u'n': Out.push_back(u'\n'); break;
        case u'r': Out.push_back(u'\r'); break;
        case u't': Out.push_back(u'\t'); break;
        case u'u': {
          if (i + 4 >= Json.size()) return false;
          int v = 0;
          for (int k = 1; k <= 4; ++k) {
            const int h = HexValue(Json[i + k]);
            if (h < 0) return false;
            v = v * 16 + h;
          }
          Out.push_back(static_cast<char16_t>(v));
          i += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  return false;
}

}  // namespace zqe::se
