// Internal to the parser: skipping runs of uninteresting UTF-16 units.
// Most of a page is text, script and attribute values between the few
// characters the tokenizer stops at, so these skips dominate the parse;
// with SSE2 (both builds) they look at eight to thirty-two units per step.
// Builds without it use the scalar loop, with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zqe::html {

// Position of the first unit in [i, n) equal to one of Stops, or n.
template <char16_t... Stops>
inline size_t FindAny(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
  if constexpr (((Stops > 0 && Stops < 0x80) && ...)) {
    // Sixteen units a step, narrowed to bytes with saturation: any unit
    // outside ASCII becomes 0x00 or 0xFF, neither of them a stop.
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)));
      const __m128i hit = (_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Stops))) | ...);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (mask) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
  } else {
    // NUL or units outside ASCII: thirty-two units a step, each eight
    // units' comparisons packed to bytes with signed saturation (a match,
    // -1, stays -1), one test per step.
    auto eq = [s](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      return (_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(Stops))) | ...);
    };
    for (; i + 32 <= n; i += 32) {
      const __m128i lo = _mm_packs_epi16(eq(i), eq(i + 8));
      const __m128i hi = _mm_packs_epi16(eq(i + 16), eq(i + 24));
      if (_mm_movemask_epi8(_mm_or_si128(lo, hi))) {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lo)) |
                              static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16;
        return i + static_cast<size_t>(__builtin_ctz(mask));
      }
    }
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hit = (_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(Stops))) | ...);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (((c == Stops) || ...)) return i;
  }
  return n;
}

// The white space of tags (IsHtmlSpace's four units).
inline bool IsTagSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The end of a tag's attribute text: the ">" in [i, n) that ends the tag,
// or n when the text ends first. i is where an attribute name may start
// (the unit after the tag's name). The attributes are read the way the
// attribute reader reads them: a name is its first unit, whatever it is,
// and what follows up to white space, "=" or ">"; "=" (white space around
// it allowed) starts a value; a value that starts with a double quote runs
// to the next double quote, whatever it holds; one that starts with a
// single quote runs to the next single quote, where a ">" ends the tag
// unless double quotes in the value pair up around it (single quotes
// alone never protected a ">"); any other runs to white space or ">".
// So a quote
// anywhere else (`<div a="b" ">`, `<a x"y>`) is an ordinary unit and
// cannot turn the rest of the page into one unfinished tag.
inline size_t FindTagEndScalar(const char16_t* s, size_t i, size_t n) {
  for (;;) {
    while (i < n && IsTagSpace(s[i])) ++i;
    if (i >= n || s[i] == u'>') return i;
    // A name.
    for (++i; i < n && !IsTagSpace(s[i]) && s[i] != u'=' && s[i] != u'>'; ++i) {
    }
    while (i < n && IsTagSpace(s[i])) ++i;
    if (i >= n || s[i] == u'>') return i;
    if (s[i] != u'=') continue;  // the next name starts here
    for (++i; i < n && IsTagSpace(s[i]); ++i) {
    }
    if (i >= n || s[i] == u'>') return i;
    const char16_t c = s[i];
    if (c == u'"') {
      i = FindAny<u'"'>(s, i + 1, n);
      if (i >= n) return n;
      ++i;
    } else if (c == u'\'') {
      // Runs to the next single quote; a ">" in it ends the tag unless
      // double quotes in the value pair up around it (JSON in single
      // quotes, escaped markup and all, as the search always read it).
      bool quoted = false;
      for (++i;; ++i) {
        i = FindAny<u'\'', u'>', u'"'>(s, i, n);
        if (i >= n) return n;
        if (s[i] == u'"') {
          quoted = !quoted;
        } else if (s[i] == u'\'') {
          break;
        } else if (!quoted) {
          return i;
        }
      }
      ++i;
    } else {
      for (++i; i < n && !IsTagSpace(s[i]) && s[i] != u'>'; ++i) {
      }
      if (i >= n || s[i] == u'>') return i;
    }
  }
}

// Bits of one block of a tag's attribute text that the quote-parity scan
// below must agree with FindTagEndScalar on. The scan takes every double
// quote as opening or closing a value, which is what the attribute reader
// does when each quote outside a value directly follows an "=" that
// directly follows a name, and each such "=" is followed by a quote: the
// way nearly every tag is written. A block where that does not hold
// (unquoted or single-quoted values, "=" or quotes standing apart) sends
// the tag to FindTagEndScalar. Each mask has one bit per unit; "before"
// masks carry the unit before the block's first in their bit 0.
struct TTagBlockBits {
  uint32_t Quotes, Ends, Equals, Singles, Spaces;
};

// Carries from one block to the next.
struct TTagScanCarry {
  uint32_t Inside = 0;        // all ones when the block starts inside a value
  uint32_t EqualBefore = 0;   // the unit before is an "=" outside values
  uint32_t SpaceBefore = 1;   // the unit before is white space or a quote (or the attribute text starts)
};

// For a block of `width` units: the offset of the tag's ">" in it, `width`
// when the tag goes on past it, or -1 when the scan cannot decide.
// `inside` is the parity of quotes at or before each unit, the carry
// already applied.
inline int TagBlockVerdict(const TTagBlockBits& b, uint32_t inside, TTagScanCarry& carry, int width) {
  const uint32_t all = width == 32 ? ~0u : (1u << width) - 1;
  const uint32_t opening = b.Quotes & inside;
  const uint32_t outside = ~inside & ~b.Quotes & all;
  const uint32_t ends = b.Ends & outside;
  // Bits up to and including the first end; all of them when there is none.
  const uint32_t upTo = ends ^ (ends - 1);
  const uint32_t equals = b.Equals & outside;
  const uint32_t equalBefore = ((equals << 1) | carry.EqualBefore) & all;
  const uint32_t spaceBefore = (((b.Spaces | b.Quotes) << 1) | carry.SpaceBefore) & all;
  const uint32_t odd = (opening ^ equalBefore) | (equals & spaceBefore) | (b.Singles & outside);
  if (odd & upTo) return -1;
  if (ends) return __builtin_ctz(ends);
  const int last = width - 1;
  carry.Inside = 0u - ((inside >> last) & 1u);
  carry.EqualBefore = (equals >> last) & 1u;
  carry.SpaceBefore = ((b.Spaces | b.Quotes) >> last) & 1u;
  return width;
}

// FindTagEndScalar, sixteen units a step while the tag is written the
// usual way (TagBlockVerdict), the scalar reading from i where it is not
// and for the last units of the text.
inline size_t FindTagEndFrom(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
  TTagScanCarry carry;
  for (size_t k = i; k + 16 <= n; k += 16) {
    const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 8)));
    auto bits = [&v](char c) { return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); };
    TTagBlockBits b;
    b.Quotes = bits('"');
    b.Ends = bits('>');
    b.Equals = bits('=');
    b.Singles = bits('\'');
    // Every unit up to U+0020 counts as white space here, and so do those
    // that narrow to 0x80 and above (a signed test): more tags for the
    // scalar reading, never a wrong end.
    b.Spaces = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x21), v)));
    // Bit k: an odd number of quotes at or before unit k.
    uint32_t inside = b.Quotes;
    inside ^= inside << 1;
    inside ^= inside << 2;
    inside ^= inside << 4;
    inside ^= inside << 8;
    inside = (inside ^ carry.Inside) & 0xFFFFu;
    const int verdict = TagBlockVerdict(b, inside, carry, 16);
    if (verdict < 0) break;
    if (verdict < 16) return k + static_cast<size_t>(verdict);
  }
#endif
  return FindTagEndScalar(s, i, n);
}

// Copies n units; a plain loop here, because a library copy of a whole page
// may use a string instruction that costs one step per byte.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
  for (; i < n; ++i) to[i] = from[i];
}

// Appends the position of every line feed of s[0, n) to feeds.
inline void FindLineFeeds(const char16_t* s, size_t n, std::vector<size_t>& feeds) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi16(u'\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), feed);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)), feed);
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))); mask != 0; mask &= mask - 1)
      feeds.push_back(i + static_cast<size_t>(__builtin_ctz(mask)));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == u'\n') feeds.push_back(i);
}

}  // namespace zqe::html
