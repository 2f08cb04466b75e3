// STUB
#include "reports/AtomicRmsf.h"
namespace kavri {
float rmsfFromBFactor(float b) { return b; }
void writeAtomicRmsf(const AtomTable&, StreamNumber) {}
} // namespace kavri
