// STUB: replaced by the real writer.
#include "fixedcol/FixedFieldWriter.h"
#include <cstdlib>
namespace kavri {
char *formatIntegerInto(char *, std::int32_t, int) { std::abort(); }
char *formatFixedInto(char *, double, int, int) { std::abort(); }
char *formatFixedInto(char *, float, int, int) { std::abort(); }
char *formatTextInto(char *, std::string_view, int) { std::abort(); }
std::string formatInteger(std::int32_t, int) { std::abort(); }
std::string formatFixed(double, int, int) { std::abort(); }
std::string formatFixed(float, int, int) { std::abort(); }
std::string formatText(std::string_view, int) { std::abort(); }
void FixedFieldWriter::writeFields(FieldLayout, std::span<const FieldValue>) { std::abort(); }
} // namespace kavri
