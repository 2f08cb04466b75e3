// An in-memory stand-in for the whole operating-system surface: files and folders held as
// strings, a scripted console, and countdowns after which the system refuses reads, writes,
// seeks, length cuts or memory. Linked in place of the real platform in kavri_fault_tests.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kavri::fake {

/// Error codes the fake hands out by default; they follow the POSIX numbering, so that
/// `platform::classifyRefusal`, the real platform's own (PlatformPosixRefusal.cpp, linked into
/// the fault tests), maps them as on the real system.
inline constexpr int readError = EIO;
inline constexpr int writeError = ENOSPC;
inline constexpr int seekError = ESPIPE;

class FakePlatform {
public:
  /// Forgets every file, handle, console script, countdown and count.
  void reset();

  // Files and folders, by the exact name the core uses.

  /// Creates or replaces a file.
  void addFile(const std::string& name, std::string contents, bool readOnly = false);
  void addFolder(const std::string& name);
  void removeName(const std::string& name);
  bool fileExists(const std::string& name) const;
  /// The bytes of a file; empty for a missing one.
  std::string fileContents(const std::string& name) const;
  /// Every later opening of `name` fails with `error`.
  void refuseOpen(const std::string& name, int error);
  /// Every later read-write opening of `name` fails with `error`; read-only ones succeed.
  void refuseReadWriteOpen(const std::string& name, int error);
  /// The names of every file, in sorted order.
  std::vector<std::string> fileNames() const;
  /// The number of handles open now.
  std::size_t openHandles() const;

  // Countdowns: the first `calls` calls succeed, every later one fails with `error`.

  void failReadsAfter(int calls, int error = readError);
  void failWritesAfter(int calls, int error = writeError);
  void failSeeksAfter(int calls, int error = seekError);
  void failSeeks(int error = seekError) { failSeeksAfter(0, error); }
  void failTruncatesAfter(int calls, int error = EACCES);
  /// The `n`-th call of `platform::flushVolumesOf` from now on (counting 1, 2, ...) refuses
  /// with `error`; the others succeed.
  void refuseGroupFlush(std::size_t n, int error = EIO);
  /// The `n`-th call of `platform::flushVolumesOf` from now on first runs `hook`, without
  /// holding the fake's state: a flush that takes its time while other threads go on.
  void pauseInsideGroupFlush(std::size_t n, void (*hook)());
  /// Allocations return nullptr once `calls` of them have succeeded.
  void failAllocationsAfter(int calls);
  /// The first `calls` writes of a file succeed; the next one moves `moved` of its bytes (at
  /// most all of them) and then meets `error`, as a write does that fills the disk part-way;
  /// every later one fails with `error`.
  void failWritesPartwayAfter(int calls, std::size_t moved, int error = writeError);
  /// The same for standard output.
  void failStandardOutputPartwayAfter(int calls, std::size_t moved, int error = writeError);
  /// The write of a file after the first `calls` moves `moved` bytes, runs `hook` (without
  /// holding the fake's state, so another thread may use the fake meanwhile), then moves the
  /// rest: a line caught in the middle of its hand-off.
  void pauseInsideWrite(int calls, std::size_t moved, void (*hook)());
  /// Operator new refuses once `calls` of its calls have succeeded, and goes on refusing until
  /// the reserve is released (`platform::releaseReserve`). Needs tests/support/FakeAllocations.cpp
  /// linked into the program.
  void failNewAfter(long calls);
  /// The calls of operator new since the last reset.
  std::size_t newCalls() const;
  /// Operator new refuses every request for at least `bytes` bytes (0: none), whatever the
  /// reserve: a file too large for the memory there is. Needs FakeAllocations.cpp too.
  void failNewOf(std::size_t bytes);
  /// The `n`-th platform call from now on (counting 1, 2, ...) among those that can fail fails:
  /// attributes (the name is missing), opening (EIO), emptying (EIO), reading (EIO), writing
  /// (half the bytes, then ENOSPC), seeking (ESPIPE), closing (EIO), standard input (EIO),
  /// standard output (half the bytes, then ENOSPC), memory (none), taking bytes back (EIO), and
  /// of a replacing write the temporary file, putting it on storage, its rename and its removal
  /// (EIO each).
  /// 0 fails none.
  void failPlatformCall(std::size_t n);
  /// The platform calls that can fail, counted since the last reset.
  std::size_t platformCalls() const;
  /// Standard output takes bytes back like a regular file (`cutBackStandardOutput`); by
  /// default it is a pipe, which cannot.
  void makeStandardOutputAFile(bool on);
  /// True while the memory set aside by `platform::setAsideReserve` has not been released.
  bool reserveHeld() const;
  /// Lifts every countdown; the calls succeed again.
  void clearFailures();
  /// Each read of a file hands over at most `bytes` bytes, as a pipe may.
  void limitReadSize(std::size_t bytes);

  // What the core asked of the system.

  /// The calls that put files on storage and rename them, in order: "flush H1 H2 ..." with
  /// the handles flushed, "rename TARGET".
  std::vector<std::string> storageCalls() const;
  std::size_t readCalls() const;
  /// The largest capacity a read of a file asked for.
  std::size_t largestReadRequest() const;
  std::size_t seekCalls() const;
  std::size_t allocationCalls() const;
  /// Allocations not yet released.
  std::size_t liveAllocations() const;
  /// The largest number of bytes one allocation asked for since the last reset.
  std::size_t largestAllocation() const;
  /// The most bytes operator new held at once since `resetPeakNewBytes` (or the start). Needs
  /// tests/support/FakeAllocations.cpp linked into the program.
  std::size_t peakNewBytes() const;
  void resetPeakNewBytes();

  // The console.

  /// The bytes standard input delivers, then its end.
  void setStandardInput(std::string bytes);
  void failStandardInputAfter(int calls, int error = EIO);
  void failStandardOutputAfter(int calls, int error = EBADF);
  std::string standardOutput() const;
  std::string standardError() const;
  /// The part of standard error written through `platform::writeCommandError`, the door of a
  /// command's messages (UTF-8, written wide to a Windows console).
  std::string commandError() const;
  /// Standard error is also copied to the process's own (on by default), so that death tests
  /// see the fatal report.
  void mirrorStandardError(bool on);

  /// `platform::isAloneOnConsole` answers `alone` (false by default): the console window of
  /// a double-clicked program.
  void setAloneOnConsole(bool alone);

  // Error texts, stack and interrupts.

  /// The wording `platform::errorText` gives for `error`; "fake error N" otherwise.
  void setErrorText(int error, std::string text);
  /// The frames `platform::walkStack` visits; `complete` false makes the walk end abnormally.
  void setStackFrames(std::vector<platform::FrameDescription> frames, bool complete = true);
  /// The handler registered through `platform::watchInterrupts`, nullptr when none.
  platform::InterruptHandler interruptHandler() const;
  /// Runs `hook` inside `platform::endProcess`, just before the process ends: a death test can
  /// look there at state that only the dying process has.
  void runAtEndProcess(void (*hook)());
};

/// The one fake of the process.
FakePlatform& fakePlatform();

namespace detail {
/// Operator new's countdown (negative for never) and count; lock-free, since operator new
/// runs everywhere, also under the fake's own lock.
extern std::atomic<long> newCallsLeft;
extern std::atomic<std::size_t> newCallCount;
/// The bytes operator new holds now, and the most it held at once.
extern std::atomic<std::size_t> newBytesLive;
extern std::atomic<std::size_t> newBytesPeak;
/// The size from which operator new refuses; 0 for none.
extern std::atomic<std::size_t> newRefusedFrom;
/// Above zero while the calling thread is inside the fake, whose allocations are never refused.
extern thread_local int insideFake;
} // namespace detail

} // namespace kavri::fake
