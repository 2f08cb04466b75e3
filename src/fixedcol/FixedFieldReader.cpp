// STUB: replaced by the real reader.
#include "fixedcol/FixedFieldReader.h"
#include <cstdlib>
namespace kavri {
bool convertInteger(std::string_view, std::int32_t&) { std::abort(); }
bool convertFixed(std::string_view, int, float&) { std::abort(); }
FixedFieldReader::FixedFieldReader(StreamNumber stream) : stream_(stream) {}
FixedFieldReader::~FixedFieldReader() = default;
ReadOutcome FixedFieldReader::readFields(FieldLayout, Destinations, Guard) { return ReadOutcome::EndOfFile; }
void FixedFieldReader::rewind() {}
void FixedFieldReader::stepBack() {}
} // namespace kavri
