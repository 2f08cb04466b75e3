// The cost of one Fixed field as the reports write it: Fixed 6.4 (RMSF values) and Fixed 6.2
// (mean B-factors), from 64-bit and 32-bit values, and the same by the standard conversion
// alone. One iteration formats one field, so the time column is the time per field.
#include "fixedcol/FixedFieldWriter.h"

#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr std::size_t sampleSize = 4096; // a power of two, cycled through with a mask

// Realistic values with a seeded spread: RMSF values of 0 to 4 with a few above the field's
// range, and B-factors of 2 to 150 with a few ties and negatives.
template <typename Real> std::vector<Real> sampleValues(int decimals) {
  std::mt19937_64 random(7);
  std::vector<Real> values(sampleSize);
  if (decimals == 4) {
    std::gamma_distribution<double> rmsf(2.0, 0.5);
    for (Real& v : values) {
      v = static_cast<Real>(rmsf(random));
    }
  } else {
    std::uniform_real_distribution<double> bFactor(2.0, 150.0);
    for (Real& v : values) {
      v = static_cast<Real>(bFactor(random));
    }
    values[0] = static_cast<Real>(10.125);
    values[1] = static_cast<Real>(-0.004);
  }
  return values;
}

template <typename Real> void formatFixedFieldByRules(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  const std::vector<Real> values = sampleValues<Real>(decimals);
  char field[8];
  std::size_t i = 0;
  for (auto _ : state) {
    char* end = kavri::formatFixedByRulesInto(field, values[i & (sampleSize - 1)], 6, decimals);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Real> void formatFixedField(benchmark::State& state) {
  const int decimals = static_cast<int>(state.range(0));
  const std::vector<Real> values = sampleValues<Real>(decimals);
  char field[8];
  std::size_t i = 0;
  for (auto _ : state) {
    char* end = kavri::formatFixedInto(field, values[i & (sampleSize - 1)], 6, decimals);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(formatFixedField<double>)->Name("FormatFixed6.d/64-bit")->Arg(4)->Arg(2);
BENCHMARK(formatFixedField<float>)->Name("FormatFixed6.d/32-bit")->Arg(4)->Arg(2);
BENCHMARK(formatFixedFieldByRules<double>)->Name("FormatFixedByRules6.d/64-bit")->Arg(4)->Arg(2);
BENCHMARK(formatFixedFieldByRules<float>)->Name("FormatFixedByRules6.d/32-bit")->Arg(4)->Arg(2);
