// Throughput of the structure load, the profile merge and the three reports on a synthetic
// structure of 100,000 atoms, through the real file streams in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "inputs/AtomTable.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/ResidueAverages.h"
#include "run/FileStreams.h"

namespace {

constexpr int atomCount = 100000;

// A folder with "s.pdb" (atom lines of 80 columns between a few other records, ten atoms per
// residue) and "p.xvg" (an .xvg header and one value line per atom), made once.
class Files {
public:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    folder_ = pattern;
    std::ofstream structure(folder_ / "s.pdb", std::ios::binary);
    std::ofstream profile(folder_ / "p.xvg", std::ios::binary);
    structure << "HEADER    SYNTHETIC\nMODEL        1\n";
    profile << "# synthetic\n@    title \"RMS fluctuation\"\n@TYPE xy\n";
    char line[128];
    for (int i = 0; i < atomCount; ++i) {
      std::snprintf(line, sizeof line,
                    "ATOM  %5d  CA  GLY %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f          C  \n",
                    i % 100000, 'A' + (i / 10000) % 26, (i / 10) % 10000, 0.001 * i, -1.5, 22.25,
                    1.0, 5.0 + (i % 9000) * 0.01);
      structure << line;
      std::snprintf(line, sizeof line, "%5d   %6.4f\n", i % 100000, 0.05 + (i % 900) * 0.0001);
      profile << line;
    }
    structure << "ENDMDL\nEND\n";
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const char* name) const { return (folder_ / name).string(); }

private:
  std::filesystem::path folder_;
};

const Files& files() {
  static const Files instance;
  return instance;
}

void load(kavri::AtomTable& table) {
  kavri::openExisting(kavri::streams::structure, files().path("s.pdb"));
  kavri::loadStructure(kavri::streams::structure, table);
  kavri::closeStream(kavri::streams::structure);
}

void loadStructure(benchmark::State& state) {
  for (auto _ : state) {
    kavri::AtomTable table;
    load(table);
    benchmark::DoNotOptimize(table.at(table.size()).bFactor);
  }
  state.SetItemsProcessed(state.iterations() * atomCount);
}
BENCHMARK(loadStructure)->Unit(benchmark::kMillisecond);

void mergeProfile(benchmark::State& state) {
  kavri::AtomTable table;
  load(table);
  for (auto _ : state) {
    kavri::openExisting(kavri::streams::profile, files().path("p.xvg"));
    kavri::mergeProfile(kavri::streams::profile, table);
    kavri::closeStream(kavri::streams::profile);
    benchmark::DoNotOptimize(table.at(table.size()).rmsf);
  }
  state.SetItemsProcessed(state.iterations() * atomCount);
}
BENCHMARK(mergeProfile)->Unit(benchmark::kMillisecond);

// Every report line is one write to the system, so these measure that as much as the pass.
void residueAverages(benchmark::State& state) {
  kavri::AtomTable table;
  load(table);
  for (auto _ : state) {
    kavri::createOrReplace(kavri::streams::bResidue, files().path("B-residue.txt"));
    kavri::writeResidueAverages(table, kavri::AveragedValue::BFactor, kavri::streams::bResidue,
                                'Y');
    kavri::closeStream(kavri::streams::bResidue);
  }
  state.SetItemsProcessed(state.iterations() * atomCount);
}
BENCHMARK(residueAverages)->Unit(benchmark::kMillisecond);

void atomicRmsf(benchmark::State& state) {
  kavri::AtomTable table;
  load(table);
  for (auto _ : state) {
    kavri::createOrReplace(kavri::streams::rmsfAtomic, files().path("rmsf-atomic.txt"));
    kavri::writeAtomicRmsf(table, kavri::streams::rmsfAtomic);
    kavri::closeStream(kavri::streams::rmsfAtomic);
  }
  state.SetItemsProcessed(state.iterations() * atomCount);
}
BENCHMARK(atomicRmsf)->Unit(benchmark::kMillisecond);

void rmsfFromBFactor(benchmark::State& state) {
  float b = 0.0f;
  for (auto _ : state) {
    b += 0.25f;
    benchmark::DoNotOptimize(kavri::rmsfFromBFactor(b));
  }
}
BENCHMARK(rmsfFromBFactor);

} // namespace
