// The one way in: every structure, profile and report kavri reads comes through an input source,
// which takes the bytes of a named file, standard input, a stream of the dialogue or bytes in
// memory, unpacks gzip data as it streams, reads a file saved by a Windows editor as the text it
// holds, and tells the text's format by its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fixedcol/ByteOrderMark.h"
#include "platform/Platform.h"
#include "run/FileStreams.h"

namespace kavri {

/// What the text of an input is, told by its content alone, never by its name.
enum class InputFormat {
  FixedColumns, ///< a PDB file, an .xvg profile, one of kavri's reports: lines of columns
  Mmcif,        ///< begins, after blanks and comment lines, with a CIF data block (`data_`)
  KavriTsv,     ///< the tab-separated form of kavri's reports, told by its header line
};

/// Tells the format from the first bytes of the text. False while `start` is too short to
/// tell and more of the text follows (`whole` false); with the whole text it always tells.
[[nodiscard]] bool tellFormat(std::string_view start, bool whole, InputFormat& format);

/// Where the first byte of `text` that is no blank, line end or part of a "#" comment line
/// stands; npos when there is none (yet: a comment line may go on past `text`).
std::size_t firstSignificant(std::string_view text);

/// The first bytes of data that gzip writes: 0x1F 0x8B.
bool isGzip(std::string_view bytes);

/// How a source takes the text encodings beyond bytes.
enum class TextRules {
  Dialogue, ///< as the dialogue always read: a UTF-16 mark narrows, nothing is refused
  Commands, ///< the same, but UTF-32 (which no narrowing reads) is refused by name
  Copying,  ///< for an input copied byte for byte (paint's structure): UTF-16 is refused too
};

class InputSource {
public:
  /// A source on bytes in memory, which must outlive it.
  explicit InputSource(std::string_view bytes, TextRules rules = TextRules::Commands);
  /// A source on a stream of the dialogue, open for reading.
  explicit InputSource(StreamNumber stream);
  /// A source not yet open: `open` gives it its file.
  InputSource();
  ~InputSource();
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  /// Opens the file `name`, or standard input for "-". False when the system refuses
  /// (`Failure::System`).
  [[nodiscard]] bool open(const std::string& name, TextRules rules = TextRules::Commands);

  /// Reads at most `capacity` bytes of text into `into`: `count` is 0 at the end of the text.
  /// False when the input cannot be read on (see `failure`).
  [[nodiscard]] bool read(char* into, std::size_t capacity, std::size_t& count);

  /// The format of the text, told from its first bytes, which are read ahead and kept for the
  /// reads that follow. False when the input cannot be read.
  [[nodiscard]] bool tell(InputFormat& format);

  /// Appends the rest of the text to `text`. False when the input cannot be read, or when
  /// memory runs out (`Failure::NoMemory`).
  [[nodiscard]] bool readAll(std::string& text);

  /// Goes back to the first byte of the input, as if opened anew. False when the system
  /// cannot seek (standard input, a pipe).
  [[nodiscard]] bool rewind();

  /// Why the last read failed.
  enum class Failure {
    None,
    System,   ///< the system refused a read: `systemError`
    Damaged,  ///< gzip data damaged or cut short
    NoMemory, ///< no memory for the unpacking or the text
    Refused,  ///< an encoding the rules refuse
  };
  Failure failure() const { return failure_; }
  int systemError() const { return systemError_; }
  /// The reason of the failure in words, without the file's name: "it is UTF-16 text; ...".
  const std::string& reason() const { return reason_; }
  /// The bytes taken so far from the raw input (packed, for gzip data): for a bound on what
  /// an unpacking makes of them.
  std::uint64_t rawBytesRead() const { return rawBytes_; }

private:
  enum class Origin { None, Bytes, Handle, StandardInput, Stream };
  struct Inflater;

  platform::IoResult readRaw(char* into, std::size_t capacity);
  bool startDecoding(char* into, std::size_t capacity, std::size_t& count);
  bool readDecoded(char* into, std::size_t capacity, std::size_t& count);
  bool readFresh(char* into, std::size_t capacity, std::size_t& count);
  bool readText(char* into, std::size_t capacity, std::size_t& count);
  bool fail(Failure failure, std::string reason, int error = 0);
  void reset();

  Origin origin_ = Origin::None;
  TextRules rules_ = TextRules::Commands;
  std::string_view bytes_;
  std::size_t bytesRead_ = 0;
  platform::Handle handle_ = platform::noHandle;
  StreamNumber stream_ = 0;
  std::uint64_t rawBytes_ = 0;

  // The raw bytes read ahead to tell gzip data (and the input of the unpacking).
  std::unique_ptr<char[]> raw_;
  std::size_t rawStart_ = 0;
  std::size_t rawEnd_ = 0;
  bool rawAtEnd_ = false;
  bool decodingKnown_ = false;
  std::unique_ptr<Inflater> inflater_;
  std::string heldRaw_;  // the first raw bytes, before a refused read
  std::string heldText_; // the first bytes of text, before a refused read

  // The text read ahead: to tell the byte order mark, and the format.
  std::string ahead_;
  std::size_t aheadStart_ = 0;
  bool textKnown_ = false;
  bool textAtEnd_ = false;
  Utf16Narrowing narrowing_;

  Failure failure_ = Failure::None;
  int systemError_ = 0;
  std::string reason_;
};

} // namespace kavri
