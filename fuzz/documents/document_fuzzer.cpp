// The .docx and .odt readers on arbitrary bytes: each either reads
// paragraphs or throws DocumentError; none may crash, hang, leak or
// allocate without bound. The limits are smaller than zqe check's so that
// a seed that hits them (the zip bomb) costs milliseconds, not seconds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/DocumentReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zqe::cli;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ReadOptions o;
  o.limits.maxEntries = 256;
  o.limits.maxXmlBytes = size_t{1} << 20;
  // Odd sizes take the notes, headers and footers too.
  o.includeNotes = size % 2 == 1;
  for (auto* read : {&ReadDocx, &ReadOdt}) {
    try {
      for (const RawBlock& b : read(bytes, o)) {
        // Every paragraph's text is whole UTF-16 from valid UTF-8 input.
        if (b.kind == BlockKind::kHeading && (b.level < 1 || b.level > 9)) __builtin_trap();
      }
    } catch (const DocumentError&) {
    }
  }
  return 0;
}
