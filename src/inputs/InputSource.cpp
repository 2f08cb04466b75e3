// The input source in three layers, each taking what the one below hands on: the raw bytes of
// the origin; gzip data unpacked by zlib's inflate a block at a time (every member of it, as
// `gzip -c a b > ab.gz` writes them); the text after a byte order mark, UTF-16 narrowed to a
// byte a character. Memory stays the same whatever the size of the input or of its unpacking:
// one block of packed bytes and the caller's buffer.
#include "inputs/InputSource.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "run/Ascii.h"

namespace kavri {
namespace {

// The packed bytes read at a time; the unpacking's output goes straight to the caller.
constexpr std::size_t rawBlock = std::size_t{1} << 18;
// The text read ahead at a time to tell the format.
constexpr std::size_t aheadBlock = std::size_t{1} << 16;
// A start that has not told its format within this much text (comment lines without end) is
// read by its columns.
constexpr std::size_t aheadLimit = std::size_t{1} << 24;
// Bytes enough to tell every mark, UTF-32's included.
constexpr std::size_t markBytes = 4;

constexpr std::string_view residueTsvHeader = "residue\tresidue_name\tchain\t";
constexpr std::string_view atomTsvHeader = "serial\tresidue_name\tchain\t";

// True while `start` is shorter than `header` and could still grow into it.
bool couldGrowInto(std::string_view start, std::string_view header) {
  return start.size() < header.size() && header.starts_with(start);
}

} // namespace

std::size_t firstSignificant(std::string_view bytes) {
  std::size_t p = 0;
  while (p < bytes.size()) {
    const char c = bytes[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '#') {
      const std::size_t end = bytes.find('\n', p);
      if (end == std::string_view::npos) {
        return std::string_view::npos;
      }
      p = end + 1;
    } else {
      return p;
    }
  }
  return std::string_view::npos;
}

// For instance "HEADER    PROTEASE" is fixed columns at once, "# comment\ndata_1HPV" mmCIF once
// the heading's five bytes are in, "residue\tresidue_name\tchain\tatoms\tmean_b_factor" kavri's
// TSV.
bool tellFormat(std::string_view start, bool whole, InputFormat& format) {
  if (start.starts_with(residueTsvHeader) || start.starts_with(atomTsvHeader)) {
    format = InputFormat::KavriTsv;
    return true;
  }
  if (!whole && (couldGrowInto(start, residueTsvHeader) || couldGrowInto(start, atomTsvHeader))) {
    return false;
  }
  const std::size_t first = firstSignificant(start);
  if (first == std::string_view::npos) {
    if (!whole) {
      return false;
    }
    format = InputFormat::FixedColumns;
    return true;
  }
  constexpr std::string_view heading = "data_";
  const std::string_view rest = start.substr(first);
  if (!whole && rest.size() < heading.size() &&
      startsIgnoringCase(rest, heading.substr(0, rest.size()))) {
    return false;
  }
  format = startsIgnoringCase(rest, heading) ? InputFormat::Mmcif : InputFormat::FixedColumns;
  return true;
}

bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

struct InputSource::Inflater {
  z_stream stream{};
  bool started = false;
  bool memberEnded = false;
  bool finished = false;
  ~Inflater() {
    if (started) {
      inflateEnd(&stream);
    }
  }
};

InputSource::InputSource(std::string_view bytes, TextRules rules)
    : origin_(Origin::Bytes), rules_(rules), bytes_(bytes) {}

InputSource::InputSource(StreamNumber stream)
    : origin_(Origin::Stream), rules_(TextRules::Dialogue), stream_(stream) {}

InputSource::InputSource() = default;

InputSource::~InputSource() {
  if (origin_ == Origin::Handle && handle_ != platform::noHandle) {
    (void)platform::closeFile(handle_); // only read from: nothing is lost
  }
}

bool InputSource::open(const std::string& name, TextRules rules) {
  rules_ = rules;
  if (name == "-") {
    origin_ = Origin::StandardInput;
    return true;
  }
  const platform::OpenResult opened =
      platform::openFile(name, platform::OpenHow::Existing, platform::Access::ReadOnly);
  if (opened.error != 0) {
    return fail(Failure::System, {}, opened.error);
  }
  origin_ = Origin::Handle;
  handle_ = opened.handle;
  return true;
}

bool InputSource::fail(Failure failure, std::string reason, int error) {
  failure_ = failure;
  reason_ = std::move(reason);
  systemError_ = error;
  return false;
}

platform::IoResult InputSource::readRaw(char* into, std::size_t capacity) {
  platform::IoResult got;
  switch (origin_) {
  case Origin::None:
    break;
  case Origin::Bytes:
    got.count = std::min(capacity, bytes_.size() - bytesRead_);
    if (got.count > 0) {
      std::memcpy(into, bytes_.data() + bytesRead_, got.count);
    }
    bytesRead_ += got.count;
    break;
  case Origin::Handle:
    got = platform::readBytes(handle_, into, capacity);
    break;
  case Origin::StandardInput:
    got = platform::readStandardInput(into, capacity);
    break;
  case Origin::Stream:
    got = readStream(stream_, into, capacity);
    break;
  }
  if (got.error == 0) {
    rawBytes_ += got.count;
  }
  return got;
}

// The first two bytes tell gzip data, whatever the name; a system that hands over one byte at
// a time is asked again. Plain bytes stay where they were read, so that a plain file is read
// with one call a block as before; gzip data moves to the packed block and is unpacked from
// there.
bool InputSource::startDecoding(char* into, std::size_t capacity, std::size_t& count) {
  // The bytes of a start whose read was refused wait for the next read.
  std::size_t have = heldRaw_.size();
  std::memcpy(into, heldRaw_.data(), have);
  heldRaw_.clear();
  bool atEnd = false;
  while (have < 2 && !atEnd) {
    const platform::IoResult got = readRaw(into + have, capacity - have);
    if (got.error != 0) {
      heldRaw_.assign(into, have);
      return fail(Failure::System, {}, got.error);
    }
    atEnd = got.count == 0;
    have += got.count;
  }
  decodingKnown_ = true;
  rawAtEnd_ = atEnd;
  if (!isGzip({into, have})) {
    count = have;
    return true;
  }
  raw_.reset(new (std::nothrow) char[rawBlock]);
  inflater_ = std::make_unique<Inflater>();
  if (!raw_ || inflateInit2(&inflater_->stream, 16 + MAX_WBITS) != Z_OK) {
    return fail(Failure::NoMemory, "cannot unpack its gzip data: not enough memory");
  }
  inflater_->started = true;
  std::memcpy(raw_.get(), into, have);
  rawStart_ = 0;
  rawEnd_ = have;
  count = 0;
  return true;
}

bool InputSource::readDecoded(char* into, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (!decodingKnown_) {
    if (!startDecoding(into, capacity, count)) {
      return false;
    }
    if (!inflater_) {
      return true;
    }
  }
  if (!inflater_) {
    if (rawAtEnd_) {
      return true;
    }
    const platform::IoResult got = readRaw(into, capacity);
    if (got.error != 0) {
      return fail(Failure::System, {}, got.error);
    }
    rawAtEnd_ = got.count == 0;
    count = got.count;
    return true;
  }
  Inflater& inflater = *inflater_;
  z_stream& stream = inflater.stream;
  capacity = std::min<std::size_t>(capacity, std::numeric_limits<uInt>::max());
  for (;;) {
    if (inflater.finished) {
      return true;
    }
    // Packed bytes for the next step: after a member, two of them to tell another member.
    const std::size_t wanted = inflater.memberEnded ? 2 : 1;
    if (rawEnd_ - rawStart_ < wanted && !rawAtEnd_) {
      const std::size_t kept = rawEnd_ - rawStart_;
      std::memmove(raw_.get(), raw_.get() + rawStart_, kept);
      rawStart_ = 0;
      rawEnd_ = kept;
      const platform::IoResult got = readRaw(raw_.get() + kept, rawBlock - kept);
      if (got.error != 0) {
        return fail(Failure::System, {}, got.error);
      }
      rawAtEnd_ = got.count == 0;
      rawEnd_ += got.count;
      continue;
    }
    if (inflater.memberEnded) {
      // Another member goes on with the text; anything else after a member is left alone.
      if (!isGzip({raw_.get() + rawStart_, rawEnd_ - rawStart_})) {
        inflater.finished = true;
        return true;
      }
      if (inflateReset(&stream) != Z_OK) {
        return fail(Failure::Damaged, "its gzip data is damaged");
      }
      inflater.memberEnded = false;
    }
    const std::size_t available = rawEnd_ - rawStart_;
    stream.next_in = reinterpret_cast<Bytef*>(raw_.get() + rawStart_);
    stream.avail_in = static_cast<uInt>(available);
    stream.next_out = reinterpret_cast<Bytef*>(into);
    stream.avail_out = static_cast<uInt>(capacity);
    const int result = inflate(&stream, Z_NO_FLUSH);
    rawStart_ += available - stream.avail_in;
    count = capacity - stream.avail_out;
    if (result == Z_STREAM_END) {
      inflater.memberEnded = true;
    } else if (result == Z_MEM_ERROR) {
      return fail(Failure::NoMemory, "cannot unpack its gzip data: not enough memory");
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      return fail(Failure::Damaged,
                  std::string("its gzip data is damaged") +
                      (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : ""));
    } else if (count == 0 && rawStart_ == rawEnd_ && rawAtEnd_) {
      return fail(Failure::Damaged, "its gzip data is cut short");
    }
    if (count > 0) {
      return true;
    }
  }
}

// True while the start of a text could still grow into a mark the rules tell: UTF-32's
// FF FE 00 00 and 00 00 FE FF for the commands, besides the UTF-8 and UTF-16 marks.
static bool couldGrowIntoMark(std::string_view start, TextRules rules) {
  if (couldBeByteOrderMark(start)) {
    return true;
  }
  if (rules == TextRules::Dialogue || start.size() >= markBytes) {
    return false;
  }
  return std::string_view("\xFF\xFE\0\0", 4).starts_with(start) ||
         std::string_view("\0\0\xFE\xFF", 4).starts_with(start);
}

// A file saved by a Windows editor may begin with a byte order mark: EF BB BF before UTF-8
// text, which is read on as bytes, or FF FE / FE FF before UTF-16 text, which is narrowed to a
// byte a character. UTF-32 (FF FE 00 00, 00 00 FE FF) has no narrowing here: the commands
// refuse it by its name, while the dialogue reads it as it always did, as UTF-16.
bool InputSource::readFresh(char* into, std::size_t capacity, std::size_t& count) {
  count = 0;
  // A refused read may be asked again and go on where it stopped; a refused encoding stays.
  if (failure_ == Failure::Refused) {
    return false;
  }
  failure_ = Failure::None;
  if (textAtEnd_) {
    return true;
  }
  if (!textKnown_) {
    // At the start the whole buffer is free, so a mark's bytes fit; a system that hands over
    // fewer is asked again before the mark is told, the bytes read so far kept meanwhile.
    std::size_t have = heldText_.size();
    std::memcpy(into, heldText_.data(), have);
    heldText_.clear();
    for (;;) {
      std::size_t got = 0;
      if (!readDecoded(into + have, capacity - have, got)) {
        heldText_.assign(into, have);
        return false;
      }
      have += got;
      if (got == 0) {
        textAtEnd_ = true;
        break;
      }
      if (have >= capacity || !couldGrowIntoMark({into, have}, rules_)) {
        break;
      }
    }
    const std::string_view bytes(into, have);
    if (rules_ != TextRules::Dialogue && (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
                                          bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))) {
      return fail(Failure::Refused, "it is UTF-32 text; save it as UTF-8 or ANSI text");
    }
    const ByteOrderMark mark = findByteOrderMark(bytes);
    if (rules_ == TextRules::Copying && mark.encoding != TextEncoding::Bytes) {
      return fail(Failure::Refused, "it is UTF-16 text; save it as UTF-8 or ANSI text");
    }
    std::memmove(into, into + mark.length, have - mark.length);
    have -= mark.length;
    narrowing_ = Utf16Narrowing(mark.encoding);
    textKnown_ = true;
    count = narrowing_.narrow(into, have);
    if (count > 0 || textAtEnd_) {
      return true;
    }
  }
  for (;;) {
    std::size_t got = 0;
    if (!readDecoded(into, capacity, got)) {
      return false;
    }
    if (got == 0) {
      textAtEnd_ = true;
      return true;
    }
    count = narrowing_.narrow(into, got);
    if (count > 0) {
      return true; // a block that gave no text (the mark alone, half a code unit) reads on
    }
  }
}

bool InputSource::readText(char* into, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (aheadStart_ < ahead_.size()) {
    count = std::min(capacity, ahead_.size() - aheadStart_);
    std::memcpy(into, ahead_.data() + aheadStart_, count);
    aheadStart_ += count;
    if (aheadStart_ == ahead_.size()) {
      std::string().swap(ahead_);
      aheadStart_ = 0;
    }
    return true;
  }
  return readFresh(into, capacity, count);
}

bool InputSource::read(char* into, std::size_t capacity, std::size_t& count) {
  return readText(into, capacity, count);
}

bool InputSource::tell(InputFormat& format) {
  for (;;) {
    const std::string_view start = std::string_view(ahead_).substr(aheadStart_);
    if (tellFormat(start, textAtEnd_, format)) {
      return true;
    }
    if (start.size() >= aheadLimit) {
      format = InputFormat::FixedColumns;
      return true;
    }
    const std::size_t size = ahead_.size();
    ahead_.resize(size + aheadBlock);
    std::size_t got = 0;
    const bool read = readFresh(ahead_.data() + size, aheadBlock, got);
    ahead_.resize(size + got);
    if (!read) {
      return false;
    }
  }
}

bool InputSource::readAll(std::string& text) {
  try {
    constexpr std::size_t block = std::size_t{1} << 20;
    for (;;) {
      const std::size_t size = text.size();
      if (text.capacity() - size < block) {
        text.reserve(std::max(text.capacity() * 2, size + block));
      }
      text.resize(text.capacity());
      std::size_t got = 0;
      const bool read = readText(text.data() + size, text.size() - size, got);
      text.resize(size + got);
      if (!read) {
        return false;
      }
      if (got == 0) {
        return true;
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(Failure::NoMemory, "not enough memory to hold it");
  }
}

void InputSource::reset() {
  bytesRead_ = 0;
  rawBytes_ = 0;
  rawStart_ = rawEnd_ = 0;
  rawAtEnd_ = false;
  decodingKnown_ = false;
  inflater_.reset();
  std::string().swap(ahead_);
  aheadStart_ = 0;
  textKnown_ = false;
  textAtEnd_ = false;
  narrowing_ = Utf16Narrowing();
  heldRaw_.clear();
  heldText_.clear();
  failure_ = Failure::None;
  systemError_ = 0;
  reason_.clear();
}

bool InputSource::rewind() {
  int error = 0;
  switch (origin_) {
  case Origin::None:
  case Origin::StandardInput:
    return false;
  case Origin::Bytes:
    break;
  case Origin::Handle:
    error = platform::seekTo(handle_, 0);
    break;
  case Origin::Stream:
    error = rewindStream(stream_);
    break;
  }
  if (error != 0) {
    return fail(Failure::System, {}, error);
  }
  reset();
  return true;
}

} // namespace kavri
