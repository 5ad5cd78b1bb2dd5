// Markdown: the text without its markup, parsed by cmark (CommonMark).
// Paragraphs and headings are the blocks; list items and quotes give their
// paragraphs; code blocks and raw HTML blocks are not prose and are left
// out, as are images' descriptions.
#include <cmark.h>

#include <memory>
#include <string>
#include <vector>

#include "host/DocumentReader.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

bool IsCjk(char16_t c) {
  return (c >= u'\x2E80' && c <= u'\x9FFF') || (c >= u'\xF900' && c <= u'\xFAFF') ||
         (c >= u'\xFF00' && c <= u'\xFFEF') || (c >= u'\xAC00' && c <= u'\xD7AF');
}

}  // namespace

std::vector<RawBlock> ReadMarkdown(std::string_view utf8) {
  std::unique_ptr<cmark_node, void (*)(cmark_node*)> doc(
      cmark_parse_document(utf8.data(), utf8.size(), CMARK_OPT_DEFAULT), cmark_node_free);
  if (!doc) throw DocumentError("Markdown that cmark cannot parse");
  std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> it(cmark_iter_new(doc.get()), cmark_iter_free);

  std::vector<RawBlock> out;
  bool inBlock = false;
  // A soft line break joins the lines of a paragraph: a blank between
  // words, none between two Chinese or Japanese characters.
  bool softBreak = false;
  auto put = [&](std::u16string_view s) {
    if (!inBlock || s.empty()) return;
    std::u16string& t = out.back().text;
    if (softBreak && !t.empty() && !(IsCjk(t.back()) && IsCjk(s.front()))) t += u' ';
    softBreak = false;
    t += s;
  };
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(it.get());
    const cmark_node_type type = cmark_node_get_type(node);
    const bool enter = ev == CMARK_EVENT_ENTER;
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING:
        if (enter) {
          RawBlock b;
          if (type == CMARK_NODE_HEADING) {
            b.kind = BlockKind::kHeading;
            b.level = cmark_node_get_heading_level(node);
          }
          out.push_back(std::move(b));
          inBlock = true;
        } else {
          inBlock = false;
        }
        softBreak = false;
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        if (const char* lit = cmark_node_get_literal(node)) put(Utf8ToU16(lit));
        break;
      case CMARK_NODE_SOFTBREAK:
        softBreak = true;
        break;
      case CMARK_NODE_LINEBREAK:
        if (inBlock) out.back().text += u'\n';
        softBreak = false;
        break;
      case CMARK_NODE_IMAGE:
        // Its children are the description, not the prose.
        if (enter) cmark_iter_reset(it.get(), node, CMARK_EVENT_EXIT);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace zqe::cli
