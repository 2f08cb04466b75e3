// Writes report lines from a layout and values: each field exactly as wide as the layout says,
// numbers rounded from their exact binary value, asterisks on overflow, CR LF at the end; the
// whole line handed to the system in one write, or appended to a text in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fixedcol/FieldLayout.h"
#include "run/FileStreams.h"

namespace kavri {

/// One value of a line: a 32-bit integer, a 64-bit or 32-bit real, or a text.
class FieldValue {
public:
  enum class Kind { Integer, Double, Float, Text };
  FieldValue(std::int32_t value) : kind_(Kind::Integer), integer_(value) {}
  FieldValue(double value) : kind_(Kind::Double), double_(value) {}
  FieldValue(float value) : kind_(Kind::Float), float_(value) {}
  FieldValue(std::string_view value) : kind_(Kind::Text), text_(value) {}

  Kind kind() const { return kind_; }
  std::int32_t integer() const { return integer_; }
  double doubleValue() const { return double_; }
  float floatValue() const { return float_; }
  std::string_view text() const { return text_; }

private:
  Kind kind_;
  union {
    std::int32_t integer_;
    double double_;
    float float_;
  };
  std::string_view text_;
};

// The "Into" forms write exactly `width` bytes (none for a width below 1) and allocate nothing.
// A value that does not fit its field gives `width` asterisks; so do "NaN", "Inf" and "-Inf" in
// a field too narrow for them.

/// Writes the Integer field of `width` into `out`; returns the end of the text.
char* formatIntegerInto(char* out, std::int32_t value, int width);
/// The same digit by digit: the definition the shortcut for the reports' fields must agree with.
char* formatIntegerByRulesInto(char* out, std::int32_t value, int width);
/// Writes the Fixed field of `width` and `decimals` into `out`; returns the end of the text.
char* formatFixedInto(char* out, double value, int width, int decimals);
char* formatFixedInto(char* out, float value, int width, int decimals);
/// The same from the standard library's exact conversion alone: the definition the shortcut
/// for the reports' fields must agree with.
char* formatFixedByRulesInto(char* out, double value, int width, int decimals);
char* formatFixedByRulesInto(char* out, float value, int width, int decimals);
/// Writes the Text field of `width` into `out`; returns the end of the text.
char* formatTextInto(char* out, std::string_view value, int width);

/// The same, as strings of exactly `width` characters.
std::string formatInteger(std::int32_t value, int width);
std::string formatFixed(double value, int width, int decimals);
std::string formatFixed(float value, int width, int decimals);
std::string formatText(std::string_view value, int width);

class FixedFieldWriter {
public:
  /// A writer appending to a report stream that `createOrReplace` opened.
  explicit FixedFieldWriter(StreamNumber stream) : stream_(stream) {}
  /// A writer appending its lines to `text`, which must outlive it.
  explicit FixedFieldWriter(std::string& text) : stream_(0), text_(&text) {}

  /// Forms the line with its CR LF and hands it to the system in one write (a refused write
  /// raises report 38 for the stream, with the system's reason) or appends it to the text. Values
  /// go to the data fields in order; a field left without a value, or given one of another kind,
  /// shows asterisks, and values beyond the last data field are ignored.
  void writeFields(FieldLayout layout, std::span<const FieldValue> values);

  /// Hands a line already formed, CR LF included, to the system in one write, or appends it
  /// to the text, as `writeFields` does with the line it forms.
  void writeLine(const char* line, std::size_t length);

private:
  StreamNumber stream_;
  std::string* text_ = nullptr;
};

} // namespace kavri
