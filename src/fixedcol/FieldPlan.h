// A layout compiled into one step per value with its fixed column, for the common line that
// holds every field whole and no comma in a number field. A reader keeps the plans of the
// layouts it reads, so that such lines skip the walk over the layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixedcol/FieldLayout.h"

namespace kavri {

struct FieldPlan {
  static constexpr std::size_t maxFields = 32;
  static constexpr std::size_t maxSteps = 32;

  /// One value of the layout: its kind, width, decimals and 0-based column.
  struct Step {
    FieldKind kind;
    std::uint8_t width;
    std::uint8_t decimals;
    std::uint16_t column;
  };

  /// A Text value: its 0-based column, width and the index of its destination.
  struct TextStep {
    std::uint16_t column;
    std::uint8_t width;
    std::uint8_t value;
  };

  /// An Integer or Fixed value of at most 8 columns, read as one word of the line: its 0-based
  /// column, width, decimals and the index of its destination, and the masks of its word that
  /// the reading of the usual form compares (see FieldConversion.cpp).
  struct NumberStep {
    std::uint16_t column;
    std::uint8_t width;
    std::uint8_t decimals;
    std::uint8_t value;
    std::uint8_t shift;         ///< moves the field's last byte into the word's highest byte
    bool usual;                 ///< false when no text of the field takes the usual form
    std::uint64_t fill;         ///< blanks in the bytes below the field
    std::uint64_t point;        ///< the high bit of the point's byte; 0 for an Integer
    std::uint64_t pointMask;    ///< all bits of the point's byte
    std::uint64_t pointText;    ///< '.' in the point's byte
    std::uint64_t throughPoint; ///< all bits of the bytes up to the point's
    float scale;                ///< 10^decimals
  };

  Field fields[maxFields]; ///< the layout the plan was built from, compared on every lookup
  std::size_t fieldCount = 0;
  Step steps[maxSteps];
  std::size_t stepCount = 0;
  // The same values by kind, for lines whose numbers all take the plain readings.
  TextStep texts[maxSteps];
  std::size_t textCount = 0;
  NumberStep integers[maxSteps];
  std::size_t integerCount = 0;
  NumberStep reals[maxSteps];
  std::size_t realCount = 0;
  bool wordNumbers = false;      ///< every number field is at most 8 columns wide
  std::size_t minimumLength = 0; ///< shorter lines take the walk
  std::size_t numberEnd = 0;     ///< a comma before this column sends the line to the walk
  bool usable = false;           ///< false for a layout too large or too wide for a plan
};

/// True when the plan was built from exactly this layout.
bool planFits(const FieldPlan& plan, FieldLayout layout);

/// Builds the plan of a layout; a layout with more fields or values than a plan holds, or with
/// wider fields, gets an unusable plan.
void buildPlan(FieldLayout layout, FieldPlan& plan);

} // namespace kavri
