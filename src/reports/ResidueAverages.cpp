// STUB
#include "reports/ResidueAverages.h"
namespace kavri {
void writeResidueAverages(const AtomTable&, AveragedValue, StreamNumber, char) {}
} // namespace kavri
