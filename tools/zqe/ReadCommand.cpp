// zqe read [--input-format F] [--include-notes] [--encoding E] [--sentences] FILE:
// the text zqe check would check in a document, paragraph by paragraph, with
// where each stands. For a reader that gets a document wrong, and for
// timing the readers on large files.
#include "Command.h"
#include "host/CheckCommon.h"
#include "host/SentenceSplit.h"

#include <cstdio>
#include <memory>

#include "platform/HostSupport.h"
#include "platform/Text.h"

namespace zqe::cli {
namespace {

// Filled by CLI11 during parsing; RunRead reads it only afterwards, through the closure returned
// at registration.
struct ReadCommandOptions {
  std::string file;
  std::string inputFormat = "auto";
  std::string encoding = "auto";
  bool includeNotes = false;
  bool sentences = false;
  size_t minLength = 10;
};

int RunRead(const ReadCommandOptions& o) {
  ReadOptions read;
  // Dereferencing without a test relies on the option checks having rejected any name these
  // parsers refuse.
  read.format = *ParseInputFormat(o.inputFormat);
  read.encoding = *ParseEncodingName(o.encoding);
  read.includeNotes = o.includeNotes;
  DocumentReport doc;
  try {
    // A missing file, unreadable input or a reader error arrives as an exception carrying the path
    // and ends in kExitUsage. minLength applies here in both modes, so it also shapes the sentence
    // count in the header.
    doc = LoadDocument(o.file, read, o.minLength);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqe read: %s\n", e.what());
    return kExitUsage;
  }
  // Switched only after a successful load, just before UTF-8 output is written.
  platform::UseUtf8Console();
  std::string out = "# " + doc.path + ": " + doc.encoding + ", " + std::to_string(doc.blocks.size()) +
                    " paragraphs, " + std::to_string(doc.sentences.size()) + " sentences to check\n";
  if (o.sentences) {
    for (const auto& s : doc.sentences) out += PlaceText(s.place) + "\t" + U16ToUtf8(s.sentence.text) + "\n";
  } else {
    for (const TextBlock& b : doc.blocks) {
      const TextPlace p = PlaceOf(doc.blocks, doc.pages, b.offset);
      std::u16string text = doc.text.substr(b.offset, b.length);
      // Replacing line breaks keeps each paragraph on exactly one output line, so output lines and
      // blocks correspond one to one.
      for (char16_t& c : text)
        if (c == u'\n') c = u'\x21B5';  // a line break inside the paragraph
      // Every line has three tab-separated fields: a level-2 heading gives "place\theading
      // 2\ttext" and a body paragraph "place\t\ttext".
      out += PlaceText(p) + (b.kind == BlockKind::kHeading ? "\theading " + std::to_string(b.level) : "\t") + "\t" +
             U16ToUtf8(text) + "\n";
    }
  }
  // Everything is built first and written in one call.
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

RegisterCommand registerRead{{[](CLI::App& app) -> std::function<int()> {
  auto* cmd = app.add_subcommand("read", "Show the paragraphs (or sentences) zqe check reads in a document");
  auto o = std::make_shared<ReadCommandOptions>();
  cmd->allow_windows_style_options(false);
  cmd->add_option("file", o->file, "Document (\"-\": standard input)")->required();
  cmd->add_option("--input-format", o->inputFormat, "auto, text, docx, odt, pdf, html, md")
      ->check([](const std::string& v) { return ParseInputFormat(v) ? std::string() : "unknown format " + v; });
  cmd->add_option("--encoding", o->encoding, "Text encoding: auto, utf-8, utf-16le, utf-16be, gbk, gb18030")
      ->check([](const std::string& v) { return ParseEncodingName(v) ? std::string() : "unknown encoding " + v; });
  cmd->add_flag("--include-notes", o->includeNotes, "Footnotes, endnotes, headers and footers too");
  cmd->add_flag("--sentences", o->sentences, "The sentences check would check, one a line, with their place");
  cmd->add_option("--min-length", o->minLength, "With --sentences: skip those shorter than this")
      ->check(CLI::Range(1, 100000));
  // The closure holds the shared_ptr, so the options CLI11 filled in stay alive until the command
  // runs.
  return [o] { return RunRead(*o); };
}}};

}  // namespace
}  // namespace zqe::cli
