// The visible text of an HTML document, read with the engine's own parser
// (no library outside the project, so every build has it).
#include <array>
#include <vector>

#include "host/DocumentReader.h"
#include "html/HtmlParser.h"

namespace zqe::cli {

namespace {

using html::IHtmlElement;
using html::TRef;

bool IsCjk(char16_t c) {
  return (c >= u'\x2E80' && c <= u'\x9FFF') || (c >= u'\xF900' && c <= u'\xFAFF') ||
         (c >= u'\xFF00' && c <= u'\xFFEF') || (c >= u'\xAC00' && c <= u'\xD7AF');
}

bool IsHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Elements whose content a reader never sees.
constexpr std::array<std::u16string_view, 13> kHidden = {u"HEAD",   u"TITLE",    u"SCRIPT", u"STYLE", u"NOSCRIPT",
                                                          u"TEMPLATE", u"IFRAME", u"OBJECT", u"SELECT", u"DATALIST",
                                                          u"META",   u"LINK",     u"TEXTAREA"};
// Elements that stand as blocks of their own: text on either side of them
// belongs to different paragraphs.
constexpr std::array<std::u16string_view, 36> kBlocks = {
    u"P",      u"DIV",     u"SECTION", u"ARTICLE",    u"ASIDE",   u"HEADER", u"FOOTER",  u"NAV",   u"MAIN",
    u"ADDRESS", u"BLOCKQUOTE", u"PRE", u"UL",         u"OL",      u"LI",     u"DL",      u"DT",    u"DD",
    u"TABLE",  u"THEAD",   u"TBODY",   u"TFOOT",      u"TR",      u"TD",     u"TH",      u"CAPTION", u"FIGURE",
    u"FIGCAPTION", u"FORM", u"FIELDSET", u"LEGEND",   u"DETAILS", u"SUMMARY", u"HR",     u"BODY",  u"HTML"};

template <size_t N>
bool In(const std::array<std::u16string_view, N>& set, std::u16string_view tag) {
  for (auto t : set)
    if (t == tag) return true;
  return false;
}

int HeadingLevel(std::u16string_view tag) {
  if (tag.size() == 2 && tag[0] == u'H' && tag[1] >= u'1' && tag[1] <= u'6') return tag[1] - u'0';
  return 0;
}

bool HiddenByAttributes(const IHtmlElement& e) {
  if (html::AttributeView(e, u"hidden")) return true;
  const std::u16string_view* style = html::AttributeView(e, u"style");
  if (!style) return false;
  std::u16string compact;
  for (char16_t c : *style)
    if (!IsHtmlSpace(c)) compact += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return compact.find(u"display:none") != std::u16string::npos ||
         compact.find(u"visibility:hidden") != std::u16string::npos;
}

// Collects paragraphs, collapsing white space as a browser does: a run of
// blanks is one space, none at a paragraph's ends, and a line break
// between two Chinese or Japanese characters is no space at all.
class Paragraphs {
 public:
  void Text(std::u16string_view s, bool pre) {
    for (char16_t c : s) {
      if (pre) {
        if (c == u'\r') continue;
        if (c == u'\n') Break();
        else Put(c);
        continue;
      }
      if (IsHtmlSpace(c)) {
        if (pending_ == 0) pending_ = 1;
        if (c == u'\n') pending_ = 2;
        continue;
      }
      Put(c);
    }
  }
  void Break() {
    if (!current_.text.empty()) current_.text += u'\n';
    pending_ = 0;
  }
  // Ends the paragraph; the next text starts one of kind `level` (0:
  // a paragraph, else a heading).
  void End(int level) {
    if (!current_.text.empty()) out_.push_back(std::move(current_));
    current_ = RawBlock{};
    pending_ = 0;
    level_ = level;
  }
  std::vector<RawBlock> Take() {
    End(0);
    return std::move(out_);
  }

 private:
  void Put(char16_t c) {
    if (current_.text.empty()) {
      current_.kind = level_ ? BlockKind::kHeading : BlockKind::kParagraph;
      current_.level = level_;
    } else if (pending_ && current_.text.back() != u'\n' &&
               !(pending_ == 2 && IsCjk(current_.text.back()) && IsCjk(c))) {
      current_.text += u' ';
    }
    pending_ = 0;
    current_.text += c;
  }

  std::vector<RawBlock> out_;
  RawBlock current_;
  int pending_ = 0;  // 0: no blank before the next character, 1: a blank, 2: a line break
  int level_ = 0;
};

}  // namespace

std::vector<RawBlock> ReadHtml(std::u16string_view source) {
  // The parser ends at a U+0000.
  std::u16string page(source);
  for (char16_t& c : page)
    if (c == u'\0') c = u'\xFFFD';
  TRef<IHtmlElement> doc;
  try {
    doc = html::ParseHtmlDocument(page);
  } catch (const html::EHtmlParserError& e) {
    throw DocumentError(std::string("HTML that cannot be parsed: ") + e.what());
  }

  Paragraphs out;
  // Pages can nest a million levels deep: an explicit stack, never
  // recursion. Each frame is an element and the next child to visit.
  struct Frame {
    TRef<IHtmlElement> element;
    int32_t next = 0;
    int heading = 0;  // the heading this element is or is inside
    bool pre = false;
  };
  std::vector<Frame> stack;
  stack.push_back({doc, 0, 0, false});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.element->GetChildrenCount()) {
      const std::u16string_view tag = html::TagNameView(*top.element);
      const bool block = In(kBlocks, tag) || HeadingLevel(tag) > 0;
      stack.pop_back();
      if (block) out.End(stack.empty() ? 0 : stack.back().heading);
      continue;
    }
    TRef<IHtmlElement> child = top.element->GetChildren(top.next++);
    if (!child) continue;
    const std::u16string_view tag = html::TagNameView(*child);
    const int heading = top.heading;
    const bool pre = top.pre;
    if (tag == u"#TEXT") {
      out.Text(child->GetContent(), pre);
      continue;
    }
    if (!tag.empty() && tag[0] == u'#') continue;  // comments, scripts, styles, doctype
    if (In(kHidden, tag) || HiddenByAttributes(*child)) continue;
    if (tag == u"BR") {
      out.Break();
      continue;
    }
    const int level = HeadingLevel(tag);
    const bool block = In(kBlocks, tag) || level > 0;
    Frame f{child, 0, level > 0 ? level : heading, pre || tag == u"PRE" || tag == u"LISTING"};
    if (block) out.End(f.heading);
    stack.push_back(std::move(f));
  }
  return out.Take();
}

}  // namespace zqe::cli
