// Builds without SQLite (the Windows tool, cross-built where no SQLite for
// the target exists): no answer cache; zqe check says so when asked for one.
#include <cstdlib>

#include "host/AnswerCache.h"

namespace zqe::cli {

bool AnswerCache::Available() { return false; }

std::string AnswerCache::DefaultPath() {
  if (const char* l = std::getenv("LOCALAPPDATA"); l && *l) return std::string(l) + "\\zqe\\answers.sqlite";
  return {};
}

std::unique_ptr<AnswerCache> AnswerCache::Open(const std::string&, std::string& error) {
  error = "this build of zqe has no answer cache (it was built without SQLite); run without --cache";
  return nullptr;
}

}  // namespace zqe::cli
