// The per-atom report of mode 3: RMSF = sqrt(3 B / (8 pi^2)) / 10, in nm for B in square
// angstroms, computed step by step in 32-bit arithmetic and written from the 32-bit result.
#include "reports/AtomicRmsf.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldWriter.h"
#include "reports/TsvRows.h"

// Every float operation below must round to 32 bits at once: no wider intermediate (x87) and no
// fused or reordered steps (the build uses neither -ffast-math nor FMA contraction, and these
// steps offer no multiply-add to fuse).
static_assert(FLT_EVAL_METHOD == 0, "32-bit operations must be evaluated in 32 bits");
#if defined(__FAST_MATH__)
#error "mode 3 must not be built with -ffast-math: it reorders and approximates the steps"
#endif

namespace kavri {
namespace {

// pi^2 as the decimal 9.869603, on purpose: its nearest float is 9.8696032f, one step below
// the float nearest to pi^2 (9.8696041f). The difference shows in the report: B = 30.67 gives
// 0.10795001 (written 0.1080) with this constant and 0.10794999 (0.1079) with the other.
constexpr float piSquared = 9.869603f;

} // namespace

// B = 20.00: 20 * 0.375 = 7.5; 7.5 / 9.869603 = 0.75990897; sqrt = 0.87172759; / 10 =
// 0.087172762, written 0.0872. A negative B-factor gives the square root of a negative number,
// NaN, which the report writes as "   NaN".
float rmsfFromBFactor(float bFactor) {
  float scaled = bFactor * 0.375f;
  float ratio = scaled / piSquared;
  float root = std::sqrt(ratio);
  return root / 10.0f;
}

void writeAtomicRmsf(const AtomTable& table, StreamNumber stream) {
  FixedFieldWriter writer(stream);
  writeAtomicRmsf(table, writer);
}

namespace {

// The layout's fields, Integer 5, Skip 3 and Fixed 6.4, then CR LF: "    1   0.0872\r\n", formed
// field by field as the writer forms the layout's line, without its walk over the layout.
constexpr std::size_t atomicRmsfLineLength = 16;

void formAtomicRmsfLine(char (&line)[atomicRmsfLineLength], std::int32_t serial, float bFactor) {
  static_assert(nominalWidth(atomicRmsfLayout) == 14 && atomicRmsfLayout[0].width == 5 &&
                atomicRmsfLayout[1].kind == FieldKind::Skip && atomicRmsfLayout[2].width == 6 &&
                atomicRmsfLayout[2].decimals == 4);
  char* end = formatIntegerInto(line, serial, 5);
  std::memset(end, ' ', 3);
  end = formatFixedInto(end + 3, rmsfFromBFactor(bFactor), 6, 4);
  end[0] = '\r';
  end[1] = '\n';
}

} // namespace

void writeAtomicRmsfLine(FixedFieldWriter& writer, std::int32_t serial, float bFactor) {
  char line[atomicRmsfLineLength];
  formAtomicRmsfLine(line, serial, bFactor);
  writer.writeLine(line, sizeof line);
}

void appendAtomicRmsfLine(std::string& text, std::int32_t serial, float bFactor) {
  char line[atomicRmsfLineLength];
  formAtomicRmsfLine(line, serial, bFactor);
  text.append(line, sizeof line);
}

void writeAtomicRmsf(const AtomTable& table, FixedFieldWriter& writer) {
  for (const AtomRecord& atom : table.records()) {
    writeAtomicRmsfLine(writer, atom.serial, atom.bFactor);
  }
}

void appendAtomicRmsfTsvHeader(std::string& text) {
  text += "serial\tresidue_name\tchain\tresidue\tinsertion_code\tatom_name\tmodel\trmsf_nm\n";
}

// "1\tGLY\tA\t12\t\tCA\t1\t0.0872".
void appendAtomicRmsfTsvRow(std::string& text, std::int32_t serial, const AtomTsvPlace& place,
                            float bFactor) {
  appendTsvInteger(text, serial);
  appendTsvText(text, place.residueName);
  appendTsvText(text, place.chain);
  appendTsvInteger(text, place.residueNumber);
  appendTsvText(text, std::string_view(&place.insertionCode, 1));
  appendTsvText(text, place.atomName);
  appendTsvInteger(text, place.model);
  appendTsvFixed(text, rmsfFromBFactor(bFactor), 4);
  text.back() = '\n';
}

void writeAtomicRmsfTsv(const AtomTable& table, std::string& text) {
  appendAtomicRmsfTsvHeader(text);
  for (const AtomRecord& atom : table.records()) {
    const AtomTsvPlace place{std::string_view(atom.residueName, 3),
                             std::string_view(&atom.chain, 1),
                             atom.residueNumber,
                             atom.insertionCode,
                             std::string_view(atom.atomName, 4),
                             1};
    appendAtomicRmsfTsvRow(text, atom.serial, place, atom.bFactor);
  }
}

} // namespace kavri
