// The description of one fixed-column line: fields end to end from column 1, each a Text,
// Integer, Fixed or Skip field with its width, decimals and repeat count, and the layouts that
// more than one component reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kavri {

enum class FieldKind { Text, Integer, Fixed, Skip };

/// One field of a layout; `repeat` copies of it stand one after the other.
struct Field {
  FieldKind kind;
  int width;
  int decimals = 0;
  int repeat = 1;
};

constexpr Field textField(int width) { return {FieldKind::Text, width, 0, 1}; }
constexpr Field integerField(int width) { return {FieldKind::Integer, width, 0, 1}; }
constexpr Field fixedField(int width, int decimals) {
  return {FieldKind::Fixed, width, decimals, 1};
}
constexpr Field skipField(int count) { return {FieldKind::Skip, count, 0, 1}; }
constexpr Field repeated(int times, Field field) {
  field.repeat = times;
  return field;
}

/// A layout is constant data: `constexpr Field valueLayout[] = {skipField(8), fixedField(6, 4)};`
using FieldLayout = std::span<const Field>;

/// The number of values a layout yields: one per occurrence of a field, none for Skip fields.
constexpr std::size_t valueCount(FieldLayout layout) {
  std::size_t count = 0;
  for (const Field& field : layout) {
    if (field.kind != FieldKind::Skip) {
      count += static_cast<std::size_t>(field.repeat);
    }
  }
  return count;
}

/// The columns a layout covers when no comma shortens a field.
constexpr std::size_t nominalWidth(FieldLayout layout) {
  std::size_t width = 0;
  for (const Field& field : layout) {
    width += static_cast<std::size_t>(field.width) * static_cast<std::size_t>(field.repeat);
  }
  return width;
}

/// The 0-based column where the field at `index` of the layout begins, when no comma shortens
/// a field before it.
constexpr std::size_t columnOf(FieldLayout layout, std::size_t index) {
  return nominalWidth(layout.first(index));
}

/// The first six columns of a structure line, which tell an atom line from any other.
inline constexpr Field recordNameLayout[] = {textField(6)};

// The atom line, in 1-based columns:
//    1- 6 Text 6     record name      31-54 3 x Fixed 8.3  x, y, z
//    7-11 Integer 5  serial           55-66 2 x Fixed 6.2  occupancy, B-factor
//   13-16 Text 4     atom name        73-76 Text 4     segment
//      17 Text 1     alternate loc.   77-78 Text 2     element
//   18-20 Text 3     residue name     79-80 Text 2     charge
//      22 Text 1     chain
//   23-26 Integer 4  residue number
//      27 Text 1     insertion code
inline constexpr Field atomLineLayout[] = {
    textField(6),
    integerField(5),
    skipField(1),
    textField(4),
    textField(1),
    textField(3),
    skipField(1),
    textField(1),
    integerField(4),
    textField(1),
    skipField(3),
    repeated(3, fixedField(8, 3)),
    repeated(2, fixedField(6, 2)),
    skipField(6),
    textField(4),
    textField(2),
    textField(2),
};
static_assert(valueCount(atomLineLayout) == 16);
static_assert(nominalWidth(atomLineLayout) == 80);

/// Where one value of a layout stands: its 0-based first column and its width.
struct ValueColumns {
  std::size_t column;
  std::size_t width;
};

/// The columns of the value at `index`, counted as `valueCount` counts them (Skip fields give
/// none), when no comma shortens a field before it.
constexpr ValueColumns columnsOfValue(FieldLayout layout, std::size_t index) {
  std::size_t column = 0;
  for (const Field& field : layout) {
    for (int copy = 0; copy < field.repeat; ++copy) {
      if (field.kind != FieldKind::Skip && index-- == 0) {
        return {column, static_cast<std::size_t>(field.width)};
      }
      column += static_cast<std::size_t>(field.width);
    }
  }
  return {column, 0};
}

/// The B-factor among the values of the atom line: the second Fixed 6.2, columns 61-66.
inline constexpr std::size_t atomLineBFactor = 12;
static_assert(columnsOfValue(atomLineLayout, atomLineBFactor).column == 60 &&
              columnsOfValue(atomLineLayout, atomLineBFactor).width == 6);

// The report lines, each followed by CR LF:
//   "    5  20.00"          B-residue.txt: residue number, mean B-factor
//   "   12  23.46 GLY  A"   B-residue.txt with residue name and chain of the run's last atom
//   "   12 0.0871"          rmsf-residue.txt: residue number, mean RMSF in nm
//   "    1   0.0872"        rmsf-atomic.txt: serial, RMSF in nm in columns 9-14, where the
//                           profile reader looks for its value
inline constexpr Field plainResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 2)};
inline constexpr Field namedResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 2),
                                               skipField(1),    textField(3), skipField(2),
                                               textField(1)};
inline constexpr Field rmsfResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 4)};
inline constexpr Field atomicRmsfLayout[] = {integerField(5), skipField(3), fixedField(6, 4)};
/// "   12 0.0871 GLY  A": the per-residue RMSF of a trajectory with residue name and chain.
inline constexpr Field namedRmsfResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 4),
                                                   skipField(1),    textField(3), skipField(2),
                                                   textField(1)};

/// The first column of a profile line, which tells its "@" and "#" header lines.
inline constexpr Field headerTestLayout[] = {textField(1)};
/// The value of a profile line: columns 1-8 (the profile's own atom number) skipped, the value
/// in columns 9-14, where the per-atom report puts it.
inline constexpr Field profileValueLayout[] = {skipField(8), fixedField(6, 4)};

} // namespace kavri
