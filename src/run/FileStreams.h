// The numbered streams by which kavri knows every open file and the console, the opening and
// closing of files, and the two orderly ways a run ends. The table is process-wide: the
// interrupt notice closes its streams from a thread of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kavri {

/// The fixed number of a stream; it shows only in fatal reports, as "unit".
using StreamNumber = std::int32_t;

namespace streams {
inline constexpr StreamNumber consoleInput = -4;
inline constexpr StreamNumber consoleOutput = -1;
inline constexpr StreamNumber structure = 10;
inline constexpr StreamNumber profile = 13;
inline constexpr StreamNumber rmsfResidue = 14;
inline constexpr StreamNumber rmsfAtomic = 15;
inline constexpr StreamNumber bResidue = 16;
} // namespace streams

/// A file name as the user typed it: 80 bytes, blank-filled on the right, or NUL bytes where
/// nothing was ever stored.
using TypedName = std::array<char, 80>;

/// The name rule: leading blanks dropped, then trailing blanks and NULs in any mix.
std::string trimTypedName(std::string_view typed);

/// True when the typed name names an open stream (without regard to case) or an existing entry
/// that is not a folder. Never fails.
bool fileExists(std::string_view typed);

/// Connects stream 10 or 13 to an existing file for reading; raises the mapped report when the
/// system refuses.
void openExisting(StreamNumber stream, std::string_view typed);

/// Connects stream 14, 15 or 16 to the named report file, which afterwards exists and is
/// empty; an existing file is emptied in place, keeping its identity and attributes.
void createOrReplace(StreamNumber stream, std::string_view name);

/// Closes the stream's file, which stays on disk. Does nothing for a stream that is not open.
void closeStream(StreamNumber stream);

/// Closes every file stream still open; the console streams stay.
void closeAllStreams();

/// Hands one whole line to the system for a report stream or the console output: it reaches
/// the system in one write, and an ending waits for it. When the system refuses part-way, the
/// part that reached a regular file is cut away again, so that the file ends with the last
/// whole line, and the run ends with report 38 and the system's reason. A missing standard
/// output drops the line without a report.
void handOffLine(StreamNumber stream, const void* bytes, std::size_t count);

/// Reads at most `capacity` bytes of an open file stream.
platform::IoResult readStream(StreamNumber stream, void* into, std::size_t capacity);

/// Moves an open file stream back to its first byte. Returns the system's error code.
int rewindStream(StreamNumber stream);

/// The streams' part of every ending: waits for a line being handed to the system, keeps any
/// later use of a stream from starting (the thread that tries waits for the process to end),
/// and closes every file stream still open. A stream that a read is using at that moment is
/// left to the end of the process, which follows at once.
void closeStreamsAtEnd();

/// True when the calling thread holds the claim on the end of the run.
bool endingOnThisThread();

/// The quiet stop: prints nothing, closes every stream, ends with status 0.
[[noreturn]] void stopQuietly();

/// The normal end: closes every stream still open, ends with status 0.
[[noreturn]] void finishRun();

/// Ends the process with `status` after closing every stream. Only the first ending of a run
/// proceeds; a second one, from another thread, waits for the first to end the process.
[[noreturn]] void endRun(int status);

/// Claims the end of the run for the calling thread. Returns once the claim is held; a thread
/// that comes second never returns. Used by every way the run ends, before it writes anything.
void claimEndOfRun();

/// The system handle of an open file stream, or `platform::noHandle`.
platform::Handle streamHandle(StreamNumber stream);

/// The file name the stream carries in fatal reports: the trimmed name it was opened under,
/// "CONIN$" and "CONOUT$" for the console.
std::string streamFileName(StreamNumber stream);

} // namespace kavri
