// The text a result page is parsed from: comments, scripts and wrapped
// script blocks removed, white space collapsed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zqe {

// Three removals in turn, each repeating "delete from the first opener to
// the first closer, both searched from the start" until a marker is
// missing or the first closer ends before the first opener: "<!--" to
// "-->", "<script" to "</script>", "<!--//<![CDATA" to "//]]>-->". Markers
// that only come into being where a deletion joins two pieces count. Then
// CollapseWhiteSpace. Case-sensitive, linear in the length of Html.
std::u16string CleanHtmlText(std::u16string_view Html);

// The same text, and whether it holds a U+0000 (which the parser reads
// with care): told on the way, so that the parse need not search for it.
struct TCleanText {
  std::u16string Text;
  bool HoldsNul = false;
  bool Cut = false;  // CleanHtmlBody found its "</body"
};
TCleanText CleanHtmlPage(std::u16string_view Html);

// The cleaning of Html up to its first "</body" (case-sensitive, in Html
// as it is, before any removal), found by the cleaning's own scan. Without
// one, Cut is false and the text empty.
TCleanText CleanHtmlBody(std::u16string_view Html);

// Collapses every run of white space (U+0009..U+000D, U+0020, U+0085,
// U+00A0 and the Unicode categories Zs, Zl, Zp) into one space, drops
// leading white space and keeps at most one trailing space.
std::u16string CollapseWhiteSpace(std::u16string_view s);
bool IsCollapsibleWhiteSpace(char16_t c);

namespace clean_detail {
// The cleaning's vector paths: sixteen units a step with SSE2 alone, the
// same with SSSE3's byte shuffle for the marker scan (what the 32-bit
// Windows build runs on any recent processor), and thirty-two units a step
// (AVX2, 64-bit builds).
enum class TCleanPath { Narrow, Shuffle, Wide };
// Those this processor runs, narrowest first; the functions above take the
// last.
std::vector<TCleanPath> CleanPaths();
const char* CleanPathName(TCleanPath path);
// The same functions on a given path (one this processor lacks falls back
// to the widest below it), so that tests hold every path to the rule on
// one machine.
std::u16string CleanHtmlText(std::u16string_view Html, TCleanPath path);
TCleanText CleanHtmlPage(std::u16string_view Html, TCleanPath path);
TCleanText CleanHtmlBody(std::u16string_view Html, TCleanPath path);
std::u16string CollapseWhiteSpace(std::u16string_view s, TCleanPath path);
}  // namespace clean_detail

}  // namespace zqe
