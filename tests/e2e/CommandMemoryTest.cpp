// The report commands when memory is refused, end to end: the built kavri with a preloaded shim
// (support/StartShim.cpp) that refuses one allocation of operator new, each in turn, or every
// allocation above a size. A structure that does not fit fails alone in a batch, naming its
// file, and the other reports stay; anything else refused ends the command with one line and
// status 1, never with the dialogue's report, never hanging, and never leaving a temporary
// file. POSIX only: the shim is preloaded with LD_PRELOAD.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/CommandRun.h"
#include "support/GzipText.h"
#include "support/TestRun.h"

namespace kavri::test {
namespace {

std::string structure(int residues, double bFactor) {
  std::string text;
  for (int residue = 1; residue <= residues; ++residue) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  GLY A%4d      11.104   6.134  -6.504  1.00%6.2f           C\n",
                  residue, residue, bFactor + residue);
    text += line;
  }
  return text + "END\n";
}

// The sanitizers' runtimes insist on coming first among the libraries; the shim comes before.
RunResult runWithShim(const TempFolder& folder, std::vector<std::string> words,
                      std::string variable) {
  RunOptions options;
  options.arguments = std::move(words);
  options.environment = {"LD_PRELOAD=" KAVRI_START_SHIM, std::move(variable),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
  return runKavri(folder, options);
}

// The hidden temporary files of kavri in a folder.
std::vector<std::string> temporariesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".kavri-")) {
        names.push_back(name);
      }
    }
  }
  return names;
}

// One structure of a batch that is a gzip bomb (a few KiB that unpack to 64 MiB) fails alone
// once memory for it is refused: one line naming it, status 1, every other report in place.
TEST(CommandMemory, AStructureTooLargeFailsAloneInABatch) {
  TempFolder folder;
  std::vector<std::string> words = {"b-residue", "-d", "out", "-j", "1"};
  std::vector<std::string> others;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(100 + i) + ".pdb";
    folder.write(name, structure(3, i));
    others.push_back(name);
    words.push_back(name);
    if (i == 20) {
      folder.write("bomb.pdb.gz", gzipped(std::string(64 << 20, ' ')));
      words.push_back("bomb.pdb.gz");
    }
  }
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    std::filesystem::remove_all(folder / "out");
    words[4] = jobs;
    RunResult run =
        runWithShim(folder, words, "KAVRI_SHIM_REFUSE_NEW_OF=" + std::to_string(8 << 20));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kavri b-residue: 'bomb.pdb.gz': not enough memory to make its report\n");
    std::size_t kept = 0;
    for (const std::string& name : others) {
      const std::string report = "out/" + name.substr(0, name.size() - 4) + ".B-residue.txt";
      kept += folder.exists(report) ? 1 : 0;
    }
    EXPECT_EQ(kept, others.size());
    EXPECT_FALSE(folder.exists("out/bomb.B-residue.txt"));
    EXPECT_EQ(temporariesIn(folder / "out"), std::vector<std::string>{});
  }
}

struct SweepCase {
  const char* test;
  const char* name;
  std::vector<std::string> words;
};
const SweepCase sweepCases[] = {
    {"Single", "b-residue", {"b-residue", "--names", "-o", "out", "a.pdb"}},
    {"BatchOneThread",
     "rmsf-atomic",
     {"rmsf-atomic", "-d", "d", "-j", "1", "a.pdb", "b.pdb", "c.pdb"}},
    {"BatchTwoThreads",
     "b-residue",
     {"b-residue", "-d", "d", "-j", "2", "a.pdb", "b.pdb", "c.pdb"}},
    {"Paint", "paint", {"paint", "a.pdb", "r.txt", "-o", "out"}},
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.test; }

class CommandMemorySweep : public testing::TestWithParam<SweepCase> {};

// Each allocation of a run refused in turn, from the first on: a batch's job fails alone
// naming its structure, anything else ends the command with "not enough memory"; the status is
// 1, standard error one line, OUTPUT the old file or the whole new one, no temporary file left.
// One test for each command line, so that the slow runs of a sanitized build go side by side.
TEST_P(CommandMemorySweep, EveryRefusedAllocationEndsTheCommandSoundly) {
  const std::vector<std::string> structures = {"a.pdb", "b.pdb", "c.pdb"};
  {
    const SweepCase& c = GetParam();
    TempFolder folder;
    for (std::size_t i = 0; i < structures.size(); ++i) {
      folder.write(structures[i], structure(4, 10.0 * static_cast<double>(i)));
    }
    folder.write("r.txt", "    1  11.00\r\n    2  12.00\r\n    3  13.00\r\n    4  14.00\r\n");
    folder.write("out", "old\n");
    const RunResult clean = runCommand(folder, c.words);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const bool batch = c.words[1] == "-d";
    std::vector<std::string> reports;
    for (const std::string& s : structures) {
      const std::string report =
          "d/" + s.substr(0, s.size() - 4) + "." +
          (c.name == std::string("b-residue") ? "B-residue" : "rmsf-atomic") + ".txt";
      reports.push_back(batch ? folder.read(report) : std::string());
    }
    const std::string cleanOut = folder.read("out");
    std::size_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(testing::Message()
                   << c.name << " " << c.words[1] << ", allocation " << n << " refused");
      ASSERT_LT(n, 20000u) << "the runs never end without a refusal";
      std::filesystem::remove_all(folder / "d");
      folder.write("out", "old\n");
      const RunResult run =
          runWithShim(folder, c.words, "KAVRI_SHIM_REFUSE_NEW=" + std::to_string(n));
      if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder.read("out"), cleanOut);
        break; // past the last allocation of the run: nothing was refused
      }
      EXPECT_EQ(run.status, 1) << run.err;
      const std::string prefix = "kavri " + std::string(c.name) + ": ";
      std::string failed; // the structure named, if any
      if (run.err != prefix + "not enough memory\n") {
        for (const std::string& s : structures) {
          if (run.err == prefix + "'" + s + "': not enough memory to make its report\n") {
            failed = s;
          }
        }
        EXPECT_NE(failed, "") << run.err;
      }
      const std::string out = folder.read("out");
      EXPECT_TRUE(out == "old\n" || out == cleanOut) << out;
      if (batch) {
        for (std::size_t i = 0; i < structures.size(); ++i) {
          const std::string report =
              "d/" + structures[i].substr(0, structures[i].size() - 4) + "." +
              (c.name == std::string("b-residue") ? "B-residue" : "rmsf-atomic") + ".txt";
          if (!failed.empty()) {
            // The job failed alone: the others made their reports.
            EXPECT_EQ(folder.exists(report), structures[i] != failed) << report;
          }
          if (folder.exists(report)) {
            EXPECT_EQ(folder.read(report), reports[i]) << report;
          }
        }
      }
      EXPECT_EQ(temporariesIn(folder.path()), std::vector<std::string>{});
      EXPECT_EQ(temporariesIn(folder / "d"), std::vector<std::string>{});
      if (testing::Test::HasFailure()) {
        return; // one run shows the fault; the rest would repeat it
      }
    }
    std::printf("[ SWEEP    ] %s %s: %zu runs with allocation N refused\n", c.name,
                c.words[1].c_str(), n - 1);
  }
}

std::string sweepName(const testing::TestParamInfo<SweepCase>& sweep) { return sweep.param.test; }

INSTANTIATE_TEST_SUITE_P(Commands, CommandMemorySweep, testing::ValuesIn(sweepCases), sweepName);

} // namespace
} // namespace kavri::test
#endif
