// A plain model of how an input file is read: the lines a file splits into and the values the
// fields of a layout give, written straight from the reading rules, one byte at a time and with
// no attempt at speed, so that the fuzz targets can hold the reader to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fixedcol/FieldLayout.h"

namespace kavri::fuzz {

/// One line of a file, without its line end. A line of Ctrl+Z alone stands for the end of the
/// data: `endsData`.
struct ModelLine {
  std::string text;
  bool endsData = false;
};

/// The lines of a file: its text (after a byte order mark, UTF-16 narrowed) cut at LF, one CR
/// dropped from the end of each, a last line without LF kept.
std::vector<ModelLine> modelLines(std::string_view file);

/// One value of a layout: a text, an integer or a real, by the kind of its field.
struct ModelValue {
  FieldKind kind = FieldKind::Text;
  std::string text;
  std::int32_t integer = 0;
  float real = 0.0f;
};

/// Values of the kinds the layout yields, each holding `fill` (texts of their width of that byte,
/// integers and reals of its code).
std::vector<ModelValue> modelValuesOf(FieldLayout layout, char fill);

/// Walks the line along the layout into `values` (from `modelValuesOf`): true for Ok, false
/// for a conversion error, after which the failing value holds its failure value and the later
/// ones are untouched.
bool modelFields(std::string_view line, FieldLayout layout, std::vector<ModelValue>& values);

/// The Integer and Fixed conversions of one field's text: false on a conversion error, with the
/// failure value stored.
bool modelInteger(std::string_view text, std::int32_t& value);
bool modelFixed(std::string_view text, int decimals, float& value);

/// True when two reals are the same bits, or both not a number.
bool sameReal(float a, float b);

} // namespace kavri::fuzz
