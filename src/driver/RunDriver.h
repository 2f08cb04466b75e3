// The order of the whole run: banner, menu, structure file, the questions of the chosen mode,
// the report, the closing of every stream and the final wait.
#pragma once

namespace kavri {

/// The menu choice, held as the real number typed and compared exactly with 1, 2 and 3.
using ConversionMode = float;

/// Runs the dialogue and the chosen conversion once. Returns after the final wait; the caller
/// ends the run with `finishRun`.
void runDriver();

} // namespace kavri
