// The temporary files of the process, for both systems: each is made, renamed into place and
// removed under one hold, so that an ending by a signal (or by memory refused) can remove every
// one still there and keep any thread from making another meanwhile.
#pragma once

#include <list>
#include <mutex>
#include <string>

namespace kavri::platform::temporaries {

/// One name, its memory taken before the hold, so that keeping it under the hold allocates
/// nothing.
using Entry = std::list<std::string>;

/// Holds the list while a temporary file is made, renamed or removed. Once the process has
/// begun to end through `removeAllForGood`, never returns.
std::unique_lock<std::mutex> hold();

/// Keeps the one name of `entry` in the list (call under the hold).
void keep(Entry& entry);

/// Forgets a name the list holds, if it does (call under the hold).
void forget(const std::string& name);

/// Removes every name kept, by `remove`, under a hold that is never given back.
void removeAllForGood(void (*remove)(const std::string& name));

} // namespace kavri::platform::temporaries
