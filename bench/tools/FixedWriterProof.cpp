// A proof run, outside CTest, that the Fixed writer's scaled shortcut writes what the standard
// conversion writes: random 64-bit and 32-bit values, N of each kind (10^9 by default) in
// Fixed 6.4 and Fixed 6.2, spread over the reports' ranges and over all bit patterns of the
// magnitudes the shortcut takes, on several threads; then every tie k + 1/2 at 10^-d of the
// reports' ranges and its neighbours. Prints the counts and any difference; exit status 1 on one.
//
// Usage: FixedWriterProof [N] [THREADS]; bench/prove-writer.sh builds it against a build's
// libraries and runs it.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "fixedcol/FixedFieldWriter.h"

namespace {

std::atomic<std::uint64_t> differences{0};
std::mutex printing;

template <typename Real> void compare(Real value, int decimals) {
  char fast[6];
  char rules[6];
  kavri::formatFixedInto(fast, value, 6, decimals);
  kavri::formatFixedByRulesInto(rules, value, 6, decimals);
  if (std::memcmp(fast, rules, 6) != 0 && differences.fetch_add(1) < 20) {
    std::lock_guard<std::mutex> lock(printing);
    std::printf("%d-bit %.17g in Fixed 6.%d: \"%.6s\" against \"%.6s\"\n",
                static_cast<int>(sizeof(Real) * 8), static_cast<double>(value), decimals, fast,
                rules);
  }
}

// One value of each kind: in turn a B-factor or RMSF-like value, and any bit pattern whose
// magnitude is below 2^32 (every exponent from the subnormals up).
void randomValues(std::uint64_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t bits = random();
    double value;
    float single;
    if (i % 2 == 0) {
      value = std::ldexp(static_cast<double>(bits >> 11), -53) * 1100.0 - 120.0;
      single = static_cast<float>(std::ldexp(static_cast<double>(bits >> 40), -24) * 13.5 - 1.5);
    } else {
      const std::uint64_t exponent = (bits >> 53) % (1023 + 32);
      value = std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFF) | exponent << 52);
      const std::uint32_t floatExponent = static_cast<std::uint32_t>((bits >> 23) % (127 + 32));
      single = std::bit_cast<float>((static_cast<std::uint32_t>(bits) & 0x807FFFFF) | floatExponent
                                                                                          << 23);
    }
    compare(value, i % 4 < 2 ? 4 : 2);
    compare(single, i % 4 < 2 ? 2 : 4);
  }
}

template <typename Real> void tiesAndNeighbours() {
  for (int decimals : {2, 4}) {
    const double scale = std::pow(10.0, decimals);
    for (std::int64_t k = -20000; k < 10000000; ++k) {
      const Real tie = static_cast<Real>((static_cast<double>(k) + 0.5) / scale);
      compare(tie, decimals);
      compare(std::nextafter(tie, std::numeric_limits<Real>::infinity()), decimals);
      compare(std::nextafter(tie, -std::numeric_limits<Real>::infinity()), decimals);
    }
    // The exact ties, odd multiples of 2^-(d+1).
    const double unit = std::ldexp(1.0, -(decimals + 1));
    for (std::int64_t j = -200001; j < 2000000; j += 2) {
      compare(static_cast<Real>(static_cast<double>(j) * unit), decimals);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t share = count / threads + (t < count % threads ? 1 : 0);
    workers.emplace_back(randomValues, share, 20261225 + t);
  }
  workers.emplace_back(tiesAndNeighbours<double>);
  workers.emplace_back(tiesAndNeighbours<float>);
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::printf("%llu random values of each kind in Fixed 6.4 and 6.2, and every tie and near-tie "
              "of the reports' ranges: %llu differences\n",
              static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(differences.load()));
  return differences.load() == 0 ? 0 : 1;
}
