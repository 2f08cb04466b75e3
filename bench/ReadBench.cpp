// The speed of fixed-column reading: whole atom lines read and converted from a file through the
// reader, the structure reader's whole two-pass load, the line stream alone, the conversion of
// atom lines already in memory (by the plan at every processor level, and by the rules alone),
// and the Fixed field alone by its plain reading and by the full rules.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/PlainLines.h"
#include "fixedcol/PlainNumbers.h"
#include "inputs/AtomTable.h"
#include "inputs/StructureReader.h"
#include "run/FileStreams.h"

namespace kavri {
namespace {

constexpr int atomLineCount = 1'000'000;

// One realistic atom line of 80 columns; the values vary the way a protein's do.
std::string atomLine(std::mt19937& random, int serial) {
  static const char* const atomNames[] = {" N  ", " CA ", " C  ", " O  ", " CB ", " CG1", " OD1"};
  static const char* const residueNames[] = {"GLY", "ALA", "SER", "LEU", "ASP", "LYS", "HOH"};
  static const char* const elements[] = {" N", " C", " C", " O", " C", " C", " O"};
  std::uniform_real_distribution<float> coordinate(-99.0f, 99.0f);
  std::uniform_real_distribution<float> bFactor(2.0f, 80.0f);
  std::uniform_int_distribution<int> kind(0, 6);
  int k = kind(random);
  char line[96];
  std::snprintf(line, sizeof line,
                "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s%2s",
                k == 6 ? "HETATM" : "ATOM", serial % 100000, atomNames[k], ' ', residueNames[k],
                'A', serial / 8 % 10000, ' ', coordinate(random), coordinate(random),
                coordinate(random), 1.0, bFactor(random), "", elements[k], "");
  return line;
}

// A temporary file of atom lines, open as the structure stream for the life of the benchmark.
class AtomFile {
public:
  AtomFile() {
    path_ = std::filesystem::temp_directory_path() /
            ("kavri-read-bench-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".pdb");
    std::ofstream out(path_, std::ios::binary);
    std::mt19937 random(20240601);
    for (int serial = 1; serial <= atomLineCount; ++serial) {
      out << atomLine(random, serial) << "\n";
    }
    out.close();
    openExisting(streams::structure, path_.string());
  }
  ~AtomFile() {
    closeStream(streams::structure);
    std::filesystem::remove(path_);
  }

private:
  std::filesystem::path path_;
};

// Reads the file of atom lines over and over with `layout`, starting again at its end, and
// reports seconds per line ("45.2n" is 45.2 ns).
template <typename Target>
void readAtomFile(benchmark::State& state, const FieldPlan& plan, Destinations into,
                  Target& target) {
  AtomFile file;
  FixedFieldReader reader(streams::structure);
  std::int64_t lines = 0;
  for (auto _ : state) {
    ReadOutcome outcome = reader.readFields(plan, into, Guard::Guarded);
    if (outcome == ReadOutcome::EndOfFile) {
      reader.rewind();
      outcome = reader.readFields(plan, into, Guard::Guarded);
    }
    if (outcome != ReadOutcome::Ok) {
      state.SkipWithError("a line did not read");
      break;
    }
    benchmark::DoNotOptimize(target);
    ++lines;
  }
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadAtomLines(benchmark::State& state) {
  AtomRecord record = clearedAtomRecord();
  auto into = destinationsOf(record);
  readAtomFile(state, atomLinePlan, into, record);
}
BENCHMARK(BM_ReadAtomLines)->Iterations(3 * atomLineCount);

// The same file read for the record name alone: what the line stream itself costs, the system's
// copy of the file into the buffer included, beneath any conversion of the atom line.
void BM_ReadRecordNames(benchmark::State& state) {
  char recordName[6];
  Destination into[] = {recordName};
  readAtomFile(state, recordNamePlan, into, recordName);
}
BENCHMARK(BM_ReadRecordNames)->Iterations(3 * atomLineCount);

// The structure reader's load of the whole file: the counting pass, the rewind and the filling
// pass, per atom line.
void BM_LoadStructure(benchmark::State& state) {
  AtomFile file;
  std::int64_t lines = 0;
  for (auto _ : state) {
    if (rewindStream(streams::structure) != 0) {
      state.SkipWithError("the file does not rewind");
      break;
    }
    AtomTable table;
    loadStructure(streams::structure, table);
    benchmark::DoNotOptimize(table.at(1));
    lines += static_cast<std::int64_t>(table.size());
  }
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadStructure)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same 4,096 realistic atom lines for every in-memory conversion benchmark.
std::vector<std::string> sampleAtomLines() {
  std::mt19937 random(7);
  std::vector<std::string> lines;
  for (int serial = 1; serial <= 4096; ++serial) {
    lines.push_back(atomLine(random, serial));
  }
  return lines;
}

// The conversion that follows the line stream in every read of an atom line.
void BM_ConvertAtomLine(benchmark::State& state) {
  const std::vector<std::string> lines = sampleAtomLines();
  AtomRecord record = clearedAtomRecord();
  auto into = destinationsOf(record);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convertFields(lines[next], atomLinePlan, into));
    benchmark::DoNotOptimize(record);
    next = (next + 1) % lines.size();
  }
}
BENCHMARK(BM_ConvertAtomLine);

// The same lines by the full rules alone, field by field.
void BM_ConvertAtomLineByRules(benchmark::State& state) {
  const std::vector<std::string> lines = sampleAtomLines();
  AtomRecord record = clearedAtomRecord();
  auto into = destinationsOf(record);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convertFieldsByRules(lines[next], atomLineLayout, into));
    benchmark::DoNotOptimize(record);
    next = (next + 1) % lines.size();
  }
}
BENCHMARK(BM_ConvertAtomLineByRules);

// The plain reading of a whole atom line's numbers at each processor level this machine runs
// (0 scalar, 1 SSE4.1, 2 AVX2), without the stores into a record.
void BM_ReadPlainAtomLine(benchmark::State& state) {
  const auto level = static_cast<PlainLevel>(state.range(0));
  if (static_cast<int>(level) > static_cast<int>(bestPlainLevel())) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  const std::vector<std::string> lines = sampleAtomLines();
  std::uint32_t bits[FieldPlan::maxNumbers];
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readPlainLine(level, lines[next].data(), atomLinePlan, bits));
    benchmark::DoNotOptimize(bits);
    next = (next + 1) % lines.size();
  }
}
BENCHMARK(BM_ReadPlainAtomLine)->Arg(0)->Arg(1)->Arg(2);

// The plain reading of the coordinates' and B-factors' usual texts, 8 bytes readable each.
void BM_ReadPlainFixed(benchmark::State& state) {
  static const char texts[][9] = {"  11.104", "   6.134", "  -6.504", " -87.250", "  99.999"};
  std::size_t next = 0;
  float value = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readPlainFixed(texts[next], 8, 3, value));
    benchmark::DoNotOptimize(value);
    next = next + 1 == std::size(texts) ? 0 : next + 1;
  }
}
BENCHMARK(BM_ReadPlainFixed);

// The full rules, for the same texts and some of the other forms.
void BM_ConvertFixed(benchmark::State& state) {
  static const char* const texts[] = {"  11.104", "   6.134", "  -6.504", " -87.250", "  1.00",
                                      " 23.46",   "   150",   "1.5E+2",   "  1234"};
  std::size_t next = 0;
  float value = 0.0f;
  for (auto _ : state) {
    const char* text = texts[next];
    benchmark::DoNotOptimize(convertFixed(text, 3, value));
    benchmark::DoNotOptimize(value);
    next = next + 1 == std::size(texts) ? 0 : next + 1;
  }
}
BENCHMARK(BM_ConvertFixed);

// Texts that leave the exact fast path: many digits, large exponents, subnormals.
void BM_ConvertFixedGeneralPath(benchmark::State& state) {
  static const char* const texts[] = {"123456789.123", "1.5E30", "3.4028235E38", "1.4E-45",
                                      "0.1000000000000000055511151231257827"};
  std::size_t next = 0;
  float value = 0.0f;
  for (auto _ : state) {
    const char* text = texts[next];
    benchmark::DoNotOptimize(convertFixed(text, 3, value));
    benchmark::DoNotOptimize(value);
    next = next + 1 == std::size(texts) ? 0 : next + 1;
  }
}
BENCHMARK(BM_ConvertFixedGeneralPath);

} // namespace
} // namespace kavri
