// A layout compiled once into flat data for the plain reading of whole lines: where each value
// stands, and per column which bytes a line in the plain form may hold there. One compiler for
// any layout; as a constant expression, the tool's own layouts get their plans at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixedcol/FieldLayout.h"

namespace kavri {

/// Where one value of the layout stands: its kind, first column (0-based), width and decimals.
/// `number` counts the Integer and Fixed values before it.
struct PlannedValue {
  FieldKind kind;
  std::uint8_t offset;
  std::uint8_t width;
  std::uint8_t decimals;
  std::uint8_t number;
};

/// The plan of one layout. With `plain` false (a layout wider than `maxColumns`, with more
/// values or numbers than the plan holds, or with a number field the plain form cannot fill)
/// every line is read by the full rules of `layout`.
struct FieldPlan {
  static constexpr std::size_t maxColumns = 128;
  static constexpr std::size_t maxValues = 32;
  static constexpr std::size_t maxNumbers = 16;

  FieldLayout layout;
  bool plain = false;
  std::uint8_t columns = 0;     // the columns the layout covers
  std::uint8_t lineBytes = 0;   // the bytes a plain reading looks at: the columns, at least 16
  std::uint8_t valueCount = 0;  // values in `values`, in layout order
  std::uint8_t numberCount = 0; // Integer and Fixed values among them
  PlannedValue values[maxValues] = {};
  std::uint8_t numbers[maxNumbers] = {}; // the indices in `values` of the numbers, in order

  // The Text values by the way they are copied: those of 1 column, of 2 or 3, of 4 to 8, then
  // the wider ones, each group ending at its entry of `textEnds`.
  struct Text {
    std::uint8_t offset;
    std::uint8_t width;
    std::uint8_t value; // its index in `values`, and so in the destinations
  };
  Text texts[maxValues] = {};
  std::uint8_t textEnds[4] = {};

  // For the numbers, in order: the first of 16 bytes of the line that hold the field (its own
  // first column, or an earlier one so that all 16 lie within `lineBytes`); the byte shuffle
  // that takes the field's columns from those 16 bytes into 8 bytes, right-justified, the point
  // left out and put first instead, in the low half of the result for an even number and in
  // the high half for an odd one (0x80 makes a zero byte); then, 8 bytes a number, what fills
  // the bytes the field leaves (blanks), where its point stands and where its decimals, which
  // must be digits. "  -6.504" in Fixed 8.3 becomes ".  -6504". The divisor of a Fixed value is
  // 10^decimals (1 for an Integer), and its lane is all ones. The entries after the last number
  // read as a plain 0 and are never stored.
  alignas(16) std::uint8_t shuffles[maxNumbers][16] = {};
  std::uint8_t windowOf[maxNumbers] = {};
  alignas(16) std::uint8_t fills[maxNumbers * 8] = {};
  alignas(16) std::uint8_t pointLanes[maxNumbers * 8] = {};
  alignas(16) std::uint8_t decimalLanes[maxNumbers * 8] = {};
  float divisors[maxNumbers] = {};
  std::uint32_t fixedLanes[maxNumbers] = {};
};

namespace plan_detail {

constexpr float powerOfTen(int exponent) {
  float power = 1.0f;
  for (int i = 0; i < exponent; ++i) {
    power *= 10.0f;
  }
  return power;
}

// A number field the plain form can fill: up to 8 columns, a Fixed field with its point inside
// the field, and at most 7 digits for a Fixed value, whose integers are exact in 32 bits.
constexpr bool plainNumberField(const Field& field) {
  if (field.width < 1 || field.width > 8) {
    return false;
  }
  if (field.kind == FieldKind::Integer) {
    return true;
  }
  return field.decimals >= 0 && field.decimals < field.width &&
         (field.decimals > 0 || field.width <= 7);
}

} // namespace plan_detail

/// Compiles the plan of any layout; the layout's fields must outlive the plan.
constexpr FieldPlan compilePlan(FieldLayout layout) {
  FieldPlan plan;
  plan.layout = layout;
  for (auto& shuffle : plan.shuffles) {
    for (std::uint8_t& index : shuffle) {
      index = 0x80;
    }
  }
  for (float& divisor : plan.divisors) {
    divisor = 1.0f;
  }
  for (std::uint8_t& fill : plan.fills) {
    fill = '0';
  }
  std::size_t column = 0;
  for (const Field& field : layout) {
    if (field.width < 1 || field.repeat < 1) {
      return plan; // not a layout of the tool; the full rules say what it reads
    }
    const std::size_t width = static_cast<std::size_t>(field.width);
    const std::size_t repeat = static_cast<std::size_t>(field.repeat);
    if (width > FieldPlan::maxColumns || repeat > FieldPlan::maxColumns ||
        column + width * repeat > FieldPlan::maxColumns) {
      return plan;
    }
    if (field.kind == FieldKind::Skip) {
      column += width * repeat;
      continue;
    }
    const bool number = field.kind != FieldKind::Text;
    if (number && !plan_detail::plainNumberField(field)) {
      return plan;
    }
    for (std::size_t copy = 0; copy < repeat; ++copy, column += width) {
      if (plan.valueCount == FieldPlan::maxValues ||
          (number && plan.numberCount == FieldPlan::maxNumbers)) {
        return plan;
      }
      PlannedValue& value = plan.values[plan.valueCount++];
      value = {field.kind, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(number ? field.decimals : 0), plan.numberCount};
      if (!number) {
        continue;
      }
      plan.numbers[plan.numberCount] = static_cast<std::uint8_t>(plan.valueCount - 1);
      const std::size_t n = plan.numberCount++;
      const bool fixed = field.kind == FieldKind::Fixed;
      plan.divisors[n] = fixed ? plan_detail::powerOfTen(value.decimals) : 1.0f;
      plan.fixedLanes[n] = fixed ? 0xFFFFFFFFu : 0u;
    }
  }
  plan.columns = static_cast<std::uint8_t>(column);
  plan.lineBytes = static_cast<std::uint8_t>(column > 16 ? column : 16);
  // The texts, group by group.
  std::size_t texts = 0;
  for (std::size_t group = 0; group < 4; ++group) {
    for (std::size_t i = 0; i < plan.valueCount; ++i) {
      const PlannedValue& value = plan.values[i];
      const std::size_t groupOf = value.width == 1   ? 0
                                  : value.width <= 3 ? 1
                                  : value.width <= 8 ? 2
                                                     : 3;
      if (value.kind == FieldKind::Text && groupOf == group) {
        plan.texts[texts++] = {value.offset, value.width, static_cast<std::uint8_t>(i)};
      }
    }
    plan.textEnds[group] = static_cast<std::uint8_t>(texts);
  }
  // The shuffles, once the line's length is known.
  for (std::size_t i = 0; i < plan.valueCount; ++i) {
    const PlannedValue& value = plan.values[i];
    if (value.kind == FieldKind::Text) {
      continue;
    }
    const std::size_t n = value.number;
    const std::size_t window =
        value.offset + 16u > plan.lineBytes ? plan.lineBytes - 16u : value.offset;
    plan.windowOf[n] = static_cast<std::uint8_t>(window);
    const bool hasPoint = value.kind == FieldKind::Fixed && value.decimals > 0;
    const std::size_t point = value.width - 1u - value.decimals;
    const std::size_t half = 8 * (n % 2);
    std::size_t taken = 0; // lane bytes taken, from the last one down
    for (std::size_t c = value.width; c-- > 0;) {
      if (!hasPoint || c != point) {
        plan.shuffles[n][half + 7 - taken++] = static_cast<std::uint8_t>(value.offset + c - window);
      }
    }
    for (std::size_t lane = 0; lane < 8; ++lane) {
      plan.fills[8 * n + lane] = lane < 8 - taken ? ' ' : 0;
    }
    if (hasPoint) {
      plan.shuffles[n][half] = static_cast<std::uint8_t>(value.offset + point - window);
      plan.fills[8 * n] = 0;
      plan.pointLanes[8 * n] = 0xFF;
      for (std::size_t lane = 8 - value.decimals; lane < 8; ++lane) {
        plan.decimalLanes[8 * n + lane] = 0xFF;
      }
    }
  }
  plan.plain = true;
  return plan;
}

/// The plans of the layouts read for every line of a structure file.
inline constexpr FieldPlan recordNamePlan = compilePlan(recordNameLayout);
inline constexpr FieldPlan atomLinePlan = compilePlan(atomLineLayout);
static_assert(atomLinePlan.plain && atomLinePlan.numberCount == 7);

} // namespace kavri
