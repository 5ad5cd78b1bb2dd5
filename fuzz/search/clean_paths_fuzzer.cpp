// The cleaning's vector paths against each other on arbitrary text: every
// path this processor runs must give what the narrowest gives (text,
// U+0000 flag, body cut), for the page and for its body, and the flag
// must tell the truth.
//
// Input: each byte below 0xF0 is the unit of that value, so that markers
// and white space are reached from plain text; a byte from 0xF0 up takes
// the next two as one unit, low byte first, so that every unit is reached
// (U+0000, the Unicode separators, units that narrow to the bytes the
// scans look for).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/HtmlClean.h"

namespace {

void Expect(bool holds) {
  if (!holds) std::abort();
}

void ExpectSame(const zqe::TCleanText& a, const zqe::TCleanText& b) {
  Expect(a.Text == b.Text && a.HoldsNul == b.HoldsNul && a.Cut == b.Cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string s;
  s.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0xF0 || i + 2 >= size) {
      s.push_back(data[i]);
    } else {
      s.push_back(static_cast<char16_t>(data[i + 1] | data[i + 2] << 8));
      i += 2;
    }
  }
  using namespace zqe::clean_detail;
  const std::vector<TCleanPath> paths = CleanPaths();
  const zqe::TCleanText page = CleanHtmlPage(s, paths.front());
  const zqe::TCleanText body = CleanHtmlBody(s, paths.front());
  Expect(page.HoldsNul == (page.Text.find(u'\0') != std::u16string::npos));
  Expect(body.Cut == (s.find(u"</body") != std::u16string::npos));
  for (const TCleanPath path : paths) {
    ExpectSame(CleanHtmlPage(s, path), page);
    ExpectSame(CleanHtmlBody(s, path), body);
    Expect(CleanHtmlText(s, path) == page.Text);
  }
  return 0;
}
