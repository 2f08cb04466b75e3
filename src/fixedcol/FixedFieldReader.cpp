// The line stream of an input file: blocks of the file in one growing buffer, lines cut at LF
// and handed on as views into it, and the plans of the layouts read. The conversion of a line's
// fields, by plan or by walking the layout, is in FieldConversion.cpp.
#include "fixedcol/FixedFieldReader.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "platform/Platform.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

constexpr char lineFeed = '\n';
constexpr char carriageReturn = '\r';
constexpr char controlZ = '\x1A';

} // namespace

FixedFieldReader::FixedFieldReader(StreamNumber stream) : stream_(stream) {}

FixedFieldReader::~FixedFieldReader() { platform::releaseBytes(buffer_); }

ReadOutcome FixedFieldReader::readFields(FieldLayout layout, Destinations into, Guard guard) {
  std::string_view line;
  ReadOutcome outcome = takeLine(line);
  if (outcome == ReadOutcome::Ok && !convertKnownLayout(layout, line, into, outcome) &&
      !convertPlanned(planOf(layout), line, into, outcome)) {
    outcome = convertFields(line, layout, into);
  }
  if (outcome == ReadOutcome::Ok || guard == Guard::Guarded) {
    return outcome;
  }
  switch (outcome) {
  case ReadOutcome::EndOfFile:
    raiseFatal(24, stream_);
  case ReadOutcome::ConversionError:
    raiseFatal(64, stream_);
  case ReadOutcome::ReadFailure:
  case ReadOutcome::Ok:
    break;
  }
  raiseLastFailure();
}

void FixedFieldReader::raiseLastFailure() {
  if (failureReport_ == 39) {
    keepPlatformReason(stream_, failureError_);
  }
  raiseFatal(failureReport_, stream_);
}

const FieldPlan& FixedFieldReader::planOf(FieldLayout layout) {
  if (layout.size() > FieldPlan::maxFields) {
    static const FieldPlan none{};
    return none; // unusable: such a layout always takes the walk
  }
  for (const FieldPlan& plan : plans_) {
    if (planFits(plan, layout)) {
      return plan;
    }
  }
  FieldPlan& plan = plans_[nextPlan_];
  nextPlan_ = (nextPlan_ + 1) % std::size(plans_);
  buildPlan(layout, plan);
  return plan;
}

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
  line = std::string_view(buffer_ + last_, end - last_);
  if (!line.empty() && line.back() == carriageReturn) {
    line.remove_suffix(1);
  }
  if (line.size() == 1 && line[0] == controlZ) {
    return ReadOutcome::EndOfFile;
  }
  return ReadOutcome::Ok;
}

ReadOutcome FixedFieldReader::readMore() {
  if (buffer_ == nullptr) {
    buffer_ = static_cast<char*>(platform::allocateBytes(blockSize));
    if (buffer_ == nullptr) {
      return fail(98, 0);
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
      return fail(98, 0);
    }
    char* grown = static_cast<char*>(platform::allocateBytes(capacity_ * 2));
    if (grown == nullptr) {
      return fail(98, 0);
    }
    std::memcpy(grown, buffer_, filled_);
    platform::releaseBytes(buffer_);
    buffer_ = grown;
    capacity_ *= 2;
  }
  platform::IoResult result = readStream(stream_, buffer_ + filled_, capacity_ - filled_);
  if (result.error != 0) {
    return fail(39, result.error);
  }
  if (result.count == 0) {
    atEnd_ = true;
  }
  filled_ += result.count;
  return ReadOutcome::Ok;
}

ReadOutcome FixedFieldReader::fail(int report, int error) {
  failureReport_ = report;
  failureError_ = error;
  return ReadOutcome::ReadFailure;
}

void FixedFieldReader::rewind() {
  if (rewindStream(stream_) != 0) {
    raiseFatal(20, stream_);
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
