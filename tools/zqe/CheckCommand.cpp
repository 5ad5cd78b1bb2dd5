// zqe check: the reference host. Loads the engine library as any host
// would, checks every sentence of the given documents and reports.
#include "Command.h"
#include "host/CheckCommon.h"
#include "host/EngineWorker.h"

#include <cstdio>

namespace zqe::cli {
namespace {

RegisterCommand registerCheck{{[](CLI::App& app) -> std::function<int()> {
  auto* cmd = app.add_subcommand("check", "Check documents for sentences found on the web");
  auto o = std::make_shared<CheckOptions>();
  auto files = std::make_shared<std::vector<std::string>>();
  cmd->add_option("files", *files,
                  "Documents to check: text, .docx, .odt, .pdf, .html, .md (none or \"-\": standard input)");
  AddCheckOptions(*cmd, *o, true);
  return [o, files] {
    std::vector<DocumentReport> docs;
    std::vector<std::string> inputs = *files;
    if (inputs.empty()) inputs.push_back("-");
    ReadOptions read;
    read.encoding = *ParseEncodingName(o->encoding);
    read.format = *ParseInputFormat(o->inputFormat);
    read.includeNotes = o->includeNotes;
    // A document that cannot be read is named and left out; the others
    // are still checked.
    size_t unread = 0;
    for (const auto& f : inputs) {
      try {
        docs.push_back(LoadDocument(f, read, o->minLength));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "zqe check: %s\n", e.what());
        DocumentReport failed;
        failed.path = f;
        failed.error = e.what();
        docs.push_back(std::move(failed));
        ++unread;
      }
    }
    if (unread == inputs.size()) return kExitUsage;
    const int code = RunCheckCommand("check", *o, std::move(docs), "ZQE originality report");
    if (unread > 0 && (code == kExitOk || code == kExitTooLittleChecked)) {
      std::fprintf(stderr, "zqe check: %zu of %zu documents could not be read (see above); the others were checked\n",
                   unread, inputs.size());
      return kExitSomeUnread;
    }
    return code;
  };
}}};

// The worker of one engine that zqe check starts (see host/EngineWorker.h);
// not for users, so not in the help.
RegisterCommand registerWorker{{[](CLI::App& app) -> std::function<int()> {
  auto* cmd = app.add_subcommand("check-worker", "");
  cmd->group("");
  auto library = std::make_shared<std::string>();
  auto config = std::make_shared<std::string>();
  auto engine = std::make_shared<std::string>();
  cmd->allow_windows_style_options(false);
  cmd->add_option("--library", *library)->required();
  cmd->add_option("--config", *config)->required();
  cmd->add_option("--engine", *engine)->required();
  return [library, config, engine] { return RunEngineWorker(*library, *config, *engine); };
}}};

RegisterCommand registerCache{{[](CLI::App& app) -> std::function<int()> {
  auto* cmd = app.add_subcommand("cache", "Show, prune or clear the answer cache of zqe check");
  auto o = std::make_shared<CheckOptions>();
  auto action = std::make_shared<std::string>();
  cmd->allow_windows_style_options(false);
  cmd->add_option("action", *action, "stats, prune (entries older than --cache-days) or clear")
      ->required()
      ->check(CLI::IsMember({"stats", "prune", "clear"}));
  AddCacheFileOptions(*cmd, *o);
  return [o, action] { return RunCacheCommand(*action, *o); };
}}};

}  // namespace
}  // namespace zqe::cli
