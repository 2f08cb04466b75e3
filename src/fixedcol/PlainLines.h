// The plain reading of a whole line by its plan: every number field checked for the plain form of
// PlainNumbers.h and every number converted, once per processor level. The vector levels class
// each byte of the line (digit, blank, '-', '.', other) in one pass, check all fields at once with
// the plan's column masks, and convert all numbers together; the scalar level reads one field
// after the other. Every level gives the same bits and declines the same lines.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fixedcol/FieldPlan.h"
#include "fixedcol/PlainNumbers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KAVRI_PLAIN_VECTORS 1
#endif

namespace kavri {

/// The ways of reading a plain line, from the plainest processor up.
enum class PlainLevel { Scalar, Sse41, Avx2 };

/// The best level this processor (and its system, for the wide registers) runs.
inline PlainLevel bestPlainLevel() {
#if KAVRI_PLAIN_VECTORS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    return PlainLevel::Avx2;
  }
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")) {
    return PlainLevel::Sse41;
  }
#endif
  return PlainLevel::Scalar;
}

// Every level takes the plan's `lineBytes` bytes of a line (blanks beyond its end) and looks at
// no other. It returns true when every number field of the plan is in the plain form, with
// `numberBits[n]` the bits of number n (an Integer's value, a Fixed value's real), of which
// there is room for FieldPlan::maxNumbers; false otherwise, with `numberBits` of no meaning.

/// One field after the other, by the readings of PlainNumbers.h, which load 8 bytes from the
/// field's first column: from a copy with blanks behind it.
inline bool readPlainLineScalar(const char* bytes, const FieldPlan& plan,
                                std::uint32_t* numberBits) {
  char padded[FieldPlan::maxColumns + 8];
  std::memcpy(padded, bytes, plan.lineBytes);
  std::memset(padded + plan.lineBytes, ' ', 8);
  for (std::size_t i = 0; i < plan.valueCount; ++i) {
    const PlannedValue& value = plan.values[i];
    const char* at = padded + value.offset;
    if (value.kind == FieldKind::Integer) {
      std::int32_t integer;
      if (!readPlainInteger(at, value.width, integer)) {
        return false;
      }
      numberBits[value.number] = static_cast<std::uint32_t>(integer);
    } else if (value.kind == FieldKind::Fixed) {
      float real;
      if (!readPlainFixed(at, value.width, value.decimals, real)) {
        return false;
      }
      numberBits[value.number] = std::bit_cast<std::uint32_t>(real);
    }
  }
  return true;
}

#if KAVRI_PLAIN_VECTORS

// The vector levels gather each number field into 8 bytes, as the plan's shuffles and fills make
// them (".  -6504" for "  -6.504" in Fixed 8.3), and take 8 bytes as one number. Such 8 bytes
// are plain when they hold only digits, blanks and '-', and the point first where the plan has
// one; the digits stand in one run up to the last byte that takes in every decimal, and a '-'
// stands only just before the run. So
// "  -6.504" is plain in Fixed 8.3, and " - 6.504", "  6.5-04", "  -6.5 4", "   -6504" and
// "  -6,504" are not.

namespace plain_detail {

// The digits of a gathered vector as values, every other byte (blanks, '-', the point) as 0.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i digitsOf(__m128i bytes) {
  const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
}

// The 16 bytes at `window` shuffled.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i
shuffled(const char* window, const std::uint8_t* shuffle) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle)));
}

// Numbers n and n + 1 of the plan, 8 bytes each, the low half for n.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i
gatherPair(const char* bytes, const FieldPlan& plan, std::size_t n) {
  return _mm_or_si128(_mm_or_si128(shuffled(bytes + plan.windowOf[n], plan.shuffles[n]),
                                   shuffled(bytes + plan.windowOf[n + 1], plan.shuffles[n + 1])),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(plan.fills + 8 * n)));
}

// Leaves bits in the result for every pair of gathered numbers that is not plain.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i
notPlain(__m128i gathered, const FieldPlan& plan, std::size_t n) {
  const __m128i pointLanes =
      _mm_load_si128(reinterpret_cast<const __m128i*>(plan.pointLanes + 8 * n));
  const __m128i digits = digitsOf(gathered);
  const __m128i minus = _mm_cmpeq_epi8(gathered, _mm_set1_epi8('-'));
  const __m128i points = _mm_cmpeq_epi8(gathered, _mm_set1_epi8('.'));
  const __m128i allowed = _mm_or_si128(_mm_or_si128(digits, minus),
                                       _mm_or_si128(_mm_cmpeq_epi8(gathered, _mm_set1_epi8(' ')),
                                                    _mm_and_si128(points, pointLanes)));
  __m128i wrong = _mm_andnot_si128(allowed, _mm_set1_epi8(-1));
  wrong = _mm_or_si128(wrong, _mm_andnot_si128(points, pointLanes));
  const __m128i decimalLanes =
      _mm_load_si128(reinterpret_cast<const __m128i*>(plan.decimalLanes + 8 * n));
  wrong = _mm_or_si128(wrong, _mm_andnot_si128(digits, decimalLanes));
  // The digits as a run up to the last byte: the bytes that are not digits are a run from the
  // first byte, which adding one to them as a number turns into a single carry. No digit at
  // all makes the whole 8 bytes such a run.
  const __m128i others = _mm_andnot_si128(digits, _mm_set1_epi8(-1));
  wrong = _mm_or_si128(wrong, _mm_and_si128(others, _mm_add_epi64(others, _mm_set1_epi64x(1))));
  wrong = _mm_or_si128(wrong, _mm_cmpeq_epi64(digits, _mm_setzero_si128()));
  const __m128i justBelow = _mm_andnot_si128(digits, _mm_srli_epi64(digits, 8));
  return _mm_or_si128(wrong, _mm_andnot_si128(justBelow, minus));
}

// Each 8 digit values, most significant first, as two numbers of 4 digits.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i quadruples(__m128i gathered) {
  const __m128i values =
      _mm_and_si128(_mm_sub_epi8(gathered, _mm_set1_epi8('0')), digitsOf(gathered));
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi16(0x010A));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
}

// A '-' in each number's 8 bytes, as 1, or 0 without: the sum of the compared bytes.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i minusOf(__m128i gathered) {
  return _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(gathered, _mm_set1_epi8('-')), _mm_set1_epi8(1)),
                      _mm_setzero_si128());
}

// The bits of four numbers from their magnitudes, their signs (all ones for a '-'), and the
// plan's divisors and Fixed lanes. One exact division for all the reals: both operands are
// exact 32-bit reals, so the quotient is the exact value rounded once.
[[gnu::target("sse4.1,ssse3"), gnu::always_inline]] inline __m128i
numberBitsOf(__m128i magnitudes, __m128i negative, const FieldPlan& plan, std::size_t n) {
  const __m128i integers = _mm_sub_epi32(_mm_xor_si128(magnitudes, negative), negative);
  const __m128 reals = _mm_div_ps(_mm_cvtepi32_ps(magnitudes), _mm_loadu_ps(plan.divisors + n));
  const __m128i realBits =
      _mm_or_si128(_mm_castps_si128(reals), _mm_and_si128(negative, _mm_set1_epi32(INT32_MIN)));
  const __m128i fixed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plan.fixedLanes + n));
  return _mm_blendv_epi8(integers, realBits, fixed);
}

// Two loads of 16 bytes as the halves of one vector.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i halves(const void* low,
                                                                  const void* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
      _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// Numbers `low` and `high` of the plan, each in its half of a vector as gatherPair places it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
gatherTwo(const char* bytes, const FieldPlan& plan, std::size_t low, std::size_t high) {
  return _mm256_shuffle_epi8(halves(bytes + plan.windowOf[low], bytes + plan.windowOf[high]),
                             halves(plan.shuffles[low], plan.shuffles[high]));
}

// The same for 4 numbers at a time: n and n + 1 in the low half, n + 2 and n + 3 in the high.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
gatherFour(const char* bytes, const FieldPlan& plan, std::size_t n) {
  return _mm256_or_si256(
      _mm256_or_si256(gatherTwo(bytes, plan, n, n + 2), gatherTwo(bytes, plan, n + 1, n + 3)),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.fills + 8 * n)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideDigitsOf(__m256i bytes) {
  const __m256i values = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(values, _mm256_set1_epi8(9)), values);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
wideNotPlain(__m256i gathered, const FieldPlan& plan, std::size_t n) {
  const __m256i pointLanes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.pointLanes + 8 * n));
  const __m256i digits = wideDigitsOf(gathered);
  const __m256i minus = _mm256_cmpeq_epi8(gathered, _mm256_set1_epi8('-'));
  const __m256i points = _mm256_cmpeq_epi8(gathered, _mm256_set1_epi8('.'));
  const __m256i allowed =
      _mm256_or_si256(_mm256_or_si256(digits, minus),
                      _mm256_or_si256(_mm256_cmpeq_epi8(gathered, _mm256_set1_epi8(' ')),
                                      _mm256_and_si256(points, pointLanes)));
  __m256i wrong = _mm256_andnot_si256(allowed, _mm256_set1_epi8(-1));
  wrong = _mm256_or_si256(wrong, _mm256_andnot_si256(points, pointLanes));
  const __m256i decimalLanes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.decimalLanes + 8 * n));
  wrong = _mm256_or_si256(wrong, _mm256_andnot_si256(digits, decimalLanes));
  const __m256i others = _mm256_andnot_si256(digits, _mm256_set1_epi8(-1));
  wrong = _mm256_or_si256(
      wrong, _mm256_and_si256(others, _mm256_add_epi64(others, _mm256_set1_epi64x(1))));
  wrong = _mm256_or_si256(wrong, _mm256_cmpeq_epi64(digits, _mm256_setzero_si256()));
  const __m256i justBelow = _mm256_andnot_si256(digits, _mm256_srli_epi64(digits, 8));
  return _mm256_or_si256(wrong, _mm256_andnot_si256(justBelow, minus));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideQuadruples(__m256i gathered) {
  const __m256i values =
      _mm256_and_si256(_mm256_sub_epi8(gathered, _mm256_set1_epi8('0')), wideDigitsOf(gathered));
  return _mm256_madd_epi16(_mm256_maddubs_epi16(values, _mm256_set1_epi16(0x010A)),
                           _mm256_set1_epi32(0x00010064));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideMinusOf(__m256i gathered) {
  return _mm256_sad_epu8(
      _mm256_and_si256(_mm256_cmpeq_epi8(gathered, _mm256_set1_epi8('-')), _mm256_set1_epi8(1)),
      _mm256_setzero_si256());
}

} // namespace plain_detail

/// Two numbers a vector, four numbers at a time.
[[gnu::target("sse4.1,ssse3")]] inline bool
readPlainLineSse41(const char* bytes, const FieldPlan& plan, std::uint32_t* numberBits) {
  using namespace plain_detail;
  __m128i wrong = _mm_setzero_si128();
  for (std::size_t n = 0; n < plan.numberCount; n += 4) {
    const __m128i low = gatherPair(bytes, plan, n);
    const __m128i high = gatherPair(bytes, plan, n + 2);
    wrong = _mm_or_si128(wrong, _mm_or_si128(notPlain(low, plan, n), notPlain(high, plan, n + 2)));
    // Two numbers of 4 digits make one of 8: the high four times 10^4 plus the low four.
    const __m128i magnitudes = _mm_madd_epi16(_mm_packus_epi32(quadruples(low), quadruples(high)),
                                              _mm_set1_epi32(0x00012710));
    const __m128i negative =
        _mm_sub_epi32(_mm_setzero_si128(), _mm_packs_epi32(minusOf(low), minusOf(high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(numberBits + n),
                     numberBitsOf(magnitudes, negative, plan, n));
  }
  return _mm_testz_si128(wrong, wrong) != 0;
}

/// Four numbers a vector, eight numbers at a time.
[[gnu::target("avx2")]] inline bool readPlainLineAvx2(const char* bytes, const FieldPlan& plan,
                                                      std::uint32_t* numberBits) {
  using namespace plain_detail;
  // The packing works within each 128-bit half, which leaves the numbers in the order 0, 1, 4,
  // 5, 2, 3, 6, 7; one permutation puts them back.
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  __m256i wrong = _mm256_setzero_si256();
  for (std::size_t n = 0; n < plan.numberCount; n += 8) {
    const __m256i low = gatherFour(bytes, plan, n);
    const __m256i high = gatherFour(bytes, plan, n + 4);
    wrong = _mm256_or_si256(
        wrong, _mm256_or_si256(wideNotPlain(low, plan, n), wideNotPlain(high, plan, n + 4)));
    const __m256i magnitudes = _mm256_permutevar8x32_epi32(
        _mm256_madd_epi16(_mm256_packus_epi32(wideQuadruples(low), wideQuadruples(high)),
                          _mm256_set1_epi32(0x00012710)),
        order);
    const __m256i negative =
        _mm256_sub_epi32(_mm256_setzero_si256(),
                         _mm256_permutevar8x32_epi32(
                             _mm256_packs_epi32(wideMinusOf(low), wideMinusOf(high)), order));
    const __m256i integers = _mm256_sub_epi32(_mm256_xor_si256(magnitudes, negative), negative);
    const __m256 reals =
        _mm256_div_ps(_mm256_cvtepi32_ps(magnitudes), _mm256_loadu_ps(plan.divisors + n));
    const __m256i realBits = _mm256_or_si256(
        _mm256_castps_si256(reals), _mm256_and_si256(negative, _mm256_set1_epi32(INT32_MIN)));
    const __m256i fixed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plan.fixedLanes + n));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(numberBits + n),
                        _mm256_blendv_epi8(integers, realBits, fixed));
  }
  return _mm256_testz_si256(wrong, wrong) != 0;
}

#endif

/// The plain reading at `level`, which the processor must run.
inline bool readPlainLine(PlainLevel level, const char* bytes, const FieldPlan& plan,
                          std::uint32_t* numberBits) {
  switch (level) {
#if KAVRI_PLAIN_VECTORS
  case PlainLevel::Avx2:
    return readPlainLineAvx2(bytes, plan, numberBits);
  case PlainLevel::Sse41:
    return readPlainLineSse41(bytes, plan, numberBits);
#endif
  default:
    return readPlainLineScalar(bytes, plan, numberBits);
  }
}

} // namespace kavri
