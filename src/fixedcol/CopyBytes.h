// The copy of a short run of bytes that the reader's text fields and the writer's formed
// fields both make many millions of times: short runs go without a call.
#pragma once

#include <cstddef>
#include <cstring>

namespace kavri {

/// Copies `width` bytes (at least 1) from `in` to `out`: two overlapping copies of 4 bytes for
/// 4 to 8 bytes, three single bytes for 1 to 3, a plain copy beyond.
[[gnu::always_inline]] inline void copyBytes(char* out, const char* in, std::size_t width) {
  if (width > 8) {
    std::memcpy(out, in, width);
  } else if (width >= 4) {
    char head[4];
    char tail[4];
    std::memcpy(head, in, 4);
    std::memcpy(tail, in + width - 4, 4);
    std::memcpy(out, head, 4);
    std::memcpy(out + width - 4, tail, 4);
  } else {
    char first = in[0];
    char middle = in[width / 2];
    char last = in[width - 1];
    out[0] = first;
    out[width / 2] = middle;
    out[width - 1] = last;
  }
}

} // namespace kavri
