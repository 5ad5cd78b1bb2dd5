/*
 * Carries the host's Windows services: console interrupts, standard streams and arguments, GB18030
 * text, piped child processes and the process's own resource counts. The interrupt handler sits in
 * a mutex-guarded global, and the console routine is registered with the system only while a
 * handler is set. A child process is started under a global lock that spans pipe creation and the
 * closing of the child's pipe ends, so no other start can inherit them. Reading a child's output
 * polls the pipe and buffers partial lines in Impl::pending. Wait or Kill closes the process
 * handle, after which Id returns 0.
 */
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <mutex>

#include "platform/HostSupport.h"

namespace zqe::platform {

// ---- interrupts ------------------------------------------------------------

namespace {

std::mutex gInterruptMutex;
std::function<void()> gInterruptHandler;  // guarded by gInterruptMutex

// The system calls this on a thread of its own, so the host's handler may
// block and call into the engine.
BOOL WINAPI OnConsoleControl(DWORD type) {
  // Other control events return FALSE, so the next handler in the system's chain gets them.
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  std::function<void()> h;
  {
    std::lock_guard<std::mutex> lock(gInterruptMutex);
    // The copy is taken under the lock and called outside it, so the handler may block or call
    // SetInterruptHandler without deadlocking.
    h = gInterruptHandler;
  }
  // With no handler, FALSE lets the default handling end the process.
  if (!h) return FALSE;
  h();
  return TRUE;
}

}  // namespace

void SetInterruptHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(gInterruptMutex);
  const bool install = static_cast<bool>(handler);
  const bool installed = static_cast<bool>(gInterruptHandler);
  gInterruptHandler = std::move(handler);
  // Registration changes only when going from no handler to one or back, so OnConsoleControl is
  // registered at most once; swapping one handler for another leaves it registered.
  if (install != installed) ::SetConsoleCtrlHandler(OnConsoleControl, install ? TRUE : FALSE);
}

bool IsTerminal(StdStream stream) {
  DWORD mode = 0;
  HANDLE h = ::GetStdHandle(stream == StdStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // counts as no terminal.
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

void UseUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

bool ReadStandardInput(std::string& bytes) {
  bytes.clear();
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    // ERROR_BROKEN_PIPE is how a pipe reports that its writer closed, so it ends input
    // successfully; any other error returns false with what was read left in bytes.
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) return ::GetLastError() == ERROR_BROKEN_PIPE;
    if (got == 0) return true;
    bytes.append(buf, got);
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> args;
  // A count that differs from argc means the wide command line is not the one main() saw.
  if (!wide || n != argc) {
    // Not the command line main() was given: keep what it was given.
    if (wide) ::LocalFree(wide);
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 0; i < n; ++i) {
    // With -1 as the length the count includes the terminator: "ab" gives 3, and the resize below
    // cuts it to 2. A failed conversion gives 0, a one-null string, and so an empty argument.
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string a(len > 0 ? static_cast<size_t>(len) : 1, '\0');
    if (len > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), len, nullptr, nullptr);
    a.resize(a.size() - 1);  // the terminator
    args.push_back(std::move(a));
  }
  ::LocalFree(wide);
  return args;
}

// ---- GB18030 ---------------------------------------------------------------

bool DecodeGb18030(std::string_view bytes, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return true;
  const int n = static_cast<int>(bytes.size());
  // 54936 is GB18030; systems without it still know 936 (GBK), its subset.
  for (UINT cp : {54936u, 936u}) {
    const int len = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
    if (len <= 0) {
      if (::GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return false;
      continue;
    }
    out.resize(static_cast<size_t>(len));
    ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), n, reinterpret_cast<wchar_t*>(out.data()), len);
    return true;
  }
  return false;
}

// ---- child processes -------------------------------------------------------

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE read = nullptr;
  HANDLE write = nullptr;  // the child's standard input, if piped
  DWORD id = 0;
  std::string pending;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Closing input first lets a child that waits on its standard input see end of file. Kill does
// nothing if Wait already closed the process.
ChildProcess::~ChildProcess() {
  CloseInput();
  Kill();
  if (impl_->read) ::CloseHandle(impl_->read);
}

namespace {

// The quoting that the C runtime's argument parser undoes.
void AppendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!cmd.empty()) cmd += L' ';
  // An empty argument still needs quotes, so it becomes "".
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') cmd.append(backslashes * 2 + 1, L'\\');
    else cmd.append(backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

// Pipe ends are made inheritable so that CreateProcess hands them over, and
// CreateProcess hands over every inheritable handle of the process: a child
// started by another thread in between would keep this child's output pipe
// open, and the parent would not see this child end until that one did.
// Starts are therefore one at a time, from the first pipe to the closing of
// the child's ends in this process.
std::mutex gStartMutex;

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, std::string& error,
                                                  bool mergeStderr, bool withInput) {
  if (argv.empty()) {
    error = "no program to start";
    return nullptr;
  }
  std::lock_guard<std::mutex> startLock(gStartMutex);
  // Both pipes are inheritable, and the parent's own ends are then made non-inheritable. A child
  // that inherited the write end of its own input pipe would never see that input end.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) {
    error = "CreatePipe failed with error " + std::to_string(::GetLastError());
    return nullptr;
  }
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  HANDLE inRead = nullptr, inWrite = nullptr;
  if (withInput) {
    if (!::CreatePipe(&inRead, &inWrite, &sa, 0)) {
      error = "CreatePipe failed with error " + std::to_string(::GetLastError());
      ::CloseHandle(r);
      ::CloseHandle(w);
      return nullptr;
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  }
  std::wstring cmd;
  for (const auto& a : argv) AppendQuoted(cmd, Widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Without piped input, or with separate error output, the child shares this process's standard
  // handles.
  si.hStdInput = withInput ? inRead : ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = w;
  si.hStdError = mergeStderr ? w : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const std::wstring app = Widen(argv[0]);
  // Given an application name, CreateProcessW does not search PATH, so argv[0] must name the
  // executable file itself.
  const BOOL ok = ::CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // Read before the CloseHandle calls below can overwrite the last error.
  const DWORD err = ::GetLastError();
  ::CloseHandle(w);
  // With the child's ends closed here, the output pipe has no writer left once the child and its
  // inheritors exit, and reads end.
  if (inRead) ::CloseHandle(inRead);
  if (!ok) {
    ::CloseHandle(r);
    if (inWrite) ::CloseHandle(inWrite);
    error = "cannot start " + argv[0] + ": CreateProcessW failed with error " + std::to_string(err);
    return nullptr;
  }
  ::CloseHandle(pi.hThread);
  auto impl = std::make_unique<Impl>();
  impl->process = pi.hProcess;
  impl->read = r;
  impl->write = inWrite;
  impl->id = pi.dwProcessId;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

bool ChildProcess::ReadLine(std::string& line, uint32_t timeoutMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Buffered lines are served before any read, even after the pipe has closed; a trailing '\r'
    // is dropped, so "\r\n" and "\n" both end a line.
    const auto nl = impl_->pending.find('\n');
    if (nl != std::string::npos) {
      line = impl_->pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      impl_->pending.erase(0, nl + 1);
      return true;
    }
    if (!impl_->read) return false;
    // Anonymous pipes have no overlapped reads: poll what is available.
    DWORD avail = 0;
    // A closed pipe drops the read handle and loops, so lines still buffered are handed out before
    // false is returned.
    if (!::PeekNamedPipe(impl_->read, nullptr, 0, nullptr, &avail, nullptr)) {
      ::CloseHandle(impl_->read);
      impl_->read = nullptr;
      continue;
    }
    if (avail == 0) {
      // Unsigned subtraction stays right across the tick counter's wrap. A time-out of 0 returns
      // false at once when nothing is waiting.
      if (::GetTickCount() - start >= timeoutMs) return false;
      ::Sleep(10);
      continue;
    }
    char buf[4096];
    DWORD got = 0;
    // Asking for no more than is available keeps ReadFile from blocking.
    if (!::ReadFile(impl_->read, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr) || got == 0) {
      ::CloseHandle(impl_->read);
      impl_->read = nullptr;
      continue;
    }
    impl_->pending.append(buf, got);
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  if (!impl_->write) return false;
  const std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    // WriteFile may take part of the data, so the loop resumes at done; it blocks while the pipe
    // is full and the child is not reading.
    if (!::WriteFile(impl_->write, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

void ChildProcess::CloseInput() {
  if (!impl_->write) return;
  ::CloseHandle(impl_->write);
  impl_->write = nullptr;
}

uint32_t ChildProcess::Id() const { return impl_->process ? impl_->id : 0; }

int ChildProcess::Wait() {
  if (!impl_->process) return -1;
  ::WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  const bool ok = ::GetExitCodeProcess(impl_->process, &code) != 0;
  ::CloseHandle(impl_->process);
  impl_->process = nullptr;
  // An exit code read as a DWORD becomes negative here when its top bit is set.
  return ok ? static_cast<int>(code) : -1;
}

// Terminates with exit code 1 and waits at most 5 s for the process to end before closing its
// handle.
void ChildProcess::Kill() {
  if (!impl_->process) return;
  ::TerminateProcess(impl_->process, 1);
  ::WaitForSingleObject(impl_->process, 5000);
  ::CloseHandle(impl_->process);
  impl_->process = nullptr;
}

// ---- resources -------------------------------------------------------------

ProcessResources ProcessResourceCounts() {
  ProcessResources r;
  DWORD handles = 0;
  // Counted before the snapshot below adds a handle of its own.
  if (::GetProcessHandleCount(::GetCurrentProcess(), &handles)) r.handles = handles;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    const DWORD self = ::GetCurrentProcessId();
    // The snapshot covers every thread in the system, so only those owned by this process are
    // counted.
    for (BOOL ok = ::Thread32First(snap, &te); ok; ok = ::Thread32Next(snap, &te))
      if (te.th32OwnerProcessID == self) ++r.threads;
    ::CloseHandle(snap);
  }
  PROCESS_MEMORY_COUNTERS pmc;
  pmc.cb = sizeof pmc;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc)) r.residentBytes = pmc.WorkingSetSize;
  return r;
}

}  // namespace zqe::platform
