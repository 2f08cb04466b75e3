// Whole inputs and outputs for the commands, on the functions of platform/Platform.h and zlib's
// inflate, which takes the gzip wrapper itself.
#include "commands/CommandIo.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "commands/CommandEndings.h"
#include "commands/CommandFiles.h"
#include "fixedcol/ByteOrderMark.h"
#include "platform/Platform.h"

namespace kavri {
namespace {

constexpr std::size_t firstBlock = std::size_t{1} << 20;

// Reads from `read` until the end of its data into `bytes`, sized for `expected` bytes (and one
// more, so that the end is met without growing), growing by doubling when there are more.
template <typename Read> int readAllInto(std::string& bytes, std::uint64_t expected, Read&& read) {
  std::size_t size = 0;
  bytes.resize(expected < std::numeric_limits<std::size_t>::max() / 2
                   ? std::max<std::size_t>(static_cast<std::size_t>(expected) + 1, firstBlock)
                   : firstBlock);
  for (;;) {
    if (size == bytes.size()) {
      bytes.resize(bytes.size() * 2);
    }
    platform::IoResult got = read(bytes.data() + size, bytes.size() - size);
    if (got.error != 0) {
      return got.error;
    }
    if (got.count == 0) {
      break;
    }
    size += got.count;
  }
  bytes.resize(size);
  return 0;
}

} // namespace

bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// One member after the other, as `gzip -c a b > ab.gz` writes them; the text is all of them in
// order, as gunzip gives it.
bool gunzip(std::string_view packed, std::string& text, std::string& problem) {
  text.clear();
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    problem = "cannot unpack its gzip data: not enough memory";
    return false;
  }
  // The stream's memory goes back however this ends, memory refused for `text` included.
  struct Ending {
    z_stream& stream;
    ~Ending() { inflateEnd(&stream); }
  } ending{stream};
  std::size_t used = 0;
  std::size_t size = 0;
  text.resize(std::max<std::size_t>(packed.size() * 4, firstBlock));
  int result = Z_OK;
  for (;;) {
    if (size == text.size()) {
      text.resize(text.size() * 2);
    }
    const std::size_t input =
        std::min<std::size_t>(packed.size() - used, std::numeric_limits<uInt>::max());
    const std::size_t room =
        std::min<std::size_t>(text.size() - size, std::numeric_limits<uInt>::max());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + used));
    stream.avail_in = static_cast<uInt>(input);
    stream.next_out = reinterpret_cast<Bytef*>(text.data() + size);
    stream.avail_out = static_cast<uInt>(room);
    result = inflate(&stream, Z_NO_FLUSH);
    used += input - stream.avail_in;
    size += room - stream.avail_out;
    if (result == Z_STREAM_END) {
      if (!isGzip(packed.substr(used))) {
        break; // the last member; anything after it is not gzip data and is left alone
      }
      result = inflateReset(&stream);
      continue;
    }
    if (result == Z_BUF_ERROR && used == packed.size() && stream.avail_out != 0) {
      break; // no more input before the end of a member
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      break;
    }
  }
  text.resize(size);
  if (result == Z_STREAM_END) {
    return true;
  }
  if (result == Z_MEM_ERROR) {
    problem = "cannot unpack its gzip data: not enough memory";
  } else if (result == Z_OK || result == Z_BUF_ERROR) {
    problem = "its gzip data is cut short";
  } else {
    problem = std::string("its gzip data is damaged") +
              (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : std::string());
  }
  return false;
}

bool readInput(const std::string& name, std::string& bytes, std::string& problem) {
  int error = 0;
  if (name == "-") {
    error = readAllInto(bytes, 0, [](void* into, std::size_t capacity) {
      return platform::readStandardInput(into, capacity);
    });
  } else {
    platform::OpenResult opened =
        platform::openFile(name, platform::OpenHow::Existing, platform::Access::ReadOnly);
    error = opened.error;
    if (error == 0) {
      // Closed however this ends, memory refused for `bytes` included; only read from:
      // nothing is lost.
      struct Closing {
        platform::Handle handle;
        ~Closing() { (void)platform::closeFile(handle); }
      } closing{opened.handle};
      std::uint64_t expected = 0;
      (void)platform::sizeHint(opened.handle, expected); // without it, 0: grown as it comes
      error = readAllInto(bytes, expected, [&](void* into, std::size_t capacity) {
        return platform::readBytes(opened.handle, into, capacity);
      });
    }
  }
  if (error != 0) {
    problem = inputName(name) + ": " + platform::errorText(error);
    return false;
  }
  if (isGzip(bytes)) {
    std::string text;
    if (!gunzip(bytes, text, problem)) {
      problem = inputName(name) + ": " + problem;
      return false;
    }
    bytes = std::move(text);
  }
  // A file saved by a Windows editor: read after its UTF-8 byte order mark; UTF-16 is refused.
  std::string_view text;
  std::string reason;
  if (!textOfWholeFile(bytes, text, reason)) {
    problem = inputName(name) + ": " + reason;
    return false;
  }
  bytes.erase(0, bytes.size() - text.size());
  return true;
}

bool writeOutput(const std::string& output, std::string_view bytes, std::string& problem) {
  if (output == "-") {
    const int error = platform::writeStandardOutput(bytes.data(), bytes.size());
    if (error != 0 && !platform::isClosedPipe(error)) {
      problem = "cannot write to standard output: " + platform::errorText(error);
    }
    return error == 0; // a reader that went away ends the command quietly, but not as a success
  }
  ReplacingWriter out(output);
  if (!out.open(problem)) {
    return false;
  }
  out.append(bytes);
  return out.commit(problem);
}

CommandOutput::CommandOutput(std::string output) : output_(std::move(output)) {}

CommandOutput::~CommandOutput() = default; // a writer never committed removes its file

bool CommandOutput::open(std::string& problem) {
  if (output_ == "-") {
    return true;
  }
  file_ = std::make_unique<ReplacingWriter>(output_);
  return file_->open(problem);
}

void CommandOutput::append(std::string_view bytes) {
  if (file_ != nullptr) {
    file_->append(bytes);
  } else {
    held_.append(bytes);
  }
}

bool CommandOutput::commit(std::string& problem) {
  return file_ != nullptr ? file_->commit(problem) : writeOutput(output_, held_, problem);
}

OutputBatch::OutputBatch(std::size_t groupSize) : groupSize_(groupSize) {
  waiting_.reserve(groupSize_);
}

OutputBatch::~OutputBatch() = default; // a group never committed removes its files

bool OutputBatch::write(std::size_t order, const std::string& output, std::string_view bytes,
                        std::string& problem, std::vector<std::string>& failures) {
  // The platform names each temporary file under its own hold, so threads open theirs at once.
  auto out = std::make_unique<ReplacingWriter>(output);
  if (!out->open(problem)) {
    return false;
  }
  out->append(bytes);
  if (!out->finishWriting(problem)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.emplace_back(order, std::move(out)); // room reserved: it cannot be refused
  if (waiting_.size() >= groupSize_) {
    // The group is every job's: memory refused while it is committed ends the command rather
    // than one job, so that no group is left half renamed.
    JobMemoryScope::Pause shared;
    commit(failures);
  }
  return true;
}

void OutputBatch::finish(std::vector<std::string>& failures) {
  std::lock_guard<std::mutex> lock(mutex_);
  commit(failures);
}

// Under mutex_. The group's outputs come in as their jobs end, in any order with -j; they are
// renamed in the batch's order, so that with -j 1 or -j 8 a crash leaves the same kind of
// prefix of each group.
void OutputBatch::commit(std::vector<std::string>& failures) {
  if (waiting_.empty()) {
    return;
  }
  std::sort(waiting_.begin(), waiting_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  failures.reserve(failures.size() + waiting_.size()); // no allocation fails half-way through
  std::vector<platform::Handle> handles;
  handles.reserve(waiting_.size());
  for (const auto& [order, out] : waiting_) {
    if (out->handleToFlush() != platform::noHandle) {
      handles.push_back(out->handleToFlush());
    }
  }
  const int flushed = handles.empty() ? 0 : platform::flushVolumesOf(handles);
  for (auto& [order, out] : waiting_) {
    std::string problem;
    if (!out->rename(flushed, problem)) {
      failures.push_back(std::move(problem));
    }
  }
  waiting_.clear();
}

std::string inputName(const std::string& name) {
  return name == "-" ? std::string("standard input") : quoted(name);
}

} // namespace kavri
