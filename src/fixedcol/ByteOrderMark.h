// The byte order mark that Windows editors put at the start of a text file, and the narrowing of
// UTF-16 text to one byte per character. kavri reads bytes; a file saved as UTF-8 with a mark,
// or as UTF-16, is read as the text it holds all the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavri {

/// How the bytes of a text file hold its characters.
enum class TextEncoding {
  Bytes,             ///< one byte a character, as kavri reads (ASCII, UTF-8, a code page)
  Utf16LittleEndian, ///< two bytes a code unit, the low one first (FF FE)
  Utf16BigEndian,    ///< two bytes a code unit, the high one first (FE FF)
};

/// The mark at the start of a file and what it says.
struct ByteOrderMark {
  TextEncoding encoding = TextEncoding::Bytes;
  std::size_t length = 0; ///< bytes of the mark: 3 for UTF-8, 2 for UTF-16, 0 without one
};

/// The longest mark, in bytes: the bytes needed to tell a file's mark.
inline constexpr std::size_t longestByteOrderMark = 3;

/// The mark at the start of `start`: EF BB BF (UTF-8, read on as bytes), FF FE or FE FF
/// (UTF-16); anything else is no mark. The whole file may be shorter than a mark.
ByteOrderMark findByteOrderMark(std::string_view start);

/// True while `start`, shorter than the longest mark, could still grow into one and is none
/// yet: a reader
/// that got fewer bytes from the system reads on before it decides.
bool couldBeByteOrderMark(std::string_view start);

/// Narrows UTF-16 code units to bytes, one block after the other, in place: a code unit below
/// 128 becomes that byte; any other character becomes one '?' (a surrogate pair is one
/// character), so that every character keeps its column. An odd byte at the end of a block waits
/// for the next one. For `TextEncoding::Bytes` the bytes stay as they are.
class Utf16Narrowing {
public:
  explicit Utf16Narrowing(TextEncoding encoding = TextEncoding::Bytes) : encoding_(encoding) {}

  /// Narrows the `count` bytes at `bytes`; returns the number of bytes of text now at `bytes`.
  std::size_t narrow(char* bytes, std::size_t count);

private:
  TextEncoding encoding_;
  bool holding_ = false; // a first byte of a code unit is waiting in held_
  unsigned char held_ = 0;
};

/// The text of a whole file read by a command: the bytes after a UTF-8 mark, or all of them.
/// False for a UTF-16 file, with `reason` set to the words of the refusal.
[[nodiscard]] bool textOfWholeFile(std::string_view bytes, std::string_view& text,
                                   std::string& reason);

} // namespace kavri
