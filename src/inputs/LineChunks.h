// The commands' reading of a large text: cut into chunks at line ends as it streams from its
// source, each chunk worked on by one of several threads, the results taken in file order, so
// that any number of threads gives the same result.
#pragma once

#include <cstddef>
#include <string_view>

#include "inputs/InputSource.h"

namespace kavri {

/// What is done with the chunks: `work` on any thread, for a chunk in `slot` (each slot is
/// worked on by one thread at a time), then `merge` of that slot on the calling thread, the
/// chunks in file order.
class ChunkWork {
public:
  /// Works on `lines`: whole lines, each with its LF (the last one of the text may lack it),
  /// each cut to `keptColumns` bytes before its line end.
  virtual void work(std::size_t slot, std::string_view lines) = 0;
  /// Takes the result of the chunk in `slot`. False when no later chunk is wanted (the end of
  /// the data was met): the text is still read to its end, so that a fault in it is seen.
  virtual bool merge(std::size_t slot) = 0;

protected:
  ~ChunkWork() = default;
};

/// The bytes of a line that a chunk keeps: every layout the commands read lies within them.
inline constexpr std::size_t keptColumns = 256;

/// The bytes of a chunk: 1 MiB unless a test asks for fewer (at least 2 x `keptColumns`).
std::size_t chunkBytes();
void setChunkBytes(std::size_t bytes);

/// The slots `readInChunks` uses with `threads` threads: one chunk being read, and some for
/// every thread, so that none waits for the next.
std::size_t chunkSlots(unsigned threads);

/// Reads the whole text of `source` in chunks handed to `work`, `threads` at a time (1: all on
/// the calling thread). False when the source fails (it tells why) or when memory for the
/// chunks or threads runs out (`noMemory` set).
[[nodiscard]] bool readInChunks(InputSource& source, unsigned threads, ChunkWork& work,
                                bool& noMemory);

} // namespace kavri
