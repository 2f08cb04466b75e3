// Telling a file's byte order mark and narrowing UTF-16 text. For instance the bytes
// FF FE 41 00 54 00 0D 00 0A 00 (UTF-16, low byte first) are the text "AT\r\n", and
// EF BB BF 41 54 0D 0A (UTF-8 with its mark) the same text.
#include "fixedcol/ByteOrderMark.h"

namespace kavri {
namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view littleEndianMark = "\xFF\xFE";
constexpr std::string_view bigEndianMark = "\xFE\xFF";

} // namespace

ByteOrderMark findByteOrderMark(std::string_view start) {
  if (start.starts_with(utf8Mark)) {
    return {TextEncoding::Bytes, utf8Mark.size()};
  }
  if (start.starts_with(littleEndianMark)) {
    return {TextEncoding::Utf16LittleEndian, littleEndianMark.size()};
  }
  if (start.starts_with(bigEndianMark)) {
    return {TextEncoding::Utf16BigEndian, bigEndianMark.size()};
  }
  return {};
}

bool couldBeByteOrderMark(std::string_view start) {
  if (start.empty()) {
    return true;
  }
  // A whole UTF-16 mark is told by its two bytes already.
  return start.size() < longestByteOrderMark && findByteOrderMark(start).length == 0 &&
         (utf8Mark.starts_with(start) || littleEndianMark.starts_with(start) ||
          bigEndianMark.starts_with(start));
}

std::size_t Utf16Narrowing::narrow(char* bytes, std::size_t count) {
  if (encoding_ == TextEncoding::Bytes) {
    return count;
  }
  // Each code unit takes two bytes and gives at most one, so the text never overtakes the bytes
  // still to be read.
  std::size_t out = 0;
  for (std::size_t in = 0; in < count; ++in) {
    unsigned char byte = static_cast<unsigned char>(bytes[in]);
    if (!holding_) {
      held_ = byte;
      holding_ = true;
      continue;
    }
    holding_ = false;
    unsigned unit = encoding_ == TextEncoding::Utf16LittleEndian ? (unsigned{byte} << 8) | held_
                                                                 : (unsigned{held_} << 8) | byte;
    if (unit < 0x80) {
      bytes[out++] = static_cast<char>(unit);
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      // The second half of a surrogate pair gives nothing: its first half stood for both.
      bytes[out++] = '?';
    }
  }
  return out;
}

bool textOfWholeFile(std::string_view bytes, std::string_view& text, std::string& reason) {
  ByteOrderMark mark = findByteOrderMark(bytes);
  if (mark.encoding != TextEncoding::Bytes) {
    reason = "it is UTF-16 text; save it as UTF-8 or ANSI text";
    return false;
  }
  text = bytes.substr(mark.length);
  return true;
}

} // namespace kavri
