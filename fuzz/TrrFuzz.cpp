// Fuzz target of the .trr reader: any bytes are indexed and decoded through the real reader
// without a fault of memory (TrajectoryFuzzing.h says what is held). Every frame of the index
// holds at least its atoms' coordinates in single precision after a header of 84 bytes.
//
// Input: the bytes of the file, read as they are.
#include "FuzzSupport.h"
#include "TrajectoryFuzzing.h"

namespace {

void trrFrames(const kavri::TrajectoryIndex& index, std::string_view bytes) {
  using namespace kavri;
  if (index.format != TrajectoryFormat::Trr) {
    return;
  }
  for (const TrajectoryFrame& frame : index.frames) {
    fuzz::check(frame.bytes >= 84 + 12 * std::uint64_t(frame.atoms),
                "a .trr frame of the index holds its coordinates", bytes);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::fuzz::fuzzTrajectory(kavri::fuzz::bytesOf(data, size), trrFrames);
  return 0;
}
