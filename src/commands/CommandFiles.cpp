// Whole-file reading, line cutting and replacing writes for the one-shot commands, all on the
// functions of platform/Platform.h.
#include "commands/CommandFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fixedcol/ByteOrderMark.h"
#include "fixedcol/FixedFieldReader.h"

namespace kavri {
namespace {

constexpr std::size_t firstBlock = std::size_t{1} << 20;
constexpr std::size_t heldLimit = std::size_t{1} << 16;

std::string refusal(std::string_view what, std::string_view name, int error) {
  return std::string(what) + " " + quoted(name) + ": " + platform::errorText(error);
}

} // namespace

FileBytes::~FileBytes() { platform::releaseBytes(bytes_); }

bool FileBytes::read(const std::string& name, std::string& problem, TextRules rules) {
  InputSource source;
  const std::string shown = name == "-" ? std::string("standard input") : quoted(name);
  auto sourceFailed = [&] {
    problem = "cannot read " + shown + ": " +
              (source.failure() == InputSource::Failure::System
                   ? platform::errorText(source.systemError())
                   : source.reason());
    return false;
  };
  if (!source.open(name, rules)) {
    return sourceFailed();
  }
  std::size_t capacity = 0;
  for (;;) {
    if (size_ == capacity) {
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
        break;
      }
      std::size_t grown = capacity == 0 ? firstBlock : capacity * 2;
      char* larger = static_cast<char*>(platform::allocateBytes(grown));
      if (larger == nullptr) {
        problem = "cannot read " + shown + ": not enough memory to hold it";
        return false;
      }
      if (size_ > 0) {
        std::memcpy(larger, bytes_, size_);
      }
      platform::releaseBytes(bytes_);
      bytes_ = larger;
      capacity = grown;
    }
    std::size_t got = 0;
    if (!source.read(bytes_ + size_, capacity - size_, got)) {
      return sourceFailed();
    }
    if (got == 0) {
      break;
    }
    size_ += got;
  }
  return true;
}

// Line ends as the readers take them: "A\r\n" gives "A"; "A\r\r\n" gives "A\r" (one CR goes);
// "A\rB\n" gives "A\rB"; "A" at the end of the text gives "A" with no line end.
bool TextLines::next(TextLine& line) {
  if (position_ >= bytes_.size()) {
    return false;
  }
  std::size_t lineFeed = bytes_.find('\n', position_);
  std::size_t after = lineFeed == std::string_view::npos ? bytes_.size() : lineFeed + 1;
  std::string_view text = lineTextOf(bytes_.substr(
      position_, (lineFeed == std::string_view::npos ? after : lineFeed) - position_));
  if (endsTheData(text)) {
    return false; // the end of the data; rest() starts with this line
  }
  line.text = text;
  line.end = bytes_.substr(position_ + text.size(), after - position_ - text.size());
  line.number = ++number_;
  position_ = after;
  return true;
}

ReplacingWriter::~ReplacingWriter() { discard(); }

bool ReplacingWriter::open(std::string& problem) {
  temporary_ = platform::createTemporaryBeside(target_);
  if (temporary_.readOnly) {
    problem = "cannot write " + quoted(target_) + ": the file is read-only";
    temporary_ = {};
    return false;
  }
  if (temporary_.error != 0) {
    problem = refusal(temporary_.writtenThrough ? "cannot write" : "cannot write a file beside",
                      target_, temporary_.error);
    temporary_ = {};
    return false;
  }
  return true;
}

void ReplacingWriter::append(std::string_view bytes) {
  if (bytes.size() < heldLimit) {
    held_.append(bytes);
    if (held_.size() >= heldLimit) {
      (void)writeHeld(); // a refusal is kept in error_ and reported by commit
    }
    return;
  }
  // A large piece (a whole report) goes to the system as it is, never copied: its memory is
  // not asked for twice. A refusal is kept in error_ and reported by commit.
  if (writeHeld()) {
    error_ = platform::writeAll(temporary_.handle, bytes.data(), bytes.size());
  }
}

bool ReplacingWriter::writeHeld() {
  if (error_ == 0 && !held_.empty()) {
    error_ = platform::writeAll(temporary_.handle, held_.data(), held_.size());
  }
  held_.clear();
  return error_ == 0;
}

bool ReplacingWriter::commit(std::string& problem) {
  return finishWriting(problem) &&
         rename(temporary_.writtenThrough ? 0 : platform::flushToStorage(temporary_.handle),
                problem);
}

bool ReplacingWriter::finishWriting(std::string& problem) {
  return writeHeld() || fail(error_, problem);
}

// A pipe or a device written through has nothing to put on a storage device nor to rename.
platform::Handle ReplacingWriter::handleToFlush() const {
  return temporary_.writtenThrough ? platform::noHandle : temporary_.handle;
}

bool ReplacingWriter::rename(int flushError, std::string& problem) {
  if (flushError != 0) {
    return fail(flushError, problem);
  }
  const int closed = platform::closeFile(temporary_.handle);
  temporary_.handle = platform::noHandle;
  if (closed != 0) {
    return fail(closed, problem);
  }
  if (!temporary_.writtenThrough) {
    if (const int error = platform::replaceFile(temporary_.name, temporary_.destination);
        error != 0) {
      return fail(error, problem);
    }
  }
  temporary_ = {};
  return true;
}

bool ReplacingWriter::fail(int error, std::string& problem) {
  problem = refusal("cannot write", target_, error);
  discard();
  return false;
}

void ReplacingWriter::discard() {
  if (temporary_.handle != platform::noHandle) {
    (void)platform::closeFile(temporary_.handle); // its bytes are thrown away anyway
  }
  if (!temporary_.name.empty()) {
    (void)platform::removeFile(temporary_.name); // nothing better is left to do on a refusal
  }
  temporary_ = {};
}

bool isSameFile(const std::string& output, const std::string& input) {
  return output == input ||
         platform::sameFile(platform::identifyFile(output), platform::identifyFile(input));
}

void sayProblem(std::string_view command, std::string_view text) {
  std::string line = "kavri ";
  line += command;
  line += ": ";
  line += text;
  line += '\n';
  platform::writeCommandError(line.data(), line.size());
}

// A name with control bytes is written as a shell takes it back, the way `ls` and `stat` quote
// it: the plain runs in single quotes, each control byte as $'\n' or $'\033', a quote inside as
// \' (so "a\nb" shows as 'a'$'\n''b'); it stays on one line and names the file exactly.
std::string quoted(std::string_view name) {
  const auto isControl = [](char byte) {
    return static_cast<unsigned char>(byte) < 0x20 || byte == '\x7F';
  };
  if (std::none_of(name.begin(), name.end(), isControl)) {
    return "'" + std::string(name) + "'";
  }
  std::string text;
  bool inQuotes = false;
  for (char byte : name) {
    const bool plain = !isControl(byte) && byte != '\'';
    if (plain != inQuotes) {
      text += '\'';
      inQuotes = plain;
    }
    if (plain) {
      text += byte;
      continue;
    }
    if (byte == '\'') {
      text += "\\'";
      continue;
    }
    constexpr std::string_view letters = "abtnvfr"; // bytes 7 to 13
    const auto code = static_cast<unsigned char>(byte);
    text += "$'\\";
    if (code >= 7 && code <= 13) {
      text += letters[code - 7];
    } else {
      text += static_cast<char>('0' + (code >> 6));
      text += static_cast<char>('0' + ((code >> 3) & 7));
      text += static_cast<char>('0' + (code & 7));
    }
    text += '\'';
  }
  if (inQuotes) {
    text += '\'';
  }
  return text;
}

} // namespace kavri
