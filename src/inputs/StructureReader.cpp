// STUB
#include "inputs/StructureReader.h"
namespace kavri {
void loadStructure(StreamNumber, AtomTable&) {}
} // namespace kavri
