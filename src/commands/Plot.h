// `kavri plot REPORT -o OUTPUT.svg [--title TEXT]`: a report drawn as an SVG line chart, the
// report's places along x with their residue numbers (or atom serials) on the ticks.
#pragma once

#include <span>
#include <string_view>

namespace kavri {

/// Runs the plot command on the words after "plot"; returns the exit status: 0 when OUTPUT was
/// written, 1 when the report was refused (one line on standard error says why, and no OUTPUT
/// is written), 2 for words that do not make a plot command.
int runPlot(std::span<const std::string_view> arguments);

} // namespace kavri
