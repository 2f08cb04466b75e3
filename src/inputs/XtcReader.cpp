// The .xtc reader: GROMACS' compressed trajectory frames, XDR big-endian. A frame is a header
// (magic 1995, atoms, step, time, the box) and the coordinates: plain floats for 9 atoms or
// fewer, else integers on a grid of 1/precision nm packed into a bit stream. Decoded values are
// those of GROMACS' own reader bit for bit: each integer times the inverse precision, both as
// floats.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "inputs/TrajectoryFormats.h"

namespace kavri::trajectory {

namespace {

// A frame, by byte offset:
//    0 magic 1995         16 box, 9 floats (nm)   56 precision (float)   84 smallidx
//    4 atoms              52 atoms again          60 minint, 3 ints      88 n, the bytes that
//    8 step (int)         56 plain: 3 floats an   72 maxint, 3 ints         follow, padded to 4
//   12 time (float, ps)      atom when atoms <= 9                        92 the bit stream
constexpr std::uint32_t xtcMagic = 1995;
constexpr std::uint32_t xtcMagic2023 = 2023;
constexpr std::size_t plainHeaderBytes = 56;
constexpr std::size_t packedHeaderBytes = 92;
constexpr std::int32_t mostPlainAtoms = 9;

// The sizes of the small differences between neighbouring atoms: entry i holds about 2^(i/3),
// so three of them fill i bits. The stream names an entry (smallidx) and moves it up and down.
constexpr std::int32_t magicInts[] = {
    0,        0,        0,       0,       0,       0,       0,       0,       0,       8,
    10,       12,       16,      20,      25,      32,      40,      50,      64,      80,
    101,      128,      161,     203,     256,     322,     406,     512,     645,     812,
    1024,     1290,     1625,    2048,    2580,    3250,    4096,    5060,    6501,    8192,
    10321,    13003,    16384,   20642,   26007,   32768,   41285,   52015,   65536,   82570,
    104031,   131072,   165140,  208063,  262144,  330280,  416127,  524287,  660561,  832255,
    1048576,  1321122,  1664510, 2097152, 2642245, 3329021, 4194304, 5284491, 6658042, 8388607,
    10568983, 13316085, 16777216};
constexpr std::int32_t firstIdx = 9;
constexpr std::int32_t lastIdx = static_cast<std::int32_t>(std::size(magicInts));

// The bit stream may be read this far past its end within one atom's step (a big atom of
// 3 x 31 bits, a run of 10 small ones of up to 72 bits each) before the step's check sees it;
// the bytes there are zero.
constexpr std::size_t streamSlack = 256;

struct XtcHeader {
  std::int32_t atoms = 0;
  std::int32_t step = 0;
  float time = 0;
  std::size_t bytes = 0; // the whole frame
  // The packed frame's own fields.
  float precision = 0;
  std::int32_t minInt[3] = {};
  std::uint32_t sizeInt[3] = {};
  std::int32_t smallIdx = 0;
  std::size_t streamBytes = 0;
};

// The number of bits that hold every value below `size`: sizeofint of the format.
int bitsOf(std::uint32_t size) {
  int bits = 0;
  std::uint64_t num = 1;
  while (size >= num && bits < 32) {
    ++bits;
    num <<= 1;
  }
  return bits;
}

// The bits that hold every combination of three values below the sizes (their product as one
// number): sizeofints of the format, whose products reach 72 bits.
int bitsOfProduct(const std::uint32_t sizes[3]) {
  unsigned bytes[32] = {1};
  int count = 1;
  for (int i = 0; i < 3; ++i) {
    std::uint64_t carry = 0;
    int b = 0;
    for (; b < count; ++b) {
      carry = std::uint64_t{bytes[b]} * sizes[i] + carry;
      bytes[b] = static_cast<unsigned>(carry & 0xff);
      carry >>= 8;
    }
    while (carry != 0) {
      bytes[b++] = static_cast<unsigned>(carry & 0xff);
      carry >>= 8;
    }
    count = b;
  }
  int bits = 0;
  unsigned num = 1;
  --count;
  while (bytes[count] >= num) {
    ++bits;
    num *= 2;
  }
  return bits + count * 8;
}

// Checks the header at `p` (`got` bytes of it read) and fills `h`. Empty on success, else the
// reason.
std::string parseHeader(const unsigned char* p, std::size_t got, XtcHeader& h) {
  if (got < 4) {
    return "the file ends inside the frame's header";
  }
  const std::uint32_t magic = bigEndian32(p);
  if (magic == xtcMagic2023) {
    return "an .xtc frame of the 64-bit layout that GROMACS 2023 writes for very large systems "
           "(magic 2023), which is not read";
  }
  if (magic != xtcMagic) {
    return "no .xtc frame starts here (magic " + std::to_string(magic) + " instead of 1995)";
  }
  if (got < plainHeaderBytes) {
    return "the file ends inside the frame's header";
  }
  h.atoms = bigEndianInt(p + 4);
  h.step = bigEndianInt(p + 8);
  h.time = bigEndianFloat(p + 12);
  if (h.atoms < 0 || bigEndianInt(p + 52) != h.atoms) {
    return "the atom count " + std::to_string(h.atoms) + " is not valid (" +
           std::to_string(bigEndianInt(p + 52)) + " in the coordinates' header)";
  }
  if (h.atoms <= mostPlainAtoms) {
    h.bytes = plainHeaderBytes + 12 * static_cast<std::size_t>(h.atoms);
    return {};
  }
  if (got < packedHeaderBytes) {
    return "the file ends inside the frame's header";
  }
  h.precision = bigEndianFloat(p + 56);
  if (!(h.precision > 0) || !std::isfinite(h.precision)) {
    return "the precision is not a positive number";
  }
  for (int k = 0; k < 3; ++k) {
    h.minInt[k] = bigEndianInt(p + 60 + 4 * k);
    const std::int64_t span = std::int64_t{bigEndianInt(p + 72 + 4 * k)} - h.minInt[k] + 1;
    // The writer keeps every span below 2^31, so that one coordinate fits 31 bits.
    if (span < 1 || span > std::numeric_limits<std::int32_t>::max()) {
      return "the range of the coordinates is not valid";
    }
    h.sizeInt[k] = static_cast<std::uint32_t>(span);
  }
  h.smallIdx = bigEndianInt(p + 84);
  if (h.smallIdx < firstIdx || h.smallIdx >= lastIdx) {
    return "the size of the small differences is not valid";
  }
  const std::int32_t stream = bigEndianInt(p + 88);
  // Every atom takes at least one bit of the stream.
  if (stream < 0 || static_cast<std::uint64_t>(h.atoms) > 8 * static_cast<std::uint64_t>(stream)) {
    return "the length of the packed coordinates (" + std::to_string(stream) +
           " bytes) does not fit " + std::to_string(h.atoms) + " atoms";
  }
  h.streamBytes = static_cast<std::size_t>(stream);
  h.bytes = packedHeaderBytes + (h.streamBytes + 3) / 4 * 4;
  return {};
}

std::uint64_t byteSwapped(std::uint64_t v) {
  v = ((v & 0x00ff00ff00ff00ffull) << 8) | ((v >> 8) & 0x00ff00ff00ff00ffull);
  v = ((v & 0x0000ffff0000ffffull) << 16) | ((v >> 16) & 0x0000ffff0000ffffull);
  return (v << 32) | (v >> 32);
}

// The packed coordinates, read most significant bit first, as the writer put them.
class BitStream {
public:
  explicit BitStream(const unsigned char* bytes) : bytes_(bytes) {}

  // The next `count` bits (at most 56) as a number: receivebits of the format.
  std::uint64_t bits(int count) {
    std::uint64_t window = 0;
    std::memcpy(&window, bytes_ + (position_ >> 3), sizeof window);
    if constexpr (std::endian::native == std::endian::little) {
      window = byteSwapped(window);
    }
    window <<= (position_ & 7);
    position_ += static_cast<std::uint64_t>(count);
    return count == 0 ? 0 : window >> (64 - count);
  }

  // Three numbers below `sizes` packed as one number of `count` bits, stored as groups of 8
  // bits from the least significant one, the last group holding what is left (1 to 8 bits):
  // receiveints of the format. The third number is the remainder by sizes[2], the second the
  // next remainder by sizes[1], the first what is left. E.g. 20 bits: groups of 8, 8 and 4.
  void ints(int count, const std::uint32_t sizes[3], std::int32_t into[3]) {
    if (count <= 64) {
      // The whole groups at once, most significant bit first, then their order turned round.
      const int whole = (count - 1) / 8;
      std::uint64_t number = 0;
      if (whole > 0) {
        number = byteSwapped(bits(8 * whole)) >> (64 - 8 * whole);
      }
      number |= bits(count - 8 * whole) << (8 * whole);
      if (count <= 32) {
        const auto small = static_cast<std::uint32_t>(number);
        into[2] = static_cast<std::int32_t>(small % sizes[2]);
        const std::uint32_t rest = small / sizes[2];
        into[1] = static_cast<std::int32_t>(rest % sizes[1]);
        into[0] = static_cast<std::int32_t>(rest / sizes[1]);
        return;
      }
      into[2] = static_cast<std::int32_t>(number % sizes[2]);
      number /= sizes[2];
      into[1] = static_cast<std::int32_t>(number % sizes[1]);
      into[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(number / sizes[1]));
      return;
    }
    // Wider numbers (up to 72 bits from three sizes of 24 bits) are divided byte by byte.
    unsigned bytes[32] = {};
    int n = 0;
    while (count > 8) {
      bytes[n++] = static_cast<unsigned>(bits(8));
      count -= 8;
    }
    if (count > 0) {
      bytes[n++] = static_cast<unsigned>(bits(count));
    }
    for (int i = 2; i > 0; --i) {
      std::uint64_t number = 0;
      for (int j = n - 1; j >= 0; --j) {
        number = (number << 8) | bytes[j];
        const std::uint64_t quotient = number / sizes[i];
        bytes[j] = static_cast<unsigned>(quotient);
        number -= quotient * sizes[i];
      }
      into[i] = static_cast<std::int32_t>(number);
    }
    into[0] =
        static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24));
  }

  [[nodiscard]] std::uint64_t position() const { return position_; }

private:
  const unsigned char* bytes_;
  std::uint64_t position_ = 0;
};

// a + b - c with the wrap of 32-bit integers: a malformed stream may overflow, a valid one never.
std::int32_t wrapped(std::int32_t a, std::int32_t b, std::int32_t c) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b) -
                                   static_cast<std::uint32_t>(c));
}

// Unpacks the stream at `stream` into `xyz` up to `atoms` atoms. Empty on success, else the
// reason.
std::string unpack(const XtcHeader& h, const unsigned char* stream, std::size_t atoms,
                   std::span<float> xyz) {
  // The inverse is taken in double precision and kept as a float, and each coordinate is the
  // integer as a float times it: e.g. 1234 at precision 1000 is 1234.0f * 0.001f, not
  // 1234 / 1000.0f (the two differ in the last bit for some integers).
  const auto inverse = static_cast<float>(1.0 / static_cast<double>(h.precision));
  const bool large = (h.sizeInt[0] | h.sizeInt[1] | h.sizeInt[2]) > 0xffffff;
  const int bigBits[3] = {bitsOf(h.sizeInt[0]), bitsOf(h.sizeInt[1]), bitsOf(h.sizeInt[2])};
  const int bitSize = large ? 0 : bitsOfProduct(h.sizeInt);

  std::int32_t smallIdx = h.smallIdx;
  std::int32_t smaller = magicInts[std::max(firstIdx, smallIdx - 1)] / 2;
  std::int32_t smallNum = magicInts[smallIdx] / 2;
  std::uint32_t sizeSmall[3];
  std::fill(std::begin(sizeSmall), std::end(sizeSmall),
            static_cast<std::uint32_t>(magicInts[smallIdx]));

  const auto total = static_cast<std::size_t>(h.atoms);
  const std::uint64_t streamBits = 8 * static_cast<std::uint64_t>(h.streamBytes);
  BitStream in(stream);
  std::size_t read = 0; // atoms taken from the stream
  std::size_t out = 0;  // atoms written
  float* to = xyz.data();
  auto put = [&](const std::int32_t c[3]) {
    if (out < atoms) {
      to[3 * out] = static_cast<float>(c[0]) * inverse;
      to[3 * out + 1] = static_cast<float>(c[1]) * inverse;
      to[3 * out + 2] = static_cast<float>(c[2]) * inverse;
    }
    ++out;
  };
  // The run of small atoms that follows a big one; on purpose it keeps its value from one step
  // to the next when the stream's flag says nothing changed.
  std::uint32_t run = 0;
  while (read < total && out < atoms) {
    if (in.position() > streamBits) {
      return "the packed coordinates end before atom " + std::to_string(read + 1);
    }
    std::int32_t thisCoord[3];
    if (large) {
      for (int k = 0; k < 3; ++k) {
        thisCoord[k] = static_cast<std::int32_t>(in.bits(bigBits[k]));
      }
    } else {
      in.ints(bitSize, h.sizeInt, thisCoord);
    }
    ++read;
    std::int32_t prevCoord[3];
    for (int k = 0; k < 3; ++k) {
      thisCoord[k] = wrapped(thisCoord[k], h.minInt[k], 0);
      prevCoord[k] = thisCoord[k];
    }
    int isSmaller = 0;
    if (in.bits(1) == 1) {
      run = static_cast<std::uint32_t>(in.bits(5));
      isSmaller = static_cast<int>(run % 3);
      run -= static_cast<std::uint32_t>(isSmaller);
      --isSmaller;
    }
    if (run > 0) {
      for (std::uint32_t k = 0; k < run; k += 3) {
        if (read >= total) {
          return "the packed coordinates hold more atoms than the frame's " + std::to_string(total);
        }
        std::int32_t small[3];
        in.ints(smallIdx, sizeSmall, small);
        ++read;
        for (int d = 0; d < 3; ++d) {
          small[d] = wrapped(small[d], prevCoord[d], smallNum);
        }
        if (k == 0) {
          // The writer puts the first two atoms of a run in the other order, so that a water's
          // oxygen comes before its hydrogens: the small one is the first atom.
          put(small);
          put(prevCoord);
        } else {
          put(small);
        }
        std::copy(std::begin(small), std::end(small), std::begin(prevCoord));
      }
    } else {
      put(thisCoord);
    }
    smallIdx += isSmaller;
    if (isSmaller < 0) {
      smallNum = smaller;
      smaller = smallIdx > firstIdx ? magicInts[smallIdx - 1] / 2 : 0;
    } else if (isSmaller > 0) {
      if (smallIdx >= lastIdx) {
        return "the size of the small differences leaves the table at atom " + std::to_string(read);
      }
      smaller = smallNum;
      smallNum = magicInts[smallIdx] / 2;
    }
    if (smallIdx < firstIdx) {
      return "the size of the small differences leaves the table at atom " + std::to_string(read);
    }
    std::fill(std::begin(sizeSmall), std::end(sizeSmall),
              static_cast<std::uint32_t>(magicInts[smallIdx]));
  }
  if (in.position() > streamBits) {
    return "the packed coordinates end before atom " + std::to_string(read);
  }
  return {};
}

} // namespace

bool indexXtc(ReadableFile& file, TrajectoryIndex& index, std::string& problem) {
  std::uint64_t offset = 0;
  unsigned char head[packedHeaderBytes];
  for (std::size_t frame = 0;; ++frame) {
    std::size_t got = 0;
    std::string reason;
    if (!file.readAt(offset, head, sizeof head, got, reason)) {
      problem = framePrefix(frame) + reason;
      return false;
    }
    if (got == 0 && frame > 0) {
      return true;
    }
    XtcHeader h;
    reason = parseHeader(head, got, h);
    if (reason.empty()) {
      bool whole = false;
      if (!file.reaches(offset + h.bytes, whole, reason)) {
        problem = framePrefix(frame) + reason;
        return false;
      }
      if (!whole) {
        reason = "the file ends inside the frame";
      }
    }
    if (!reason.empty()) {
      problem = framePrefix(frame) + reason;
      return false;
    }
    index.frames.push_back({offset, h.bytes, h.step, static_cast<double>(h.time), h.atoms});
    offset += h.bytes;
  }
}

bool decodeXtc(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
               std::size_t atoms, std::span<float> xyz, FrameBox& box,
               std::vector<unsigned char>& bytes, std::string& problem) {
  const TrajectoryFrame& described = index.frames[frame];
  const auto count = static_cast<std::size_t>(described.bytes);
  if (bytes.size() < count + streamSlack) {
    // Room for the longest frame of the file at once: packed frames of one size differ in
    // length, and a decoder allocates nothing once it has served its first frame.
    std::uint64_t longest = count;
    for (const TrajectoryFrame& other : index.frames) {
      longest = std::max(longest, other.bytes);
    }
    bytes.resize(static_cast<std::size_t>(longest) + streamSlack);
  }
  if (!readFrameBytes(file, frame, described.offset, count, bytes, problem)) {
    return false;
  }
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(count),
            bytes.begin() + static_cast<std::ptrdiff_t>(count + streamSlack), 0);
  const unsigned char* p = bytes.data();
  XtcHeader h;
  std::string reason = parseHeader(p, count, h);
  if (reason.empty() && (h.bytes != count || h.atoms != described.atoms)) {
    reason = "the frame has changed since the file was indexed";
  }
  if (!reason.empty()) {
    problem = framePrefix(frame) + reason;
    return false;
  }
  for (std::size_t i = 0; i < 9; ++i) {
    box[i] = static_cast<double>(bigEndianFloat(p + 16 + 4 * i));
  }
  if (h.atoms <= mostPlainAtoms) {
    for (std::size_t i = 0; i < 3 * atoms; ++i) {
      xyz[i] = bigEndianFloat(p + plainHeaderBytes + 4 * i);
    }
    return true;
  }
  reason = unpack(h, p + packedHeaderBytes, atoms, xyz);
  if (!reason.empty()) {
    problem = framePrefix(frame) + reason;
    return false;
  }
  return true;
}

} // namespace kavri::trajectory
