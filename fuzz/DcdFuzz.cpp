// Fuzz target of the .dcd reader: any bytes are indexed and decoded through the real reader
// without a fault of memory (TrajectoryFuzzing.h says what is held). The frames of a .dcd file
// follow each other without a gap, all of one length and one atom count, each at least the
// three coordinate records of its atoms.
//
// Input: the bytes of the file, read as they are.
#include "FuzzSupport.h"
#include "TrajectoryFuzzing.h"

namespace {

void dcdFrames(const kavri::TrajectoryIndex& index, std::string_view bytes) {
  using namespace kavri;
  if (index.format != TrajectoryFormat::Dcd) {
    return;
  }
  const TrajectoryFrame& first = index.frames.front();
  fuzz::check(first.bytes >= 3 * (4 * std::uint64_t(first.atoms) + 8) && first.atoms > 0,
              "a .dcd frame holds three records of its atoms", bytes);
  for (std::size_t k = 1; k < index.frames.size(); ++k) {
    const TrajectoryFrame& frame = index.frames[k];
    fuzz::check(frame.bytes == first.bytes && frame.atoms == first.atoms &&
                    frame.offset == index.frames[k - 1].offset + first.bytes,
                "the .dcd frames follow each other, all alike", bytes);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavri::fuzz::fuzzTrajectory(kavri::fuzz::bytesOf(data, size), dcdFrames);
  return 0;
}
