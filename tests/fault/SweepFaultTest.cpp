// Every platform call of a full run made to fail in turn, and every allocation of operator new
// refused in turn, for each mode: whatever fails, the run ends with status 0 or its catalog
// number, exactly one report reaches standard error, and every report file is a whole-line
// prefix of the report a clean run writes.
#if defined(_WIN32)
#include <windows.h>

#include <thread>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "driver/RunDriver.h"
#include "run/FatalReport.h"
#include "run/FileStreams.h"
#include "support/FakePlatform.h"

#if defined(_WIN32)
#include "windows/StartProcess.h"
#endif

namespace kavri {
namespace {

using fake::fakePlatform;

// Twenty atoms in eight residues, and a profile for them; the reads are cut small, so that
// loading takes many calls too.
std::string makeStructure() {
  std::string text = "HEADER    SWEEP\n";
  for (int atom = 1; atom <= 20; ++atom) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00%6.2f\n", atom,
                  (atom + 2) / 3, 10.0 + atom * 1.25);
    text += line;
  }
  return text + "END\n";
}
std::string makeProfile() {
  std::string text = "# rmsf\n@ title\n";
  for (int atom = 1; atom <= 20; ++atom) {
    char line[32];
    std::snprintf(line, sizeof line, "%5d   %6.4f\n", atom, atom * 0.01);
    text += line;
  }
  return text;
}
const std::string structure = makeStructure();
const std::string profile = makeProfile();
constexpr std::size_t readSize = 200;
const char* const reportNames[] = {"B-residue.txt", "rmsf-residue.txt", "rmsf-atomic.txt"};

struct ModeCase {
  const char* name;
  const char* input;
};
const ModeCase modes[] = {
    {"mode 1", "1\ns.pdb\nY\n\n"},
    {"mode 2", "2\ns.pdb\np.xvg\n\n"},
    {"mode 3", "3\ns.pdb\n\n"},
};

enum class Refusing { PlatformCall, Allocation };

// What a run left behind, as the dying process saw it at its end.
struct Outcome {
  int status = -1;
  std::string err;
  std::string out;
  std::string reports[3];
  bool exists[3] = {};
  std::string structureAfter;
  std::size_t calls = 0; // platform calls, or allocations, of the run
};

Refusing counted = Refusing::PlatformCall;
std::size_t countAtStart = 0;

// The writing end of the pipe on which a run's child sends its outcome to the test.
#if defined(_WIN32)
HANDLE outcomePipe = nullptr;
void sendBytes(const void* bytes, std::size_t count) {
  DWORD put = 0;
  (void)::WriteFile(outcomePipe, bytes, static_cast<DWORD>(count), &put, nullptr);
}
#else
int outcomePipe = -1;
void sendBytes(const void* bytes, std::size_t count) { (void)!::write(outcomePipe, bytes, count); }
#endif

void sendText(const std::string& text) {
  std::size_t size = text.size();
  sendBytes(&size, sizeof size);
  sendBytes(text.data(), size);
}

void sendOutcome() {
  std::size_t calls = counted == Refusing::PlatformCall ? fakePlatform().platformCalls()
                                                        : fakePlatform().newCalls() - countAtStart;
  fakePlatform().clearFailures();
  sendBytes(&calls, sizeof calls);
  sendText(fakePlatform().standardError());
  sendText(fakePlatform().standardOutput());
  for (const char* name : reportNames) {
    sendText(fakePlatform().fileExists(name) ? std::string("1") + fakePlatform().fileContents(name)
                                             : std::string("0"));
  }
  sendText(fakePlatform().fileContents("s.pdb"));
}

// The outcome as the child sent it: the call count, then each text after its length.
class OutcomeReader {
public:
  explicit OutcomeReader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool take(void* into, std::size_t count) {
    if (bytes_.size() - at_ < count) {
      return false;
    }
    bytes_.copy(static_cast<char*>(into), count, at_);
    at_ += count;
    return true;
  }
  std::string text() {
    std::size_t size = 0;
    if (!take(&size, sizeof size) || bytes_.size() - at_ < size) {
      return {};
    }
    at_ += size;
    return bytes_.substr(at_ - size, size);
  }

private:
  std::string bytes_;
  std::size_t at_ = 0;
};

Outcome readOutcome(std::string bytes) {
  OutcomeReader reader(std::move(bytes));
  Outcome outcome;
  if (reader.take(&outcome.calls, sizeof outcome.calls)) {
    outcome.err = reader.text();
    outcome.out = reader.text();
    for (int i = 0; i < 3; ++i) {
      std::string report = reader.text();
      outcome.exists[i] = !report.empty() && report[0] == '1';
      outcome.reports[i] = outcome.exists[i] ? report.substr(1) : std::string();
    }
    outcome.structureAfter = reader.text();
  }
  return outcome;
}

// The child's side of a run: the whole program on the fake, the `n`-th call failing (0: none).
// It ends with the program's end, which sends the outcome.
void runChild(const ModeCase& mode, Refusing refusing, std::size_t n) {
  counted = refusing;
  fakePlatform().reset();
  fakePlatform().mirrorStandardError(false);
  fakePlatform().makeStandardOutputAFile(true);
  fakePlatform().addFile("s.pdb", structure);
  fakePlatform().addFile("p.xvg", profile);
  fakePlatform().limitReadSize(readSize);
  fakePlatform().setStandardInput(mode.input);
  fakePlatform().runAtEndProcess(sendOutcome);
  // The order of the program's start.
  prepareFatalReports();
  watchConsoleInterrupts();
  countAtStart = fakePlatform().newCalls();
  if (refusing == Refusing::PlatformCall) {
    fakePlatform().failPlatformCall(n);
  } else if (n > 0) {
    fakePlatform().failNewAfter(static_cast<long>(n - 1));
  }
  try {
    runDriver();
  } catch (const std::bad_alloc&) {
    raiseFatal(Report::InsufficientMemory);
  }
  finishRun();
}

#if defined(_WIN32)
// Windows has no fork: the child is this test program started again, with the run to make and
// the pipe's handle in its environment. It makes the run before any test starts.
constexpr char childRunVariable[] = "KAVRI_SWEEP_RUN";

class SweepChild : public testing::Environment {
public:
  void SetUp() override {
    char childRun[96];
    DWORD length = ::GetEnvironmentVariableA(childRunVariable, childRun, sizeof childRun);
    if (length == 0 || length >= sizeof childRun) {
      return; // the test program itself
    }
    unsigned mode = 0;
    int refusing = 0;
    unsigned long long n = 0;
    unsigned long long pipe = 0;
    if (std::sscanf(childRun, "%u %d %llu %llu", &mode, &refusing, &n, &pipe) != 4 ||
        mode >= std::size(modes)) {
      std::_Exit(90);
    }
    outcomePipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(pipe));
    runChild(modes[mode], static_cast<Refusing>(refusing), static_cast<std::size_t>(n));
    std::_Exit(91); // the run always ends the process
  }
};
testing::Environment* const sweepChild = testing::AddGlobalTestEnvironment(new SweepChild);

Outcome runOnce(const ModeCase& mode, Refusing refusing, std::size_t n) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20)) {
    ADD_FAILURE() << "CreatePipe";
    return {};
  }
  (void)::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // The child's own output (the test framework's) goes nowhere.
  HANDLE nowhere =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  wchar_t self[MAX_PATH];
  DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string childRun =
      std::to_string(&mode - modes) + " " + std::to_string(static_cast<int>(refusing)) + " " +
      std::to_string(n) + " " + std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd));
  (void)::SetEnvironmentVariableA(childRunVariable, childRun.c_str());
  std::wstring commandLine =
      L"\"" + std::wstring(self, selfLength) + L"\" --gtest_filter=SweepFaultTest.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nowhere;
  startup.hStdOutput = nowhere;
  startup.hStdError = nowhere;
  PROCESS_INFORMATION process{};
  const bool started = selfLength > 0 && selfLength < MAX_PATH &&
                       test::startProcess(self, commandLine.data(), nullptr, startup, process);
  (void)::SetEnvironmentVariableA(childRunVariable, nullptr);
  ::CloseHandle(writeEnd);
  ::CloseHandle(nowhere);
  if (!started) {
    ::CloseHandle(readEnd);
    ADD_FAILURE() << "CreateProcessW failed with error " << ::GetLastError();
    return {};
  }
  ::CloseHandle(process.hThread);
  std::string bytes;
  std::thread reader([&] {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      bytes.append(buffer, got);
    }
  });
  if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 142); // a run that hangs fails its check
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  reader.join();
  ::CloseHandle(readEnd);
  DWORD status = 0;
  (void)::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  Outcome outcome = readOutcome(std::move(bytes));
  outcome.status = static_cast<int>(status);
  return outcome;
}
#else
Outcome runOnce(const ModeCase& mode, Refusing refusing, std::size_t n) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::alarm(20); // a run that hangs ends by the alarm, and fails its check
    outcomePipe = ends[1];
    runChild(mode, refusing, n);
  }
  ::close(ends[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  (void)::waitpid(child, &status, 0);
  Outcome outcome = readOutcome(std::move(bytes));
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}
#endif

bool isWholeLinePrefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && (part.empty() || part.back() == '\n');
}

// The report lines on standard error: "quaxel: severe (N): ..." or "quaxel: error (N): ...".
std::size_t reportLines(const std::string& err) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < err.size();) {
    std::size_t end = err.find('\n', at);
    std::string_view line(err.data() + at, (end == std::string::npos ? err.size() : end) - at);
    if (line.starts_with("quaxel: severe (") || line.starts_with("quaxel: error (")) {
      ++count;
    }
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return count;
}

void checkOutcome(const Outcome& run, const Outcome& clean) {
  if (run.status != 0) {
    const CatalogEntry* entry = findCatalogEntry(run.status);
    EXPECT_TRUE(entry != nullptr && entry->severity == Severity::Severe)
        << "status " << run.status << "\n"
        << run.err;
    EXPECT_EQ(reportLines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("quaxel: severe (" + std::to_string(run.status) + "): "),
              std::string::npos)
        << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(reportNames[i]);
    if (run.exists[i]) {
      EXPECT_TRUE(clean.exists[i]);
      EXPECT_TRUE(isWholeLinePrefix(run.reports[i], clean.reports[i])) << run.reports[i];
    }
  }
  EXPECT_TRUE(run.out.empty() || run.out.back() == '\n') << run.out;
  EXPECT_EQ(run.structureAfter, structure);
}

void sweep(Refusing refusing, const char* what) {
  for (const ModeCase& mode : modes) {
    SCOPED_TRACE(mode.name);
    const Outcome clean = runOnce(mode, refusing, 0);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_TRUE(clean.exists[0] || clean.exists[1] || clean.exists[2]);
    ASSERT_GT(clean.calls, 0u);
    std::set<std::pair<int, std::string>> distinct;
    for (std::size_t n = 1; n <= clean.calls; ++n) {
      SCOPED_TRACE(testing::Message() << what << " " << n << " of " << clean.calls << " fails");
      Outcome run = runOnce(mode, refusing, n);
      checkOutcome(run, clean);
      if (refusing == Refusing::Allocation) {
        EXPECT_EQ(run.status, 41) << run.err;
      }
      std::string firstReport = run.err.substr(0, run.err.find('\n', run.err.find("quaxel: ")));
      distinct.insert({run.status, firstReport});
      if (testing::Test::HasFailure()) {
        return; // one run shows the fault; the rest would repeat it
      }
    }
    std::cout << "[ SWEEP    ] " << mode.name << ": " << clean.calls << " runs with " << what
              << " N failing, " << distinct.size() << " distinct outcomes\n";
  }
}

TEST(SweepFaultTest, EveryPlatformCallOfARunFailsInTurn) {
  sweep(Refusing::PlatformCall, "platform call");
}

TEST(SweepFaultTest, EveryAllocationOfARunIsRefusedInTurn) {
  sweep(Refusing::Allocation, "allocation");
}

} // namespace
} // namespace kavri
