// The line stream of an input file: blocks of the file in one growing buffer, lines cut at LF
// and handed on as views into it; and the field walk that cuts a line into the fields of a
// layout. A line whose numbers are all in the plain form is read whole by the plan at the
// processor's best level (PlainLines.h); any other line field by field by the full rules of
// FieldConversion.h.
#include "fixedcol/FixedFieldReader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "fixedcol/CopyBytes.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/PlainLines.h"
#include "inputs/InputSource.h"
#include "platform/Platform.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

constexpr char lineFeed = '\n';

// One walk along a line: the position, and where the next comma at or after it stands, so that
// a line without commas is searched for them only once.
class LineWalk {
public:
  explicit LineWalk(std::string_view line) : line_(line) {}

  // Skip n: moves without looking at the bytes.
  void skip(std::size_t count) { position_ += count; }

  // Text w: the columns unchanged, a blank for every column beyond the line.
  void text(char* out, std::size_t width) {
    if (position_ + width <= line_.size()) {
      copyBytes(out, line_.data() + position_, width);
    } else {
      std::size_t available = position_ < line_.size() ? line_.size() - position_ : 0;
      if (available > 0) {
        std::memcpy(out, line_.data() + position_, available);
      }
      std::memset(out + available, ' ', width - available);
    }
    position_ += width;
  }

  // Integer w and Fixed w.d: the full rules, with the text the comma rule cuts.
  bool integer(std::size_t width, std::int32_t& value) {
    return convertInteger(numberText(width), value);
  }

  bool fixed(std::size_t width, int decimals, float& value) {
    return convertFixed(numberText(width), decimals, value);
  }

private:
  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t unknown = none - 1;

  std::size_t commaFrom(std::size_t from) const {
    if (from >= line_.size()) {
      return none;
    }
    const void* comma = std::memchr(line_.data() + from, ',', line_.size() - from);
    return comma == nullptr
               ? none
               : static_cast<std::size_t>(static_cast<const char*>(comma) - line_.data());
  }

  // The text of an Integer or Fixed field: its columns, or those before a comma among them.
  // The position moves past the field, or just past the comma, so that every later field of
  // the line shifts left: "12,34" in an Integer 5 field at columns 7-11 reads 12, and the next
  // field starts at column 10. Columns beyond the line are blanks; both kinds ignore trailing
  // blanks, so the text may stop where the line does.
  std::string_view numberText(std::size_t width) {
    if (comma_ == unknown || comma_ < position_) {
      // Searched once for a line without commas, and only when a number field needs it.
      comma_ = commaFrom(position_);
    }
    std::size_t start = position_;
    if (comma_ < start + width) {
      position_ = comma_ + 1;
      comma_ = commaFrom(position_);
      return line_.substr(start, position_ - 1 - start);
    }
    position_ += width;
    if (start >= line_.size()) {
      return line_.substr(line_.size());
    }
    return line_.substr(start, width);
  }

  std::string_view line_;
  std::size_t position_ = 0;    // column 1
  std::size_t comma_ = unknown; // once searched: a comma at or after the position, or none
};

// The processor's best level, asked once.
const PlainLevel plainLevel = bestPlainLevel();

// Stores the values of a line that the plain reading took: the texts from its bytes, the
// numbers from their bits, which are an Integer's or a real's as the destination's kind is.
void storePlainValues(const char* bytes, const FieldPlan& plan, const std::uint32_t* numberBits,
                      Destinations into) {
  assert(into.size() >= plan.valueCount);
  // The texts by their groups, so that a group's copies need no choice by width. The bounds and
  // each entry are copied first: a store into a text could alias the plan for the compiler.
  const std::size_t ends[4] = {plan.textEnds[0], plan.textEnds[1], plan.textEnds[2],
                               plan.textEnds[3]};
  const std::size_t numberCount = plan.numberCount;
  const Destination* destinations = into.data();
  std::size_t t = 0;
  for (; t < ends[0]; ++t) {
    const FieldPlan::Text text = plan.texts[t];
    *destinations[text.value].text() = bytes[text.offset];
  }
  for (; t < ends[1]; ++t) {
    const FieldPlan::Text text = plan.texts[t];
    const char* in = bytes + text.offset;
    char* out = destinations[text.value].text();
    const char first = in[0];
    const char middle = in[1];
    const char last = in[text.width - 1];
    out[0] = first;
    out[1] = middle;
    out[text.width - 1] = last;
  }
  for (; t < ends[2]; ++t) {
    const FieldPlan::Text text = plan.texts[t];
    const char* in = bytes + text.offset;
    char* out = destinations[text.value].text();
    char head[4];
    char tail[4];
    std::memcpy(head, in, 4);
    std::memcpy(tail, in + text.width - 4, 4);
    std::memcpy(out, head, 4);
    std::memcpy(out + text.width - 4, tail, 4);
  }
  for (; t < ends[3]; ++t) {
    const FieldPlan::Text text = plan.texts[t];
    std::memcpy(destinations[text.value].text(), bytes + text.offset, text.width);
  }
  for (std::size_t n = 0; n < numberCount; ++n) {
    const Destination& destination = destinations[plan.numbers[n]];
    assert(destination.kind() == (plan.values[plan.numbers[n]].kind == FieldKind::Integer
                                      ? Destination::Kind::Integer
                                      : Destination::Kind::Real));
    std::memcpy(destination.storage(), numberBits + n, sizeof numberBits[n]);
  }
}

} // namespace

ReadOutcome convertFields(std::string_view line, const FieldPlan& plan, Destinations into) {
  if (plan.plain) {
    // The plain reading looks at the plan's line bytes: the line's own when it has them, else
    // a copy with blanks beyond its end, as the rules read them there.
    const char* bytes = line.data();
    alignas(32) char padded[FieldPlan::maxColumns];
    if (line.size() < plan.lineBytes) {
      const std::size_t copied = std::min<std::size_t>(line.size(), plan.columns);
      if (copied > 0) {
        std::memcpy(padded, line.data(), copied);
      }
      std::memset(padded + copied, ' ', plan.lineBytes - copied);
      bytes = padded;
    }
    alignas(32) std::uint32_t numberBits[FieldPlan::maxNumbers];
    // A plan of one number, as a profile line's, is read faster one field after the other
    // than by a vector level made for eight; every level gives the same bits.
    const PlainLevel level = plan.numberCount == 1 ? PlainLevel::Scalar : plainLevel;
    if (plan.numberCount == 0 || readPlainLine(level, bytes, plan, numberBits)) {
      storePlainValues(bytes, plan, numberBits, into);
      return ReadOutcome::Ok;
    }
  }
  return convertFieldsByRules(line, plan.layout, into);
}

ReadOutcome convertFields(std::string_view line, FieldLayout layout, Destinations into) {
  return convertFields(line, compilePlan(layout), into);
}

ReadOutcome convertFieldsByRules(std::string_view line, FieldLayout layout, Destinations into) {
  LineWalk walk(line);
  const Destination* destination = into.data();
  for (const Field& each : layout) {
    // A copy, so that stores into text destinations do not make the compiler read it again.
    const Field field = each;
    std::size_t width = static_cast<std::size_t>(field.width);
    assert(field.repeat >= 1);
    assert(field.kind == FieldKind::Skip ||
           static_cast<std::size_t>(destination - into.data() + field.repeat) <= into.size());
    // The kind is told once per field, not once per occurrence of a repeated one; every field
    // stands at least once.
    int occurrences = field.repeat;
    switch (field.kind) {
    case FieldKind::Skip:
      walk.skip(width * static_cast<std::size_t>(occurrences));
      break;
    case FieldKind::Text:
      do {
        assert(destination->kind() == Destination::Kind::Text);
        walk.text((destination++)->text(), width);
      } while (--occurrences > 0);
      break;
    case FieldKind::Integer:
      do {
        assert(destination->kind() == Destination::Kind::Integer);
        if (!walk.integer(width, (destination++)->integer())) {
          return ReadOutcome::ConversionError;
        }
      } while (--occurrences > 0);
      break;
    case FieldKind::Fixed:
      do {
        assert(destination->kind() == Destination::Kind::Real);
        if (!walk.fixed(width, field.decimals, (destination++)->real())) {
          return ReadOutcome::ConversionError;
        }
      } while (--occurrences > 0);
      break;
    }
  }
  return ReadOutcome::Ok;
}

FixedFieldReader::FixedFieldReader(StreamNumber stream)
    : stream_(stream), ownSource_(std::make_unique<InputSource>(stream)) {
  source_ = ownSource_.get();
}

FixedFieldReader::FixedFieldReader(InputSource& source, StreamNumber stream)
    : stream_(stream), source_(&source) {}

// The bytes are the whole file, read already: the buffer is they, and the end of the file has
// been met. Nothing is written through the pointer.
FixedFieldReader::FixedFieldReader(std::string_view bytes)
    : stream_(0), buffer_(const_cast<char*>(bytes.data())), capacity_(bytes.size()),
      filled_(bytes.size()), atEnd_(true), inMemory_(true) {}

FixedFieldReader::~FixedFieldReader() {
  if (!inMemory_) {
    platform::releaseBytes(buffer_);
  }
}

ReadOutcome FixedFieldReader::readFields(const FieldPlan& plan, Destinations into, Guard guard) {
  std::string_view line;
  ReadOutcome outcome = takeLine(line);
  if (outcome == ReadOutcome::Ok) {
    outcome = convertFields(line, plan, into);
  }
  if (outcome == ReadOutcome::Ok || guard == Guard::Guarded) {
    return outcome;
  }
  switch (outcome) {
  case ReadOutcome::EndOfFile:
    raiseFatal(Report::EndOfFileDuringRead, stream_);
  case ReadOutcome::ConversionError:
    raiseFatal(Report::InputConversionError, stream_);
  case ReadOutcome::ReadFailure:
  case ReadOutcome::Ok:
    break;
  }
  raiseLastFailure();
}

void FixedFieldReader::raiseLastFailure() { raiseFatal(failureReport_, stream_, failureError_); }

// Line ends, for instance: "A\r\n" -> "A"; "A\r\r\n" -> "A\r" (only one CR goes); "A\rB\n" ->
// "A\rB" (a lone CR is data); "A" at the end of the file -> "A"; "\x1A\r\n" -> the end of the
// data, with the line consumed all the same.
ReadOutcome FixedFieldReader::takeLine(std::string_view& line) {
  std::size_t scanned = next_; // bytes before this index hold no LF of the line
  std::size_t end;
  for (;;) {
    const void* lf =
        scanned < filled_ ? std::memchr(buffer_ + scanned, lineFeed, filled_ - scanned) : nullptr;
    if (lf != nullptr) {
      end = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_);
      last_ = next_;
      next_ = end + 1;
      break;
    }
    if (atEnd_) {
      if (next_ == filled_) {
        return ReadOutcome::EndOfFile;
      }
      end = filled_;
      last_ = next_;
      next_ = filled_;
      break;
    }
    std::size_t partial = filled_ - next_;
    if (ReadOutcome outcome = readMore(); outcome != ReadOutcome::Ok) {
      return outcome;
    }
    scanned = next_ + partial; // readMore moved the partial line to the front
  }
  line = lineTextOf(std::string_view(buffer_ + last_, end - last_));
  if (endsTheData(line)) {
    return ReadOutcome::EndOfFile;
  }
  return ReadOutcome::Ok;
}

ReadOutcome FixedFieldReader::readMore() {
  if (buffer_ == nullptr) {
    buffer_ = static_cast<char*>(platform::allocateBytes(blockSize));
    if (buffer_ == nullptr) {
      return fail(Report::NoMemoryForFileBuffer, 0);
    }
    capacity_ = blockSize;
  }
  if (next_ > 0) {
    // The delivered lines go; the partial line moves to the front.
    std::memmove(buffer_, buffer_ + next_, filled_ - next_);
    filled_ -= next_;
    next_ = 0;
    last_ = 0;
  }
  if (filled_ == capacity_) {
    // One line fills the whole buffer: twice the room, the line copied over.
    if (capacity_ > std::numeric_limits<std::size_t>::max() / 2) {
      return fail(Report::NoMemoryForFileBuffer, 0);
    }
    char* grown = static_cast<char*>(platform::allocateBytes(capacity_ * 2));
    if (grown == nullptr) {
      return fail(Report::NoMemoryForFileBuffer, 0);
    }
    std::memcpy(grown, buffer_, filled_);
    platform::releaseBytes(buffer_);
    buffer_ = grown;
    capacity_ *= 2;
  }
  // The source reads the file's text: gzip data unpacked, a byte order mark dropped, UTF-16
  // narrowed. Data that cannot be unpacked is a refused read, without the system's words.
  std::size_t count = 0;
  if (!source_->read(buffer_ + filled_, capacity_ - filled_, count)) {
    switch (source_->failure()) {
    case InputSource::Failure::System:
      return fail(Report::ErrorDuringRead, source_->systemError());
    case InputSource::Failure::NoMemory:
      return fail(Report::NoMemoryForFileBuffer, 0);
    default:
      return fail(Report::ErrorDuringRead, 0);
    }
  }
  if (count == 0) {
    atEnd_ = true;
  }
  filled_ += count;
  return ReadOutcome::Ok;
}

ReadOutcome FixedFieldReader::fail(Report report, int error) {
  failureReport_ = report;
  failureError_ = error;
  return ReadOutcome::ReadFailure;
}

void FixedFieldReader::rewind() {
  if (inMemory_) {
    next_ = 0;
    last_ = 0;
    return;
  }
  if (!source_->rewind()) {
    raiseFatal(Report::RewindError, stream_);
  }
  // The buffer's memory is kept for the next pass; only its contents go.
  filled_ = 0;
  next_ = 0;
  last_ = 0;
  atEnd_ = false;
}

void FixedFieldReader::stepBack() {
  // The buffer keeps every byte from the start of the line read last, so going back needs no
  // seek of the file.
  next_ = last_;
}

} // namespace kavri
