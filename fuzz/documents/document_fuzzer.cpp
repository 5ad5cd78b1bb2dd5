// The .docx and .odt readers on arbitrary bytes: each either reads
// paragraphs or throws DocumentError; none may crash, hang, leak or
// allocate without bound. The limits are smaller than zqe check's so that
// a seed that hits them (the zip bomb) costs milliseconds, not seconds.
//
// Input that starts like XML is put into a well-formed archive first, as
// both word/document.xml and content.xml: mutated archives seldom get past
// their checksums, and the XML walkers behind them are most of the code.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/DocumentReader.h"

namespace {

// A zip archive written in memory with libzip; empty if libzip fails.
std::string Wrap(std::string_view xml) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!buffer) return "";
  zip_source_keep(buffer);
  std::string out;
  if (zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr)) {
    for (const char* name : {"word/document.xml", "content.xml"}) {
      zip_source_t* part = zip_source_buffer(za, xml.data(), xml.size(), 0);
      if (!part) continue;
      const zip_int64_t index = zip_file_add(za, name, part, ZIP_FL_OVERWRITE);
      if (index < 0) {
        zip_source_free(part);
        continue;
      }
      // Stored, not deflated: a deflater's state per run would cost more
      // than the reading it feeds.
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) zip_discard(za);
    if (zip_source_open(buffer) == 0) {
      char chunk[4096];
      zip_int64_t n;
      while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
      zip_source_close(buffer);
    }
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zqe::cli;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string wrapped;
  if (!bytes.empty() && bytes.front() == '<') {
    wrapped = Wrap(bytes);
    bytes = wrapped;
  }
  ReadOptions o;
  o.limits.maxEntries = 256;
  o.limits.maxXmlBytes = size_t{1} << 20;
  // Odd sizes take the notes, headers and footers too.
  o.includeNotes = size % 2 == 1;
  for (auto* read : {&ReadDocx, &ReadOdt}) {
    try {
      for (const RawBlock& b : read(bytes, o)) {
        if (b.kind == BlockKind::kHeading && (b.level < 1 || b.level > 9)) __builtin_trap();
      }
    } catch (const DocumentError&) {
    }
  }
  return 0;
}
