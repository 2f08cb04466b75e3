// Gzip data for the tests of the commands' inputs, made with zlib as gzip makes it.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <string_view>

namespace kavri::test {

/// The gzip form of `text`, in `members` members as `gzip -c a b` writes them.
inline std::string gzipped(std::string_view text, int members = 1) {
  std::string packed;
  const std::size_t step = text.size() / static_cast<std::size_t>(members) + 1;
  for (std::size_t at = 0; at < text.size() || packed.empty(); at += step) {
    const std::string_view part = text.substr(at, step);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(part.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    stream.avail_in = static_cast<uInt>(part.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    packed += out;
  }
  return packed;
}

} // namespace kavri::test
