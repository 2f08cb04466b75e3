// Chunks from a source: the calling thread reads each into a slot of its own, up to the last
// line end in it, and carries the partial line to the next chunk; worker threads take the
// filled slots; the calling thread merges them in the order they were read and reuses their
// slots. A line longer than the kept columns keeps its start and loses the rest, so memory
// stays bounded whatever the text holds (a gzip bomb of one endless line among them).
#include "inputs/LineChunks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace kavri {
namespace {

std::atomic<std::size_t> chunkSize{std::size_t{1} << 20};

// The memory of one slot, from the platform.
struct SlotBuffer {
  char* bytes = nullptr;
  ~SlotBuffer() { platform::releaseBytes(bytes); }
};

// Fills slots with whole lines from the source.
class ChunkCutter {
public:
  ChunkCutter(InputSource& source, std::size_t capacity) : source_(source), capacity_(capacity) {}

  // Fills `buffer` (of `capacity` bytes) with the next chunk: its size, 0 once the text has
  // ended. False when the source fails.
  bool fill(char* buffer, std::size_t& size) {
    for (;;) {
      std::size_t n = carry_.size();
      std::memcpy(buffer, carry_.data(), n);
      carry_.clear();
      while (n < capacity_ && !atEnd_) {
        std::size_t got = 0;
        if (!source_.read(buffer + n, capacity_ - n, got)) {
          return false;
        }
        if (got == 0) {
          atEnd_ = true;
          break;
        }
        if (skipping_) {
          // The rest of a line cut to its kept columns goes, up to its line end.
          const void* lf = std::memchr(buffer + n, '\n', got);
          if (lf == nullptr) {
            continue;
          }
          const std::size_t dropped =
              static_cast<std::size_t>(static_cast<const char*>(lf) - (buffer + n));
          std::memmove(buffer + n, buffer + n + dropped, got - dropped);
          got -= dropped;
          skipping_ = false;
        }
        n += got;
      }
      if (atEnd_) {
        size = n;
        return true;
      }
      std::size_t whole = n;
      while (whole > 0 && buffer[whole - 1] != '\n') {
        --whole;
      }
      const std::size_t partial = n - whole;
      if (partial > keptColumns) {
        carry_.assign(buffer + whole, keptColumns);
        skipping_ = true;
      } else {
        carry_.assign(buffer + whole, partial);
      }
      if (whole > 0) {
        size = whole;
        return true;
      }
      // A buffer with no line end at all holds the start of one long line: read on.
    }
  }

private:
  InputSource& source_;
  std::size_t capacity_;
  std::string carry_; // the partial line at the end of the last chunk, at most keptColumns
  bool skipping_ = false;
  bool atEnd_ = false;
};

// The workers and the hand-off of slots between them and the calling thread.
class Workers {
public:
  Workers(ChunkWork& work, std::vector<SlotBuffer>& buffers, std::vector<std::size_t>& sizes)
      : work_(work), buffers_(buffers), sizes_(sizes), done_(buffers.size(), false) {}

  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }

  // Starts up to `count` threads; the number started.
  std::size_t start(unsigned count) {
    try {
      for (unsigned t = 0; t < count; ++t) {
        threads_.emplace_back([this] { run(); });
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the same result, later.
    }
    return threads_.size();
  }

  void hand(std::size_t slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[slot] = false;
      queue_.push_back(slot);
    }
    wanted_.notify_one();
  }

  void waitFor(std::size_t slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_[slot]; });
  }

private:
  void run() {
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
          return;
        }
        slot = queue_.front();
        queue_.pop_front();
      }
      work_.work(slot, std::string_view(buffers_[slot].bytes, sizes_[slot]));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[slot] = true;
      }
      finished_.notify_all();
    }
  }

  ChunkWork& work_;
  std::vector<SlotBuffer>& buffers_;
  std::vector<std::size_t>& sizes_;
  std::vector<bool> done_;
  std::deque<std::size_t> queue_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace

std::size_t chunkBytes() { return chunkSize.load(); }

void setChunkBytes(std::size_t bytes) { chunkSize = std::max(bytes, 2 * keptColumns); }

std::size_t chunkSlots(unsigned threads) { return threads <= 1 ? 1 : 2 * std::size_t{threads}; }

bool readInChunks(InputSource& source, unsigned threads, ChunkWork& work, bool& noMemory) {
  noMemory = false;
  const std::size_t capacity = chunkBytes();
  const std::size_t slots = chunkSlots(threads);
  std::vector<SlotBuffer> buffers(slots);
  std::vector<std::size_t> sizes(slots, 0);
  for (SlotBuffer& buffer : buffers) {
    buffer.bytes = static_cast<char*>(platform::allocateBytes(capacity));
    if (buffer.bytes == nullptr) {
      noMemory = true;
      return false;
    }
  }
  ChunkCutter cutter(source, capacity);
  bool merging = true;
  if (slots == 1) {
    for (;;) {
      if (!cutter.fill(buffers[0].bytes, sizes[0])) {
        return false;
      }
      if (sizes[0] == 0) {
        return true;
      }
      if (merging) {
        work.work(0, std::string_view(buffers[0].bytes, sizes[0]));
        merging = work.merge(0);
      }
    }
  }
  Workers workers(work, buffers, sizes);
  if (workers.start(threads) == 0) {
    // No thread at all: the calling thread works on every chunk itself.
    for (;;) {
      if (!cutter.fill(buffers[0].bytes, sizes[0])) {
        return false;
      }
      if (sizes[0] == 0) {
        return true;
      }
      if (merging) {
        work.work(0, std::string_view(buffers[0].bytes, sizes[0]));
        merging = work.merge(0);
      }
    }
  }
  std::size_t filled = 0; // chunks handed to the workers
  std::size_t merged = 0; // chunks merged, in order
  bool atEnd = false;
  bool failed = false;
  for (;;) {
    if (!atEnd && filled - merged < slots) {
      const std::size_t slot = filled % slots;
      if (!cutter.fill(buffers[slot].bytes, sizes[slot])) {
        failed = true;
        atEnd = true;
      } else if (sizes[slot] == 0) {
        atEnd = true;
      } else if (merging) {
        workers.hand(slot);
        ++filled;
      }
      continue;
    }
    if (merged == filled) {
      break;
    }
    const std::size_t slot = merged % slots;
    workers.waitFor(slot);
    merging = merging && work.merge(slot);
    ++merged;
  }
  return !failed;
}

} // namespace kavri
