// `kavri paint STRUCTURE REPORT -o OUTPUT`: a copy of the structure whose atom lines carry the
// report's values in their B-factor columns, every other byte as it was.
#pragma once

#include <span>
#include <string_view>

namespace kavri {

/// Runs the paint command on the words after "paint"; returns the exit status: 0 when OUTPUT
/// was written, 1 when the files were refused (one line on standard error says why, and no
/// OUTPUT is written), 2 for words that do not make a paint command.
int runPaint(std::span<const std::string_view> arguments);

} // namespace kavri
