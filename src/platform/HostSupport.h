// What a command-line host (the zqe tool) needs from the operating system
// beyond what the engine uses: interrupts, terminals, legacy code pages and
// child processes. Kept apart from Platform.h so that the library never
// links any of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zqe::platform {

// Runs a copy of `handler` for every Ctrl-C (SIGINT / console control
// event), each on a thread of its own and never inside a signal handler,
// so it may take locks and call into the engine. A call may still be
// running after the handler was replaced: let it hold what it uses.
// An empty handler restores the default action.
void SetInterruptHandler(std::function<void()> handler);

enum class StdStream { kOutput, kError };
bool IsTerminal(StdStream stream);

// Makes the console show UTF-8 output as text (Windows console code page);
// nothing to do elsewhere.
void UseUtf8Console();

// All of standard input as raw bytes (Windows reads it in text mode
// unless told otherwise, which would mangle UTF-16). False on a read error.
bool ReadStandardInput(std::string& bytes);

// The program's arguments in UTF-8, as main() got them. Windows hands main()
// its arguments in the ANSI code page, which cannot hold every file name
// (nor the paths a worker process is started with); they are taken from
// the UTF-16 command line there instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Strict GB18030 (and so GBK, its subset) to UTF-16; false at the first
// byte sequence that is not valid GB18030.
bool DecodeGb18030(std::string_view bytes, std::u16string& out);

// A child process whose standard output the parent reads line by line,
// and optionally whose standard input it writes; it is killed when the
// object goes away.
class ChildProcess {
 public:
  // argv[0] is the program's path. The child's standard error goes where
  // the parent's does, or into the same pipe as its output. With
  // `withInput` the child's standard input is a pipe that WriteLine feeds;
  // otherwise it is the parent's. Null with a readable error on failure.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, std::string& error,
                                             bool mergeStderr = false, bool withInput = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's standard output without its line end; false
  // when the child closed it or `timeoutMs` passed first.
  bool ReadLine(std::string& line, uint32_t timeoutMs);
  // Writes `line` and a line feed to the child's standard input; false when
  // there is no input pipe or the child no longer reads it. Not to be
  // called from two threads at once.
  bool WriteLine(const std::string& line);
  // Closes the input pipe: the child reads the end of its input.
  void CloseInput();
  // The child's process id; 0 once it has been waited for.
  uint32_t Id() const;
  // Waits for the child to end; its exit code, or -1 when a signal ended it.
  int Wait();
  void Kill();

  struct Impl;

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What the process holds at this moment, so that a host (or its tests) can
// see that a shut-down gave back what a start took.
struct ProcessResources {
  uint32_t threads = 0;
  uint32_t handles = 0;         // kernel handles (Windows), open descriptors (POSIX)
  uint64_t residentBytes = 0;   // working set (Windows), resident set (POSIX)
};
ProcessResources ProcessResourceCounts();

}  // namespace zqe::platform
