// The character classes of the selector grammar that ParseSelector reads.
// Shared with code outside the parser that must split a selector text the
// way the parser does (the definition file's selector lint), so that the
// two never read one text differently.
#pragma once

namespace zqe::html {

inline bool IsSelectorSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Ends an id or a class name.
inline bool IsIdClassStop(char16_t c) {
  if (IsSelectorSpace(c)) return true;
  switch (c) {
    case u'"': case u'\'': case u'!': case u'#': case u'$': case u'*': case u',': case u'.':
    case u'=': case u'[': case u']': case u'^': case u'|': case u'~':
      return true;
    default:
      return false;
  }
}

// Ends a tag name.
inline bool IsTagStop(char16_t c) {
  return IsSelectorSpace(c) || c == u'"' || c == u'\'' || c == u'#' || c == u',' || c == u'.' || c == u'[' ||
         c == u']';
}

// A unit of an attribute condition's operator.
inline bool IsOperatorChar(char16_t c) {
  return c == u'!' || c == u'$' || c == u'*' || c == u'=' || c == u'^' || c == u'|' || c == u'~';
}

// Attribute names in a condition: letters, digits, "-", "_", ":", "." and
// anything outside ASCII. A stray character such as "?" after a name is
// then reported as a bad operator rather than silently joining the name.
inline bool IsAttrNameChar(char16_t c) {
  if (c >= 128) return true;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return c == u'-' || c == u'_' || c == u':' || c == u'.';
}

}  // namespace zqe::html
