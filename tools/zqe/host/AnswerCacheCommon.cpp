/*
 * Provides the whitespace normalisation used in cache keys, and the wall clock that stamps and
 * ages cached answers.
 */
#include <chrono>

#include "host/AnswerCache.h"

namespace zqe::cli {

namespace {
bool IsSpace(char16_t c) { return c <= 0x20 || c == 0x00A0 || c == 0x3000 || c == 0xFEFF; }
}  // namespace

std::u16string NormaliseSentence(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool space = false;
  for (char16_t c : text) {
    if (IsSpace(c)) {
      // A pending space is set only once text exists and is written only before the next
      // character, so "  a \t b " becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += u' ';
    space = false;
    out += c;
  }
  return out;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace zqe::cli
