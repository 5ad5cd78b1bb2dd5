// PDF: the text layer, page by page, through poppler's C++ interface.
//
// poppler gives words with their boxes in reading order; lines are the
// words that share a baseline, and paragraphs the lines that follow each
// other without a wider gap, a change of type size or a short line that
// ends a sentence. Lines of a paragraph are joined (hyphenation at the line
// end undone), and a paragraph that runs off the foot of a page goes on
// with the next page's first one.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/DocumentReader.h"

namespace zqe::cli {

namespace {

void SilentPoppler(const std::string&, void*) {}

struct Line {
  std::u16string text;
  double left = 0, right = 0, top = 0, bottom = 0, size = 0;
  double Height() const { return bottom - top; }
};

bool EndsSentence(const std::u16string& t) {
  if (t.empty()) return false;
  std::u16string_view v(t);
  // Closing quotes and brackets after the stop.
  while (!v.empty() && std::u16string_view(u"\"'’”」』)）】》").find(v.back()) != std::u16string_view::npos)
    v.remove_suffix(1);
  return !v.empty() && std::u16string_view(u".!?;:。！？；：…").find(v.back()) != std::u16string_view::npos;
}

// A line that can go on with a sentence from the page before: it starts
// with a lower-case letter, or with Chinese or Japanese text.
bool GoesOn(const std::u16string& t) {
  if (t.empty()) return false;
  const char16_t c = t.front();
  return (c >= u'a' && c <= u'z') || (c >= u'\xDF' && c <= u'\xFF') || (c >= u'\x2E80' && c <= u'\x9FFF') ||
         (c >= u'\xAC00' && c <= u'\xD7AF');
}

std::vector<Line> PageLines(const poppler::page& page) {
  std::vector<Line> lines;
  for (const poppler::text_box& w : page.text_list(poppler::page::text_list_include_font)) {
    const poppler::ustring u = w.text();
    std::u16string text(u.begin(), u.end());
    if (text.empty()) continue;
    const poppler::rectf box = w.bbox();
    const double top = box.top(), bottom = box.bottom(), height = std::max(bottom - top, 0.1);
    const double center = (top + bottom) / 2;
    const double size = w.has_font_info() ? w.get_font_size() : height;
    bool sameLine = false;
    if (!lines.empty()) {
      const Line& l = lines.back();
      const double lineCenter = (l.top + l.bottom) / 2;
      sameLine = std::fabs(center - lineCenter) < 0.5 * std::min(height, std::max(l.Height(), 0.1)) &&
                 box.left() >= l.left;
    }
    if (!sameLine) lines.push_back(Line{{}, box.left(), box.right(), top, bottom, size});
    Line& l = lines.back();
    l.text += text;
    if (w.has_space_after()) l.text += u' ';
    l.left = std::min(l.left, box.left());
    l.right = std::max(l.right, box.right());
    l.top = std::min(l.top, top);
    l.bottom = std::max(l.bottom, bottom);
    l.size = std::max(l.size, size);
  }
  for (Line& l : lines)
    while (!l.text.empty() && l.text.back() == u' ') l.text.pop_back();
  return lines;
}

}  // namespace

std::vector<RawBlock> ReadPdf(std::string_view bytes, uint32_t& pageCount) {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(SilentPoppler, nullptr); });
  pageCount = 0;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw DocumentError("a PDF too large to read (over 2 GB)");
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) throw DocumentError("a damaged PDF: poppler cannot open it");
  if (doc->is_locked())
    throw DocumentError("an encrypted PDF that needs a password to open: zqe cannot read it; save a copy without "
                        "the password and check that");
  const int pages = std::max(doc->pages(), 0);
  pageCount = static_cast<uint32_t>(pages);

  std::vector<RawBlock> out;
  // Whether the last paragraph may go on on the next page: it ran to the
  // right margin and ended without a stop.
  bool runsOn = false;
  for (int i = 0; i < pages; ++i) {
    const uint32_t pageNo = static_cast<uint32_t>(i + 1);
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const std::vector<Line> lines = PageLines(*page);
    if (lines.empty()) {
      runsOn = false;
      continue;
    }
    double right = 0;
    std::vector<double> sizes;
    for (const Line& l : lines) right = std::max(right, l.right), sizes.push_back(l.size);
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(sizes.size() / 2), sizes.end());
    const double bodySize = sizes[sizes.size() / 2];
    double left = lines.front().left;
    for (const Line& l : lines) left = std::min(left, l.left);
    const double width = std::max(right - left, 1.0);
    auto isShort = [&](const Line& l) { return l.right < right - 0.12 * width; };

    for (size_t k = 0; k < lines.size(); ++k) {
      const Line& l = lines[k];
      bool fresh = true;
      if (k > 0) {
        const Line& p = lines[k - 1];
        const double gap = l.top - p.bottom;
        const double em = std::max({p.Height(), l.Height(), 0.1});
        const bool sizeChange = std::fabs(l.size - p.size) > 0.15 * std::max(l.size, p.size);
        fresh = gap > 0.6 * em || gap < -0.5 * em || sizeChange || (isShort(p) && EndsSentence(p.text));
      } else if (runsOn && !out.empty() && std::fabs(l.size - bodySize) <= 0.15 * bodySize &&
                 GoesOn(l.text)) {
        // The paragraph from the foot of the last page goes on here.
        RawBlock& b = out.back();
        size_t lead = 0;
        while (lead < l.text.size() && l.text[lead] == u' ') ++lead;
        JoinLine(b.text, l.text);
        // JoinLine ends the paragraph with the line as it is, less its
        // leading blanks: that is where this page begins.
        const size_t start = b.text.size() - (l.text.size() - lead);
        b.pageBreaks.push_back({start, pageNo});
        runsOn = false;
        continue;
      }
      if (fresh) {
        RawBlock b;
        b.page = pageNo;
        // A paragraph set larger than the page's body text is a heading.
        if (l.size > 1.2 * bodySize) {
          b.kind = BlockKind::kHeading;
          b.level = l.size > 1.6 * bodySize ? 1 : 2;
        }
        b.text = l.text;
        out.push_back(std::move(b));
      } else {
        JoinLine(out.back().text, l.text);
      }
    }
    const Line& last = lines.back();
    // Ragged-right lines fall well short of the margin; a centred page
    // number ends before the middle.
    runsOn = last.right >= left + 0.6 * width && !EndsSentence(last.text) &&
             std::fabs(last.size - bodySize) <= 0.15 * bodySize;
  }
  return out;
}

}  // namespace zqe::cli
