// Starting kavri.exe on Windows: CreateProcess with three pipes, each end served by a thread of
// its own, and the console interrupts sent with GenerateConsoleCtrlEvent.
#include "support/TestRun.h"
#include "windows/StartProcess.h"
#include "windows/WindowsRun.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavri::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed with error " +
                             std::to_string(::GetLastError()));
  }
}

// Closes its handle when it goes, once.
class OwnedHandle {
public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* put() { return &handle_; }
  void close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

private:
  HANDLE handle_ = nullptr;
};

// A pipe whose `child` end the child inherits and whose other end stays here only.
struct Pipe {
  OwnedHandle read, write;
  explicit Pipe(bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    check(::CreatePipe(read.put(), write.put(), &inherit, 0) != 0, "CreatePipe");
    check(::SetHandleInformation(childReads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0) !=
              0,
          "SetHandleInformation");
  }
};

std::wstring wide(const std::filesystem::path& path) { return path.wstring(); }

// One word of a command line, its text in UTF-8 as the tests write it, quoted so that the C
// library's parsing of the command line gives it back as it is: backslashes count only
// before a quote. Bytes that are no UTF-8 become U+FFFD.
std::wstring quotedWord(const std::string& word) {
  std::wstring text(word.size(), L'\0');
  if (!word.empty()) {
    int length = ::MultiByteToWideChar(CP_UTF8, 0, word.data(), static_cast<int>(word.size()),
                                       text.data(), static_cast<int>(text.size()));
    check(length > 0, "MultiByteToWideChar");
    text.resize(static_cast<std::size_t>(length));
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The test program itself stays on when it sends the console interrupts to kavri.exe.
BOOL WINAPI keepRunning(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

} // namespace

TempFolder::TempFolder() {
  static std::atomic<unsigned> made{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base / ("kavri-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(::GetTickCount64()) + "-" + std::to_string(made++));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    check(::GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryW");
  }
}

std::filesystem::path kavriExecutable() {
  static const std::filesystem::path program = std::filesystem::absolute(KAVRI_EXECUTABLE);
  return program;
}

bool consoleInterruptsAvailable() {
  static const bool available = [] {
    if (::GetConsoleWindow() == nullptr) {
      DWORD mode = 0;
      HANDLE output =
          ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      bool attached = output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
      if (output != INVALID_HANDLE_VALUE) {
        ::CloseHandle(output);
      }
      if (!attached && !::AllocConsole()) {
        return false;
      }
    }
    return ::SetConsoleCtrlHandler(keepRunning, TRUE) != 0;
  }();
  return available;
}

RunResult runKavri(const TempFolder& folder, const RunOptions& options) {
  return runKavriIn(folder.path(), options);
}

std::filesystem::path aloneOnConsoleExecutable() {
  static const std::filesystem::path program = std::filesystem::absolute(KAVRI_ALONE_EXECUTABLE);
  return program;
}

RunResult runKavriIn(const std::filesystem::path& workingFolder, const RunOptions& options) {
  return runProgramIn(kavriExecutable(), workingFolder, options);
}

RunResult runProgramIn(const std::filesystem::path& program,
                       const std::filesystem::path& workingFolder, const RunOptions& options) {
  if (!options.signalWhenOutputHas.empty()) {
    check(consoleInterruptsAvailable(), "a console for the interrupts");
  }
  // Ctrl+C is the one notice a Windows program can start with ignored: a program started in
  // a process group of its own is (as by `start /b`). Other ignored notices and a preloaded
  // library are what only POSIX cases need.
  DWORD creation = 0;
  for (int signal : options.ignoredSignals) {
    if (signal != SIGINT) {
      throw std::logic_error("runKavri: only SIGINT (Ctrl+C) can start ignored on Windows");
    }
    creation |= CREATE_NEW_PROCESS_GROUP;
  }
  if (!options.environment.empty()) {
    throw std::logic_error("runKavri: an option that only the POSIX test support has");
  }
  Pipe in(true), out(false), err(false);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.get();
  startup.hStdOutput = options.closeStandardOutput ? nullptr : out.write.get();
  startup.hStdError = err.write.get();
  std::wstring commandLine = L"\"" + wide(program) + L"\"";
  for (const std::string& argument : options.arguments) {
    commandLine += L" " + quotedWord(argument);
  }
  std::wstring folderName = wide(workingFolder);
  PROCESS_INFORMATION process{};
  check(startProcess(wide(program).c_str(), commandLine.data(), folderName.c_str(), startup,
                     process, creation),
        "CreateProcessW");
  OwnedHandle child(process.hProcess);
  ::CloseHandle(process.hThread);
  // Only the child holds these ends now, so each pipe ends when the child does.
  in.read.close();
  out.write.close();
  err.write.close();
  if (options.outputReaderGoesAway) {
    out.read.close();
  }

  RunResult result;
  std::mutex outputLock;
  std::atomic<bool> signalled{false};
  auto drain = [&](HANDLE from, std::string& into, bool watched) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> hold(outputLock);
      into.append(buffer, got);
      if (watched && !options.signalWhenOutputHas.empty() && !signalled &&
          into.find(options.signalWhenOutputHas) != std::string::npos) {
        signalled = true;
        DWORD event = options.signal == SIGBREAK ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
        // To every program of the console, or to kavri.exe's group when it has its own.
        (void)::GenerateConsoleCtrlEvent(event, creation != 0 ? process.dwProcessId : 0);
      }
    }
  };
  std::thread outReader;
  if (out.read.get() != nullptr) {
    outReader = std::thread(drain, out.read.get(), std::ref(result.out), true);
  }
  std::thread errReader(drain, err.read.get(), std::ref(result.err), false);
  // Standard input is written as kavri reads it, so a run that stops early never blocks us.
  auto writeInput = [&](const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      DWORD put = 0;
      DWORD piece = static_cast<DWORD>(bytes.size() - written);
      if (!::WriteFile(in.write.get(), bytes.data() + written, piece, &put, nullptr)) {
        return; // kavri went away before reading everything
      }
      written += put;
    }
  };
  std::thread inWriter([&] {
    writeInput(options.input);
    if (!options.inputAfterSignal.empty()) {
      // Time for a notice that were taken to end the run first; one that is ignored never
      // comes, and the run reads on.
      while (!signalled && ::WaitForSingleObject(child.get(), 10) == WAIT_TIMEOUT) {
      }
      ::Sleep(200);
      writeInput(options.inputAfterSignal);
      in.write.close();
    } else if (!options.keepInputOpen) {
      in.write.close();
    }
  });

  if (::WaitForSingleObject(child.get(), 30000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.get(), 137); // a run that hangs fails its test, not the suite
    ::WaitForSingleObject(child.get(), INFINITE);
  }
  inWriter.join();
  in.write.close();
  if (outReader.joinable()) {
    outReader.join();
  }
  errReader.join();
  DWORD status = 0;
  check(::GetExitCodeProcess(child.get(), &status) != 0, "GetExitCodeProcess");
  result.status = static_cast<int>(status);
  return result;
}

} // namespace kavri::test
