// How a command ends when something it cannot see coming ends it: a signal or memory refused.
// Either way its temporary files go first, so that what stays is the old output or the whole
// new one, never a part, and nothing hidden beside it.
#pragma once

#include <string_view>

namespace kavri {

/// Prepares the endings a command cannot see coming. A Ctrl+C, SIGTERM, SIGHUP or SIGQUIT
/// removes the temporary files under way and ends the process by its signal, as Unix tools
/// end (outputs already renamed into place stay); memory refused anywhere prints
/// "kavri COMMAND: not enough memory" and ends with status 1, temporary files removed too.
/// Call it once, before the command runs; `command` must outlive the run.
void watchCommandEndings(std::string_view command);

} // namespace kavri
