// STUB
#include "inputs/ProfileReader.h"
namespace kavri {
void mergeProfile(StreamNumber, AtomTable&) {}
} // namespace kavri
