// Fuzz target of the .xtc reader: any bytes are indexed and decoded through the real reader
// without a fault of memory (TrajectoryFuzzing.h says what is held). An .xtc frame is 56 bytes
// and 12 an atom up to 9 atoms, else a packed frame of at least 92 bytes, a multiple of 4.
//
// Input: the bytes of the file, read as they are.
#include "FuzzSupport.h"
#include "TrajectoryFuzzing.h"

namespace {

void xtcFrames(const kavri::TrajectoryIndex& index, std::string_view bytes) {
  using namespace kavri;
  if (index.format != TrajectoryFormat::Xtc) {
    return;
  }
  for (const TrajectoryFrame& frame : index.frames) {
    const bool plain = frame.atoms <= 9 && frame.bytes == 56 + 12 * std::uint64_t(frame.atoms);
    const bool packed = frame.atoms > 9 && frame.bytes >= 92 && frame.bytes % 4 == 0;
    fuzz::check(plain || packed, "an .xtc frame's length follows from its header", bytes);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::fuzz::fuzzTrajectory(kavri::fuzz::bytesOf(data, size), xtcFrames);
  return 0;
}
