// The outputs of the commands end to end, where they meet files that are not theirs to replace:
// a report of a -d batch that is one of the batch's inputs, a read-only OUTPUT, and the hidden
// temporary files that a batch killed outright leaves in DIR for the next run to clear.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/CommandRun.h"
#include "inputs/AtomLines.h"
#include "platform/Platform.h"
#include "support/TestRun.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <cstdlib>
#endif

namespace kavri::test {
namespace {

std::string atom(std::string_view serial, std::string_view residueNumber,
                 std::string_view bFactor) {
  return atomLine({.serial = serial, .residueNumber = residueNumber, .bFactor = bFactor}) + "\n";
}

const std::string structure =
    atom("1", "5", "10.00") + atom("2", "5", "20.00") + atom("3", "6", "30.00");

// A report of a batch that would land on one of the batch's inputs, by its name or by a link
// in DIR, is refused as -o refuses it, before anything is written; the input stays as it was.
TEST(BatchOutputs, AReportThatIsAnInputIsRefused) {
  struct InputCase {
    const char* name;
    std::vector<std::string> words;
    const char* input;  // the file that would be replaced
    const char* output; // the report that would replace it
  };
  const std::vector<InputCase> cases = {
    // An input named like another input's report.
    {"named like a report",
     {"b-residue", "-d", "out", "s.pdb", "out/s.B-residue.txt"},
     "out/s.B-residue.txt",
     "out/s.B-residue.txt"},
    {"named like a report, other words",
     {"rmsf-atomic", "-d", "out", "out/s.rmsf-atomic.txt", "./s.pdb"},
     "out/s.rmsf-atomic.txt",
     "out/s.rmsf-atomic.txt"},
#if !defined(_WIN32)
    // A link in DIR that leads to an input.
    {"a link to an input",
     {"b-residue", "-d", "out", "-j", "2", "t.pdb", "s.pdb"},
     "s.pdb",
     "out/s.B-residue.txt"},
#endif
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directory(folder / "out");
    folder.write("s.pdb", structure);
    folder.write("t.pdb", structure);
    folder.write("out/s.B-residue.txt", structure);
    folder.write("out/s.rmsf-atomic.txt", structure);
#if !defined(_WIN32)
    if (std::string(c.name) == "a link to an input") {
      std::filesystem::remove(folder / "out/s.B-residue.txt");
      std::filesystem::create_symlink("../s.pdb", folder / "out/s.B-residue.txt");
    }
#endif
    const std::set<std::string> before = namesIn(folder);
    RunResult run = runCommand(folder, c.words);
    EXPECT_EQ(run.status, 1);
    std::string inputWord;
    for (const std::string& word : c.words) {
      if (folder.exists(word) && word != "out" &&
          std::filesystem::equivalent(folder / word, folder / c.input)) {
        inputWord = word;
      }
    }
    EXPECT_EQ(run.err, "kavri " + c.words[0] + ": the output '" + c.output + "' is the input '" +
                           inputWord + "' itself; nothing was written\n");
    EXPECT_EQ(folder.read(c.input), structure);
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_FALSE(folder.exists("out/t.B-residue.txt")) << "nothing was written";
  }
}

// Runs as a user other than the superuser, who may write any file: where the tests run as root,
// setpriv starts kavri as nobody (65534); empty when that cannot be had, with `why` set.
#if !defined(_WIN32)
std::vector<std::string> nonRootLauncher(std::string& why) {
  if (::geteuid() != 0) {
    return {};
  }
  const std::vector<std::string> launcher = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  const std::string probe = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" +
                            std::string(KAVRI_EXECUTABLE) + "' >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) {
    why = "kavri cannot be run as another user here (setpriv missing or kavri out of reach)";
    return {"-"};
  }
  return launcher;
}
#endif

// An OUTPUT that may not be written (its mode, or the read-only attribute on Windows) is not
// replaced: each command refuses it with one line and status 1, and in a batch the job whose
// report it is fails alone. The dialogue refuses such a file too.
TEST(BatchOutputs, AReadOnlyOutputIsRefused) {
  RunOptions options;
#if !defined(_WIN32)
  std::string why;
  options.launcher = nonRootLauncher(why);
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
#endif
  struct OutputCase {
    std::vector<std::string> words;
    const char* output;
  };
  const OutputCase cases[] = {
      {{"paint", "s.pdb", "r.txt", "-o", "out"}, "out"},
      {{"plot", "r.txt", "-o", "out"}, "out"},
      {{"b-residue", "-o", "out", "s.pdb"}, "out"},
      {{"rmsf-atomic", "--format", "tsv", "-o", "out", "s.pdb"}, "out"},
      {{"b-residue", "-d", "d", "-j", "1", "s.pdb", "t.pdb", "u.pdb"}, "d/t.B-residue.txt"},
  };
  namespace fs = std::filesystem;
  constexpr fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    TempFolder folder;
    fs::create_directory(folder / "d");
    for (const char* name : {"s.pdb", "t.pdb", "u.pdb"}) {
      folder.write(name, structure);
    }
    folder.write("r.txt", "    5  11.00\r\n    6  12.00\r\n");
    folder.write(c.output, "old bytes\n");
    // Everyone may make files in the folders, so that only OUTPUT's own mode stands in the way.
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(folder / "d", fs::perms::all);
    fs::permissions(folder / c.output, writable, fs::perm_options::remove);
    options.arguments = c.words;
    RunResult run = runKavri(folder, options);
    fs::permissions(folder / c.output, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kavri " + c.words[0] + ": cannot write '" + c.output + "': the file is read-only\n");
    EXPECT_EQ(folder.read(c.output), "old bytes\n");
    std::set<std::string> expected = {"d", "out", "r.txt", "s.pdb", "t.pdb", "u.pdb"};
    if (c.words[1] == "-d") {
      expected.erase("out");
      EXPECT_TRUE(folder.exists("d/s.B-residue.txt"));
      EXPECT_TRUE(folder.exists("d/u.B-residue.txt"));
      EXPECT_EQ(fs::directory_iterator(folder / "d") == fs::directory_iterator(), false);
      std::set<std::string> inD;
      for (const auto& entry : fs::directory_iterator(folder / "d")) {
        inD.insert(entry.path().filename().string());
      }
      EXPECT_EQ(inD,
                (std::set<std::string>{"s.B-residue.txt", "t.B-residue.txt", "u.B-residue.txt"}));
    }
    EXPECT_EQ(namesIn(folder), expected);
  }
}

// The hidden temporary files of kavri in a folder.
std::set<std::string> temporariesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".kavri-")) {
      names.insert(name);
    }
  }
  return names;
}

#if !defined(_WIN32)
// A batch killed outright (SIGKILL: nothing of kavri runs any more) leaves the temporary file
// of a report that waited for its group; the next batch in DIR removes it.
TEST(BatchOutputs, WhatABatchKilledOutrightLeftTheNextOneRemoves) {
  TempFolder folder;
  folder.write("s.pdb", structure);
  RunOptions options;
  // The second structure is standard input, kept open: the batch waits there, the report of
  // the first one made and waiting (for a second) for others to join its group.
  options.arguments = {"b-residue", "-d", "out", "-j", "1", "s.pdb", "/dev/stdin"};
  options.keepInputOpen = true;
  options.signal = SIGKILL;
  options.signalWhen = [&] {
    return std::filesystem::is_directory(folder / "out") && !temporariesIn(folder / "out").empty();
  };
  RunResult killed = runKavri(folder, options);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(temporariesIn(folder / "out").size(), 1u);
  RunResult rerun = runCommand(folder, {"b-residue", "-d", "out", "s.pdb"});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(temporariesIn(folder / "out"), std::set<std::string>{});
  EXPECT_TRUE(folder.exists("out/s.B-residue.txt"));
}
#endif

// Only the temporary files of this host whose process is gone are removed: not those of a
// process still running, nor of another host sharing the folder (its processes cannot be
// seen from here), nor any other name, nor a folder of such a name.
TEST(BatchOutputs, OnlyTheTemporariesOfAGoneProcessOfThisHostAreRemoved) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "out");
  folder.write("s.pdb", structure);
  // The form of a real one, made here by this (live) test process:
  // ".kavri-HHHHHHHH-PPPPPPPP-NNNNNNNN.tmp", host, process, attempt.
  const platform::TemporaryFile made =
      platform::createTemporaryBeside((folder / "out" / "x").string());
  ASSERT_EQ(made.error, 0);
  (void)platform::closeFile(made.handle);
  const std::string real = std::filesystem::path(made.name).filename().string();
  ASSERT_EQ(platform::removeFile(made.name), 0);
  ASSERT_EQ(real.size(), 37u) << real;
  const std::string host = real.substr(7, 8);
  const std::string self = real.substr(16, 8);
  std::string otherHost = host;
  otherHost[0] = otherHost[0] == '0' ? '1' : '0';
  const std::string gone = "7ffffff8"; // no system hands out a process number this high
  const std::string stale = ".kavri-" + host + "-" + gone + "-00000001.tmp";
  const std::set<std::string> kept = {
      ".kavri-" + host + "-" + self + "-00000002.tmp",      // a live process
      ".kavri-" + otherHost + "-" + gone + "-00000003.tmp", // another host
      ".kavri-" + gone + "-00000004.tmp",                   // an older form: whose is unknown
      ".kavri-" + host + "-" + gone + "-00000005.tmp.keep", // another name
      ".kavri-" + host + "-" + gone + "-0000000G.tmp",      // not hexadecimal
      ".kavri-" + host.substr(0, 7) + "-" + gone + "-00000006.tmp", // the host cut short
  };
  folder.write("out/" + stale, "part of a report");
  for (const std::string& name : kept) {
    folder.write("out/" + name, "x");
  }
  const std::string staleFolder = ".kavri-" + host + "-" + gone + "-00000007.tmp";
  std::filesystem::create_directory(folder / "out" / staleFolder);
  RunResult run = runCommand(folder, {"b-residue", "-d", "out", "s.pdb"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::set<std::string> expected = kept;
  expected.insert(staleFolder);
  EXPECT_EQ(temporariesIn(folder / "out"), expected);
  EXPECT_TRUE(folder.exists("out/s.B-residue.txt"));
}

} // namespace
} // namespace kavri::test
