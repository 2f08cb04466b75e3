// The output of a command in a shared folder, end to end: a replaced output keeps its
// permissions, a name near the system's limit is written, a name with control bytes stays on
// the message's one line, a link keeps its link and a pipe or a device is written through, a
// signal leaves no temporary file, and two dialogue runs never write one report at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/DialogueLines.h"
#include "inputs/AtomLines.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/Platform.h"
#include "windows/WindowsRun.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#endif

namespace kavri::test {
namespace {

namespace fs = std::filesystem;

// Two residues of two atoms each, and the plain B-residue report of other values for them.
std::string structure() {
  std::string text = "HEADER    OUTPUTS\n";
  const char* residues[] = {"1", "1", "2", "2"};
  const char* serials[] = {"1", "2", "3", "4"};
  for (int i = 0; i < 4; ++i) {
    text += atomLine({.serial = serials[i], .residueNumber = residues[i], .bFactor = "10.00"});
    text += '\n';
  }
  return text + "END\n";
}
constexpr std::string_view report = "    1  20.00\r\n    2  30.00\r\n";
std::string painted() {
  std::string text = structure();
  for (std::size_t at = text.find("ATOM"), n = 0; at != std::string::npos;
       at = text.find("ATOM", at + 1), ++n) {
    text.replace(at + 60, 6, n < 2 ? " 20.00" : " 30.00");
  }
  return text;
}

// The inputs of a paint or a plot.
void prepare(const TempFolder& folder) {
  folder.write("s.pdb", structure());
  folder.write("r.txt", report);
}

// A temporary file beside an output is hidden; the tests make no hidden file of their own.
bool hasTemporary(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".")) {
      return true;
    }
  }
  return false;
}

// An OUTPUT name that fills the system's limit for one name, 255 bytes: valid on its own, so
// the temporary name beside it must not be longer.
TEST(OutputFiles, NamesAtTheLengthLimitAreWritten) {
  for (std::size_t length : {200u, 236u, 237u, 255u}) {
    SCOPED_TRACE(length);
    TempFolder folder;
    prepare(folder);
    const std::string name = std::string(length - 4, 'o') + ".pdb";
    folder.write(name, "old\n");
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", name});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(folder.read(name), painted());
    EXPECT_FALSE(hasTemporary(folder.path()));
  }
}

// A line feed (or any control byte) in a name is shown the way `ls` quotes it, so the message
// stays one line and names the file exactly.
TEST(OutputFiles, ControlBytesInANameStayOnTheMessagesLine) {
  struct NameCase {
    std::string name;
    std::string shown;
  };
  const NameCase cases[] = {
      {"a\nb.pdb", "'a'$'\\n''b.pdb'"},
      {"\tstart.pdb", "$'\\t''start.pdb'"},
      {"esc\x1b.pdb", "'esc'$'\\033''.pdb'"},
      {"it's\r.pdb", "'it'\\''s'$'\\r''.pdb'"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.shown);
    TempFolder folder;
    prepare(folder);
    RunResult run = runCommand(folder, {"paint", c.name, "r.txt", "-o", "out.pdb"});
    EXPECT_EQ(run.status, 1);
    const std::string start = "kavri paint: cannot read " + c.shown + ": ";
    EXPECT_EQ(run.err.substr(0, start.size()), start);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(folder.exists("out.pdb"));
  }
}

#if defined(_WIN32)

// A replaced OUTPUT keeps its attributes (here: hidden), as the file it replaces had them.
TEST(OutputFiles, AReplacedOutputKeepsItsAttributes) {
  TempFolder folder;
  prepare(folder);
  folder.write("out.pdb", "old\n");
  const std::wstring out = (folder / "out.pdb").wstring();
  if (!::SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_HIDDEN) ||
      (::GetFileAttributesW(out.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "this file system keeps no hidden attribute";
  }
  RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(folder.read("out.pdb"), painted());
  EXPECT_NE(::GetFileAttributesW(out.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A device is written through, never replaced by a file.
TEST(OutputFiles, ADeviceIsWrittenThrough) {
  TempFolder folder;
  prepare(folder);
  RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "NUL"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"r.txt", "s.pdb"}));
}

// A symbolic link keeps its link, and the file it leads to gets the new bytes.
TEST(OutputFiles, ALinkKeepsItsLink) {
  TempFolder folder;
  prepare(folder);
  fs::create_directory(folder / "kept");
  folder.write("kept\\real.pdb", "old\n");
  const std::wstring link = (folder / "out.pdb").wstring();
  const std::wstring real = (folder / "kept" / "real.pdb").wstring();
  if (!::CreateSymbolicLinkW(link.c_str(), real.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this system makes no symbolic link here (error " << ::GetLastError() << ")";
  }
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system made a link that it does not follow as one (wine)";
  }
  RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(folder.read("kept\\real.pdb"), painted());
  EXPECT_FALSE(hasTemporary(folder.path()));
  EXPECT_FALSE(hasTemporary(folder / "kept"));
}

// A report held by another program that lets others read it but not write it, as a first run
// in the same folder holds it: the second run gets read access only, its emptying is refused
// by the sharing rule, and it ends with the reason line and report 38; the first run's file
// stays as it was.
TEST(OutputFiles, ASecondRunOnAHeldReportLeavesItAsItWas) {
  TempFolder folder;
  prepare(folder);
  folder.write("B-residue.txt", "first run\r\n");
  const std::wstring held = (folder / "B-residue.txt").wstring();
  HANDLE first = ::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  RunResult run = runKavri(folder, "1\ns.pdb\nN\n\n");
  ::CloseHandle(first);
  EXPECT_EQ(run.status, 38);
  const std::string reason =
      "quaxel: " + platform::errorText(ERROR_SHARING_VIOLATION) + "\n" +
      "quaxel: severe (38): error during write, unit 16, file B-residue.txt\n";
  EXPECT_EQ(run.err.substr(0, reason.size()), reason);
  EXPECT_EQ(folder.read("B-residue.txt"), "first run\r\n");
}

#else

mode_t modeOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(::lstat(file.c_str(), &status), 0);
  return status.st_mode;
}

// A replaced OUTPUT keeps its mode (a private 0600 file is not made world-readable), and its
// group where the process may give it; a new one gets the default mode.
TEST(OutputFiles, AReplacedOutputKeepsItsPermissions) {
  for (mode_t mode : {0600, 0640, 0604, 0755}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    TempFolder folder;
    prepare(folder);
    folder.write("out.pdb", "old\n");
    ASSERT_EQ(::chmod((folder / "out.pdb").c_str(), mode), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
      ASSERT_EQ(::chown((folder / "out.pdb").c_str(), 1234, 4321), 0);
    }
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(folder.read("out.pdb"), painted());
    EXPECT_EQ(modeOf(folder / "out.pdb") & 07777, mode);
    if (asRoot) {
      struct stat status {};
      ASSERT_EQ(::stat((folder / "out.pdb").c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, 1234u);
      EXPECT_EQ(status.st_gid, 4321u);
    }
  }
  TempFolder folder;
  prepare(folder);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  RunResult run = runCommand(folder, {"plot", "r.txt", "-o", "new.svg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(modeOf(folder / "new.svg") & 07777, 0666 & ~mask);
}

// A link keeps its link and the file it leads to gets the new bytes, beside itself; a link to
// nothing yet makes that file; a named pipe and a device (through a link to /dev/null) are
// written through and stay what they were.
TEST(OutputFiles, LinksPipesAndDevicesAreNotReplaced) {
  {
    TempFolder folder;
    prepare(folder);
    fs::create_directory(folder / "kept");
    folder.write("kept/real.pdb", "old\n");
    fs::create_symlink("kept/real.pdb", folder / "out.pdb");
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "out.pdb"));
    EXPECT_EQ(fs::read_symlink(folder / "out.pdb"), "kept/real.pdb");
    EXPECT_EQ(folder.read("kept/real.pdb"), painted());
    EXPECT_FALSE(hasTemporary(folder.path()));
    EXPECT_FALSE(hasTemporary(folder / "kept"));
  }
  {
    TempFolder folder;
    prepare(folder);
    fs::create_symlink("made.pdb", folder / "out.pdb");
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "out.pdb"));
    EXPECT_EQ(folder.read("made.pdb"), painted());
  }
  {
    TempFolder folder;
    prepare(folder);
    ASSERT_EQ(::mkfifo((folder / "out.fifo").c_str(), 0600), 0);
    // The reading end, open before kavri starts: the painted copy fits the pipe's buffer, so
    // kavri writes it all and closes, and the reading finds its end.
    const int reading = ::open((folder / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reading, 0);
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.fifo"});
    std::string received;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reading, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reading);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(received, painted());
    EXPECT_TRUE(S_ISFIFO(modeOf(folder / "out.fifo")));
    EXPECT_FALSE(hasTemporary(folder.path()));
  }
  {
    TempFolder folder;
    prepare(folder);
    fs::create_symlink("/dev/null", folder / "null");
    RunResult run = runCommand(folder, {"plot", "r.txt", "-o", "null"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "null"));
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
    EXPECT_FALSE(hasTemporary(folder.path()));
  }
}

// Starts kavri with `words` in `folder`, standard input from the pipe the caller keeps, output
// and error nowhere; returns its process id.
pid_t startKavri(const TempFolder& folder, const std::vector<std::string>& words, int input) {
  std::vector<char*> argv{const_cast<char*>(KAVRI_EXECUTABLE)};
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(input >= 0 ? input : nowhere, STDIN_FILENO);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
      ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.path().c_str()) != 0) {
      ::_exit(127);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

// 400,000 atoms: the painted copy takes long enough to be caught while its temporary file is
// there.
std::string largeStructure() {
  std::string text;
  text.reserve(400000 * 67);
  for (int atom = 1; atom <= 400000; ++atom) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00 20.00\n",
                  atom % 100000, 1);
    text += line;
  }
  return text;
}

// Ctrl+C, SIGTERM, SIGHUP or SIGQUIT while the painted copy is being written: the command ends
// by the signal, as Unix tools do, and leaves the old OUTPUT and no temporary file.
TEST(OutputFiles, ASignalLeavesNoTemporaryFile) {
  TempFolder folder;
  folder.write("s.pdb", largeStructure());
  folder.write("r.txt", "    1  20.00\r\n");
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      folder.write("out.pdb", "old\n");
      const pid_t child = startKavri(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"}, -1);
      ASSERT_GT(child, 0);
      const auto start = std::chrono::steady_clock::now();
      while (!hasTemporary(folder.path()) &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(child, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0); // done before the signal came: the whole new file
        continue;
      }
      caught = true;
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal);
      EXPECT_FALSE(hasTemporary(folder.path()));
      const std::string out = folder.read("out.pdb");
      EXPECT_TRUE(out == "old\n" || out.size() > 400000 * 60) << "a part of the new file";
    }
    EXPECT_TRUE(caught) << "no run was caught while it wrote";
  }
}

// SIGTERM, which kill, timeout, container stops and batch schedulers send, ends the dialogue
// like the closing of its window: the window-CLOSE notice and status 2.
TEST(OutputFiles, SigtermEndsTheDialogueLikeTheWindowClosing) {
  TempFolder folder;
  RunOptions options;
  options.keepInputOpen = true;
  options.signalWhenOutputHas = "Input 1 or 2 or 3";
  options.signal = SIGTERM;
  RunResult run = runKavri(folder, options);
  EXPECT_EQ(run.out, banner + menu);
  EXPECT_EQ(run.status, 2);
  const std::string notice = "quaxel: error (200): program aborting due to window-CLOSE event\n";
  EXPECT_EQ(run.err.substr(0, notice.size()), notice);
}

// Two dialogue runs in one folder: the first holds its report open while it waits for its
// profile (a named pipe, with no writer yet); the second finds the report held and ends with
// report 30 and the system's reason, before emptying anything; the first then reads its profile
// and writes its whole report.
TEST(OutputFiles, TwoDialogueRunsNeverWriteOneReport) {
  const std::string profile =
      "# rmsf\n    1   0.5000\n    2   0.2500\n    3   0.1250\n    4   1.0000\n";
  TempFolder alone;
  alone.write("s.pdb", structure());
  alone.write("p.xvg", profile);
  ASSERT_EQ(runKavri(alone, "2\ns.pdb\np.xvg\n\n").status, 0);
  const std::string whole = alone.read("rmsf-residue.txt");

  TempFolder folder;
  prepare(folder);
  folder.write("p.xvg", profile);
  ASSERT_EQ(::mkfifo((folder / "p.fifo").c_str(), 0600), 0);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t first = startKavri(folder, {}, input[0]);
  ::close(input[0]);
  ASSERT_GT(first, 0);
  const std::string answers = "2\ns.pdb\np.fifo\n\n";
  ASSERT_EQ(::write(input[1], answers.data(), answers.size()),
            static_cast<ssize_t>(answers.size()));
  ::close(input[1]);
  const auto start = std::chrono::steady_clock::now();
  while (!folder.exists("rmsf-residue.txt") &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // from its creation to its lock
  RunResult second = runKavri(folder, "2\ns.pdb\np.xvg\n\n");
  // The profile for the first run, which has waited in its opening meanwhile.
  const int writer = ::open((folder / "p.fifo").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, profile.data(), profile.size()), static_cast<ssize_t>(profile.size()));
  ::close(writer);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(second.status, 30);
  const std::string reason = "quaxel: " + std::string(std::strerror(EWOULDBLOCK)) + "\n" +
                             "quaxel: severe (30): open failure, unit 14, file rmsf-residue.txt\n";
  EXPECT_EQ(second.err.substr(0, reason.size()), reason);
  EXPECT_EQ(folder.read("rmsf-residue.txt"), whole);
  EXPECT_EQ(folder.read("s.pdb"), structure()) << "the structure stays readable and as it was";
}

#endif

} // namespace
} // namespace kavri::test
