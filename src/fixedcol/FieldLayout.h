// The description of one fixed-column line: fields end to end from column 1, each a Text,
// Integer, Fixed or Skip field with its width, decimals and repeat count.
#pragma once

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

} // namespace kavri
