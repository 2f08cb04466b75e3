// The report command against its floor: `kavri rmsf-atomic -o` on a file of a million atom
// lines, in process, against reading that file once through the reader (one pass of atom
// lines) and writing a report of its size in one write. The whole-process comparison with the
// dialogue's mode 3 is made from outside, on the inputs of make_command_inputs.py.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ReportCommands.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "platform/Platform.h"

namespace kavri {
namespace {

constexpr int atomLineCount = 1'000'000;

// A million atom lines of 80 columns, eight atoms a residue, in a temporary folder.
class BenchFolder {
public:
  BenchFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("kavri-commands-bench-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(path_);
    std::ofstream out(structure(), std::ios::binary);
    char line[96];
    for (int serial = 1; serial <= atomLineCount; ++serial) {
      std::snprintf(line, sizeof line,
                    "ATOM  %5d  CA  GLY A%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          %2s  \n",
                    serial % 100000, serial / 8 % 10000, 11.104, 6.134, -6.504, 1.0,
                    2.0 + serial % 7800 / 100.0, " C");
      out << line;
    }
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }

  std::string structure() const { return (path_ / "atoms.pdb").string(); }
  std::string output() const { return (path_ / "out.txt").string(); }

private:
  std::filesystem::path path_;
};

void BM_RmsfAtomicCommand(benchmark::State& state) {
  BenchFolder folder;
  const std::string structure = folder.structure();
  const std::string output = folder.output();
  const std::vector<std::string_view> words = {"-o", output, structure};
  for (auto _ : state) {
    if (runRmsfAtomic(words) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
}
BENCHMARK(BM_RmsfAtomicCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the file's bytes read, every atom line read once into one record, and 16 bytes an
// atom written to the output in one write.
void BM_ReadOnceWriteOnce(benchmark::State& state) {
  BenchFolder folder;
  const std::string report(static_cast<std::size_t>(atomLineCount) * 16, ' ');
  for (auto _ : state) {
    std::ifstream in(folder.structure(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FixedFieldReader reader(bytes);
    AtomRecord record = clearedAtomRecord();
    const auto into = destinationsOf(record);
    while (reader.readFields(atomLinePlan, into, Guard::Guarded) == ReadOutcome::Ok) {
      benchmark::DoNotOptimize(record);
    }
    platform::OpenResult out = platform::openFile(
        folder.output(), platform::OpenHow::TruncateWriteOnly, platform::Access::ReadWrite);
    (void)platform::writeAll(out.handle, report.data(), report.size());
    (void)platform::closeFile(out.handle);
  }
}
BENCHMARK(BM_ReadOnceWriteOnce)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kavri
