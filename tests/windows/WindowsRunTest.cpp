// What only Windows has, through the built kavri.exe: names typed with backslashes and drive
// letters, sharing modes, the read-only attribute, device names and the console's control
// events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DialogueLines.h"
#include "e2e/ModeRun.h"
#include "inputs/AtomLines.h"
#include "windows/WindowsRun.h"

namespace kavri::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The system's own wording of an error, as kavri.exe shows it on a reason line.
std::string reasonLine(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (length > 0 &&
         (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  std::string bytes;
  for (DWORD i = 0; i < length; ++i) {
    bytes += static_cast<char>(text[i]); // the system's English texts are plain ASCII
  }
  ::LocalFree(text);
  return "quaxel: " + bytes + "\n";
}

// Holds a file open the way another program would, with the sharing it allows.
class HeldOpen {
public:
  HeldOpen(const std::filesystem::path& file, DWORD sharing)
      : handle_(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE handle_;
};

TEST(WindowsNames, BackslashesAndDriveLettersNeedNoQuotes) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "examples");
  std::filesystem::create_directory(folder / "work");
  folder.write("examples\\1hpv.pdb", readBytes(dataPath("1hpv.pdb")));
  const std::string absolute = (folder / "examples" / "1hpv.pdb").string();
  ASSERT_EQ(absolute.substr(1, 2), ":\\") << absolute;
  for (const std::string& typed : {std::string("..\\examples\\1hpv.pdb"), absolute}) {
    SCOPED_TRACE(typed);
    RunOptions options;
    options.input = "3\n" + typed + "\n\n";
    RunResult result = runKavriIn(folder / "work", options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, HasSubstr(" Finished, result has been saved to rmsf-atomic.txt\r\n"));
    EXPECT_EQ(readBytes(folder / "work" / "rmsf-atomic.txt"),
              expectedReport("1hpv_rmsf-atomic.txt"));
  }
}

// A folder with letters beyond ASCII, typed in the console's code page (1252 under wine).
TEST(WindowsNames, NonAsciiFolderOpens) {
  if (::GetConsoleCP() != 0 && ::GetConsoleCP() != 1252 && ::GetACP() != 1252) {
    GTEST_SKIP() << "the console's code page is not 1252";
  }
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / L"d\u00e4ten");
  std::filesystem::path structure = folder.path() / L"d\u00e4ten" / L"lt.pdb";
  { std::ofstream(structure, std::ios::binary) << noAtoms; }
  RunResult result = runKavri(folder, "3\nd\xe4ten\\lt.pdb\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(folder.exists("rmsf-atomic.txt"));
}

// The words of the command line reach kavri.exe in the console's code page, like typed names:
// a name with letters beyond ASCII opens whether the console's code page is the system's ANSI
// one (no console) or another (437 in wine's console, run by windows_console_events).
TEST(WindowsNames, ArgumentsBeyondAsciiAndBackslashesOpen) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "out");
  { std::ofstream(folder.path() / L"d\u00e4ten.pdb", std::ios::binary) << atomLine({}) << "\n"; }
  folder.write("r.txt", "    5  20.00\r\n"); // the one residue of the default atom line
  RunOptions options;
  options.arguments = {"paint", "d\xC3\xA4ten.pdb", "r.txt", "-o", "out\\p\xC3\xA4inted.pdb"};
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  const std::filesystem::path painted = folder.path() / L"out" / L"p\u00e4inted.pdb";
  ASSERT_TRUE(std::filesystem::exists(painted));
  EXPECT_EQ(readBytes(painted).substr(60, 6), " 20.00");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"),
                          std::filesystem::directory_iterator()),
            1); // no temporary file left beside it
}

// An output that another program holds open without letting it go cannot be replaced: the
// command says so, and the old output and the folder are as they were.
TEST(WindowsSharing, CommandOutputHeldOpenIsLeftAsItWas) {
  TempFolder folder;
  folder.write("r.txt", "    1  20.00\r\n");
  folder.write("chart.svg", "old\n");
  RunResult result;
  {
    HeldOpen other(folder / "chart.svg", FILE_SHARE_READ);
    ASSERT_TRUE(other.held());
    RunOptions options;
    options.arguments = {"plot", "r.txt", "-o", "chart.svg"};
    result = runKavri(folder, options);
  }
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, StartsWith("kavri plot: cannot write 'chart.svg': "));
  EXPECT_EQ(folder.read("chart.svg"), "old\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(WindowsSharing, ReportHeldWithoutSharingIsReport30WithTheReason) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "kept\r\n");
  RunResult result;
  {
    HeldOpen other(folder / "B-residue.txt", 0);
    ASSERT_TRUE(other.held());
    result = runKavri(folder, "1\nlt.pdb\nY\n\n");
  }
  expectFatal(result, 30,
              reasonLine(ERROR_SHARING_VIOLATION) +
                  "quaxel: severe (30): open failure, unit 16, file B-residue.txt\n");
  EXPECT_EQ(folder.read("B-residue.txt"), "kept\r\n");
}

// The other program lets others read the report but not write it: kavri.exe gets read access
// only, and the separate emptying is refused.
TEST(WindowsSharing, ReportHeldForReadingOnlyIsReport38WithTheReason) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("rmsf-atomic.txt", "kept\r\n");
  RunResult result;
  {
    HeldOpen other(folder / "rmsf-atomic.txt", FILE_SHARE_READ);
    ASSERT_TRUE(other.held());
    result = runKavri(folder, "3\nlt.pdb\n\n");
  }
  expectFatal(result, 38,
              reasonLine(ERROR_SHARING_VIOLATION) +
                  "quaxel: severe (38): error during write, unit 15, file rmsf-atomic.txt\n");
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "kept\r\n");
}

// A structure another program holds open, with write access, as it shares it: kavri.exe reads
// it whenever reading is shared, and reports the conflict when nothing is.
TEST(WindowsSharing, StructureHeldByAnotherProgram) {
  struct HeldCase {
    const char* what;
    DWORD sharing;
    int status;
  };
  const HeldCase cases[] = {
      {"sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
      {"sharing reading only", FILE_SHARE_READ, 0},
      {"sharing nothing", 0, 30},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("lt.pdb", noAtoms);
    RunResult result;
    {
      HeldOpen other(folder / "lt.pdb", c.sharing);
      ASSERT_TRUE(other.held());
      result = runKavri(folder, "3\nlt.pdb\n\n");
    }
    if (c.status == 0) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(folder.read("rmsf-atomic.txt"), "");
    } else {
      expectFatal(result, c.status,
                  reasonLine(ERROR_SHARING_VIOLATION) +
                      "quaxel: severe (30): open failure, unit 10, file lt.pdb\n");
    }
  }
}

TEST(WindowsAttributes, ReadOnlyReportIsReport38AndLeftAsItWas) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "kept\r\n");
  const std::wstring report = (folder / "B-residue.txt").wstring();
  ASSERT_TRUE(::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE writable = ::CreateFileW(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (writable != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writable);
    ::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Wine keeps the attribute as the file's write permission, which the superuser passes.
    GTEST_SKIP() << "the system lets this user write a read-only file";
  }
  RunResult result = runKavri(folder, "1\nlt.pdb\nY\n\n");
  ::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_NORMAL); // so that the folder can go
  expectFatal(result, 38, "quaxel: severe (38): error during write, unit 16, file B-residue.txt\n");
  EXPECT_EQ(folder.read("B-residue.txt"), "kept\r\n");
}

struct FileIdentity {
  DWORD attributes = 0, volume = 0, indexHigh = 0, indexLow = 0;
  DWORD size = 0;
};

FileIdentity identityOf(const std::filesystem::path& file) {
  FileIdentity identity;
  HANDLE handle = ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info)) {
    identity = {info.dwFileAttributes, info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow, info.nFileSizeLow};
  }
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
  }
  return identity;
}

TEST(WindowsAttributes, ExistingReportIsEmptiedInPlace) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  folder.write("B-residue.txt", "    1  10.00\r\n    2  20.00\r\n");
  const std::wstring report = (folder / "B-residue.txt").wstring();
  ASSERT_TRUE(::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // The hidden attribute is kept where the file system can hold it (wine needs extended
  // attributes for it); the file's attributes stay the same either way.
  FileIdentity before = identityOf(folder / "B-residue.txt");
  ASSERT_NE(before.size, 0u);
  RunResult result = runKavri(folder, "1\nlt.pdb\nN\n\n");
  EXPECT_EQ(result.status, 0);
  FileIdentity after = identityOf(folder / "B-residue.txt");
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.volume, before.volume);
  EXPECT_EQ(after.indexHigh, before.indexHigh);
  EXPECT_EQ(after.indexLow, before.indexLow);
  // The creation time is not compared: wine on a POSIX file system gives the time of the last
  // change of the file's status there, which the emptying moves.
  EXPECT_EQ(after.size, 0u);
  ::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// NUL exists as the system's empty device: a structure without atoms, an empty report.
TEST(WindowsDevices, NulIsAnEmptyStructure) {
  TempFolder folder;
  RunResult result = runKavri(folder, "3\nNUL\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(result.out, HasSubstr(" Loading...\r\n"));
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "");
}

// A named pipe is a special file: opened for reading only, read to its end once its writer
// has gone, and then it cannot be rewound for the second pass of loading: report 20, as for
// a named pipe on Linux, instead of a run that never ends.
TEST(WindowsDevices, NamedPipeAsTheStructureIsReport20) {
  TempFolder folder;
  const std::string name = "\\\\.\\pipe\\kavri-test-" + std::to_string(::GetCurrentProcessId());
  const std::wstring wideName(name.begin(), name.end());
  HANDLE server = ::CreateNamedPipeW(wideName.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::thread writer([server] {
    // Waits for kavri.exe to connect, hands over one atom line and goes.
    if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      const std::string atom =
          "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n";
      DWORD put = 0;
      (void)::WriteFile(server, atom.data(), static_cast<DWORD>(atom.size()), &put, nullptr);
      (void)::FlushFileBuffers(server);
      (void)::DisconnectNamedPipe(server);
    }
    ::CloseHandle(server);
  });
  RunResult result = runKavri(folder, "3\n" + name + "\n\n");
  if (result.status != 20) {
    // Nothing connected, or the run went another way: the writer must not wait for ever.
    HANDLE unblock =
        ::CreateFileW(wideName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (unblock != INVALID_HANDLE_VALUE) {
      ::CloseHandle(unblock);
    }
  }
  writer.join();
  expectFatal(result, 20, "quaxel: severe (20): REWIND error, unit 10, file " + name + "\n");
}

// CON names the console, which exists whenever kavri.exe has one: the answer CON is taken and
// the structure is read from the console, where nobody types. Ctrl+C, sent once "Loading..."
// shows, ends the wait as it would for a user, with its notice and status 0.
TEST(WindowsDevices, ConExistsWithAConsole) {
  if (!consoleInterruptsAvailable()) {
    GTEST_SKIP() << "no console to share with kavri.exe";
  }
  TempFolder folder;
  RunOptions options;
  options.input = "3\nCON\n";
  options.signalWhenOutputHas = " Loading...\r\n";
  options.signal = SIGINT;
  RunResult result = runKavri(folder, options);
  EXPECT_THAT(result.out, HasSubstr(" Loading...\r\n"));
  expectFatal(result, 0, "quaxel: error (200): program aborting due to control-C event\n");
}

// Double-clicked, kavri.exe is alone in a console window that closes when it ends: a fatal
// report then waits for Enter, so that it can be read, and ends with its own status. From cmd,
// a pipe or a script (kavri.exe itself here, started with pipes) it ends at once.
TEST(WindowsOwnWindow, FatalReportWaitsForEnter) {
  const std::string report59 =
      "quaxel: severe (59): list-directed I/O syntax error, unit -4, file CONIN$\n";
  const std::string prompt = "Press Enter to close this window\n";
  struct WindowCase {
    const char* what;
    bool alone;
    std::string input;
  };
  const WindowCase cases[] = {
      {"alone, Enter pressed", true, "x\n\n"},
      {"alone, a word and Enter", true, "x\nclose\n"},
      {"alone, the input ends", true, "x\n"},
      {"the console shared", false, "x\n\n"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    RunOptions options;
    options.input = c.input;
    RunResult result = runProgramIn(c.alone ? aloneOnConsoleExecutable() : kavriExecutable(),
                                    folder.path(), options);
    EXPECT_EQ(result.out, banner + menu);
    expectFatal(result, 59, report59);
    // The prompt, once, as the last line.
    EXPECT_EQ(result.err.find(prompt) != std::string::npos, c.alone) << result.err;
    if (c.alone) {
      EXPECT_EQ(result.err.find(prompt), result.err.size() - prompt.size());
    }
  }
}

// The report files are whole and closed while the window waits; a normal end waits at its own
// "Press any key to exit" as before, with nothing more.
TEST(WindowsOwnWindow, ReportsAreClosedBeforeTheWaitAndNormalEndsUnchanged) {
  TempFolder folder;
  folder.write("lt.pdb", "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n");
  RunOptions options;
  options.input = "3\nlt.pdb\n\n";
  RunResult result = runProgramIn(aloneOnConsoleExecutable(), folder.path(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "    1   0.0872\r\n");

  // The end of the answers at the last prompt, after the report was written: report 24.
  options.input = "3\nlt.pdb\n";
  result = runProgramIn(aloneOnConsoleExecutable(), folder.path(), options);
  expectFatal(result, 24, "quaxel: severe (24): end-of-file during read, unit -4, file CONIN$\n");
  EXPECT_TRUE(result.err.ends_with("Press Enter to close this window\n"));
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "    1   0.0872\r\n");
}

// Explorer's Properties show the version of project(); the manifest asks for long paths and
// for no elevation.
TEST(WindowsResources, VersionAndManifest) {
  const std::wstring program = kavriExecutable().wstring();
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_NE(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
  wchar_t* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), std::wstring(KAVRI_WIDE_VERSION));
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, KAVRI_VERSION);

  HMODULE image = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const char* manifest = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string bytes(manifest, ::SizeofResource(image, found));
  ::FreeLibrary(image);
  EXPECT_THAT(bytes, HasSubstr("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                               "WindowsSettings\">true</longPathAware>"));
  EXPECT_THAT(bytes, HasSubstr("<requestedExecutionLevel level=\"asInvoker\""));
  EXPECT_THAT(bytes, HasSubstr("version=\"" KAVRI_VERSION ".0\""));
}

// A name beyond 260 characters, which the manifest lets the system open, is taken whole.
TEST(WindowsResources, NamesBeyond260CharactersOpen) {
  TempFolder folder;
  std::filesystem::path deep = folder.path();
  while (deep.wstring().size() < 300) {
    deep /= std::wstring(40, L'd');
  }
  std::filesystem::create_directories(deep);
  { std::ofstream(deep / L"s.pdb", std::ios::binary) << atomLine({}) << "\n"; }
  folder.write("r.txt", "    5  20.00\r\n");
  const std::string structure = (deep / L"s.pdb").string();
  const std::string painted = (deep / L"painted.pdb").string();
  ASSERT_GT(painted.size(), 300u);
  RunOptions options;
  options.arguments = {"paint", structure, "r.txt", "-o", painted};
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readBytes(deep / L"painted.pdb").substr(60, 6), " 20.00");
}

// Wine names itself through an export of its ntdll.
bool underWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Sends the event once kavri.exe waits at its last prompt, after the residue report was made:
// the notice and the status of the event, and the report is kept.
void expectControlEventEndsTheRun(int signal, int status, const std::string& event) {
  TempFolder folder;
  folder.write("lt.pdb", noAtoms);
  RunOptions options;
  options.input = "2\nlt.pdb\nmissing.xvg\n";
  options.keepInputOpen = true;
  options.signalWhenOutputHas = "rmsf file not found";
  options.signal = signal;
  RunResult result = runKavri(folder, options);
  expectFatal(result, status, "quaxel: error (200): program aborting due to " + event + " event\n");
  EXPECT_TRUE(folder.exists("rmsf-residue.txt"));
}

// These need a console that kavri.exe shares with the test program: the ctest entry
// windows_console_events runs them under a terminal, where wine makes one.
TEST(WindowsConsole, ControlCEndsTheRunWithStatus0) {
  if (!consoleInterruptsAvailable()) {
    GTEST_SKIP() << "no console to send the control event through";
  }
  expectControlEventEndsTheRun(SIGINT, 0, "control-C");
}

// Started with Ctrl+C ignored (in a process group of its own, as by `start /b`), kavri.exe
// keeps it ignored and the run goes on to its normal end.
TEST(WindowsConsole, ControlCIgnoredAtStartStaysIgnored) {
  if (!consoleInterruptsAvailable()) {
    GTEST_SKIP() << "no console to send the control event through";
  }
  TempFolder folder;
  folder.write("lt.pdb", "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n");
  RunOptions options;
  options.keepInputOpen = true;
  options.signalWhenOutputHas = "Input 1 or 2 or 3";
  options.signal = SIGINT;
  options.ignoredSignals = {SIGINT};
  options.inputAfterSignal = "3\nlt.pdb\n\n";
  RunResult result = runKavri(folder, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder.read("rmsf-atomic.txt"), "    1   0.0872\r\n");
}

TEST(WindowsConsole, ControlBreakEndsTheRunWithStatus1) {
  if (!consoleInterruptsAvailable()) {
    GTEST_SKIP() << "no console to send the control event through";
  }
  if (underWine()) {
    GTEST_SKIP() << "wine does not hand CTRL_BREAK_EVENT to the console control handlers";
  }
  expectControlEventEndsTheRun(SIGBREAK, 1, "control-BREAK");
}

// README.txt's advice for an answers file saved as UTF-8: the dialogue reads names in the
// console's code page, so a name beyond ASCII in it is not found until the console's code page
// is UTF-8 (chcp 65001), as kavri.exe shares the console of the cmd that runs it.
TEST(WindowsConsole, Utf8AnswersFindNamesUnderCodePage65001) {
  if (!consoleInterruptsAvailable()) {
    GTEST_SKIP() << "no console whose code page kavri.exe shares";
  }
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / L"Donn\u00e9es");
  { std::ofstream(folder.path() / L"Donn\u00e9es" / L"lt.pdb", std::ios::binary) << noAtoms; }
  const std::string answers = "\xEF\xBB\xBF"
                              "3\r\nDonn\xC3\xA9"
                              "es\\lt.pdb\r\n\r\n";
  const UINT page = ::GetConsoleCP();
  if (page != CP_UTF8) {
    RunResult before = runKavri(folder, answers);
    EXPECT_THAT(before.out, HasSubstr("File not found")) << "code page " << page;
  }
  ASSERT_TRUE(::SetConsoleCP(CP_UTF8));
  RunResult result = runKavri(folder, answers);
  ::SetConsoleCP(page);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("Loading..."));
  EXPECT_TRUE(folder.exists("rmsf-atomic.txt"));
}

} // namespace
} // namespace kavri::test
