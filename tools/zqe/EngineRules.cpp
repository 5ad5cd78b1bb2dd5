/*
 * Reads a definition file's engine sections into EngineRules with the library's own rule reader
 * and checker, and builds engine objects from them. LoadEngineRules keeps only sections whose name
 * NewSEInstance accepts, and stores the checker's error and warnings as UTF-8. NewEngine later
 * recreates the engine from the stored section name and hands it the stored rules.
 */
#include "EngineRules.h"

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/Text.h"
#include "search/SEManager.h"

namespace zqe::cli {

std::vector<EngineRules> LoadEngineRules(const std::string& path) {
  const std::u16string file = Utf8ToU16(path);
  if (!platform::FileExists(file)) throw std::runtime_error("definition file not found: " + path);
  const auto ini = platform::OpenIniFile(file);
  std::vector<EngineRules> engines;
  for (const std::u16string& section : ini->ReadSections()) {
    // The instance made here only tests whether the section names an engine and is then dropped;
    // any other section, such as a general one, is skipped.
    if (!NewSEInstance(section, 0)) continue;
    EngineRules e;
    e.section = U16ToUtf8(section);
    e.rules = ReadSERules(*ini, section);
    std::u16string error;
    std::vector<std::u16string> warnings;
    // A failed check does not drop the section: the engine is still listed with its remaining
    // rules, and only error is filled in.
    if (!CheckSERules(e.rules, section, &error, &warnings)) e.error = U16ToUtf8(error);
    for (const std::u16string& w : warnings) e.warnings.push_back(U16ToUtf8(w));
    engines.push_back(std::move(e));
  }
  return engines;
}

// Null when the section name has no engine; SetRules is then skipped.
TSEInstancePtr NewEngine(const EngineRules& engine) {
  TSEInstancePtr se = NewSEInstance(Utf8ToU16(engine.section), 0);
  if (se) se->SetRules(engine.rules);
  return se;
}

}  // namespace zqe::cli
