// The fake's state and every function of platform/Platform.h on it. One mutex guards it all,
// since the interrupt notice and the end of a run may reach it from another thread.
#include "support/FakePlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kavri {

namespace fake::detail {
// Operator new reads these without the mutex, since it also runs while the fake holds it; hence
// atomics. A countdown of -1 refuses nothing, and one of 0 refuses until it is set again.
std::atomic<long> newCallsLeft{-1};
std::atomic<std::size_t> newCallCount{0};
std::atomic<std::size_t> newBytesLive{0};
std::atomic<std::size_t> newBytesPeak{0};
// Requests of this many bytes or more are refused; 0 switches the rule off.
std::atomic<std::size_t> newRefusedFrom{0};
// How deep this thread is inside the fake. While it is above zero, operator new refuses nothing;
// being per thread, it does not shield the tool's allocations on another thread.
thread_local int insideFake = 0;
} // namespace fake::detail

namespace {

// A name and the handles opened on it share one entry, so a handle goes on working on its contents
// after the name is removed or given to another entry.
struct Entry {
  std::string contents;
  bool readOnly = false;
  bool isFolder = false;
};

// Each open gets its own position, while the contents are shared through the entry.
struct OpenFile {
  std::shared_ptr<Entry> entry;
  std::size_t position = 0;
  platform::Access access = platform::Access::ReadOnly;
};

// Calls left before the system refuses; negative for never.
struct Countdown {
  // With left at 2, two calls pass and the third and later ones are refused, until the countdown
  // is replaced.
  int left = -1;
  int error = 0;
  std::size_t moved = 0; // bytes a refused write still moves, the first time only

  // True when this call is refused.
  bool refuses() {
    if (left < 0) {
      return false;
    }
    // Stays at zero, so the refusal lasts, unlike that of the sweep, which hits a single call.
    if (left == 0) {
      return true;
    }
    --left;
    return false;
  }
};

constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

// Whoever touches a member holds the mutex through Lock. Hooks are copied out and run after the
// mutex is let go, because a hook may call the fake itself and the mutex cannot be taken twice by
// one thread.
struct State {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Entry>> names;
  std::map<std::string, int> openRefusals;
  // Applies to opens that write; openRefusals applies to every open of the name.
  std::map<std::string, int> readWriteRefusals;
  std::map<platform::Handle, OpenFile> handles;
  // Counts up and is not reused before a reset, so a stale handle is met with EBADF instead of
  // reaching a newer file.
  platform::Handle nextHandle = 100;
  Countdown reads, writes, seeks, truncates, allocations, input, output;
  std::size_t groupFlushes = 0;      // calls of flushVolumesOf
  std::size_t refusedGroupFlush = 0; // the one that refuses, counting from 1; 0 for none
  int groupFlushError = 0;
  std::size_t pausedGroupFlush = 0; // the one that runs flushHook first; 0 for none
  void (*flushHook)() = nullptr;
  std::size_t readLimit = noLimit;
  std::size_t readCalls = 0;
  std::size_t largestReadRequest = 0;
  std::size_t seekCalls = 0;
  std::size_t allocationCalls = 0;
  std::size_t largestAllocation = 0;
  std::size_t liveAllocations = 0;
  std::size_t platformCalls = 0;
  // A position in the count of platformCalls, not a number of calls still to go.
  std::size_t failingCall = 0; // 0 for none
  bool outputIsFile = false;
  bool reserveHeld = false;
  int pauseLeft = -1; // writes before the paused one; negative for none
  std::size_t pauseMoved = 0;
  void (*pauseHook)() = nullptr;
  std::string standardInput;
  // Stays within standardInput, which readStandardInput needs for its subtraction;
  // setStandardInput sets it back together with the bytes.
  std::size_t inputPosition = 0;
  std::string standardOutput;
  std::string standardError;
  std::string commandError; // what of it came through writeCommandError
  bool mirror = true;
  bool aloneOnConsole = false;
  std::map<int, std::string> errorTexts;
  std::vector<platform::FrameDescription> frames;
  bool framesComplete = true;
  platform::InterruptHandler interruptHandler = nullptr;
  void (*endHook)() = nullptr;
  std::vector<std::string> storageCalls; // flushes and renames, in order
  std::vector<std::string> temporaries; // made by createTemporaryBeside, not yet renamed or removed
  bool temporariesRemoved = false;      // removeTemporaryFiles ran: no more are made

  // Called with the mutex held. Open handles are dropped too, so a handle kept from before a reset
  // is unknown afterwards.
  void clear() {
    names.clear();
    openRefusals.clear();
    readWriteRefusals.clear();
    handles.clear();
    nextHandle = 100;
    reads = writes = seeks = truncates = allocations = input = output = Countdown{};
    groupFlushes = refusedGroupFlush = pausedGroupFlush = 0;
    flushHook = nullptr;
    readLimit = noLimit;
    readCalls = largestReadRequest = seekCalls = allocationCalls = largestAllocation = 0;
    platformCalls = failingCall = 0;
    storageCalls.clear();
    outputIsFile = false;
    reserveHeld = false;
    pauseLeft = -1;
    pauseMoved = 0;
    pauseHook = nullptr;
    fake::detail::newCallsLeft.store(-1);
    fake::detail::newCallCount.store(0);
    fake::detail::newRefusedFrom.store(0);
    // Live allocations stay counted: memory handed out before a reset is still out there.
    standardInput.clear();
    inputPosition = 0;
    standardOutput.clear();
    standardError.clear();
    commandError.clear();
    mirror = true;
    aloneOnConsole = false;
    errorTexts.clear();
    frames.clear();
    framesComplete = true;
    interruptHandler = nullptr;
    endHook = nullptr;
    temporaries.clear();
    temporariesRemoved = false;
  }
};

// The one instance is made on first use, and the language lets just one thread make it.
State& state() {
  // Never destroyed: a thread may still reach it while the process ends.
  static State* const instance = new State;
  return *instance;
}

// The fake's own bookkeeping is never refused memory: it stands for the system's, not the
// tool's.
struct Lock {
  // Each function of the fake takes this once and must not call another that takes it, for the
  // mutex is not recursive. Helpers that run under it are given the state or the open file
  // instead.
  explicit Lock(std::mutex& mutex) : guard(mutex) { ++fake::detail::insideFake; }
  ~Lock() { --fake::detail::insideFake; }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  std::lock_guard<std::mutex> guard;
};

// True when this call is the one the sweep makes fail; counts every call that can fail.
bool sweepRefuses(State& s) {
  // Counted before the comparison, so the count is at least 1 here and a failingCall of 0 matches
  // nothing. The count then moves on, and the calls after the chosen one succeed again.
  ++s.platformCalls;
  return s.platformCalls == s.failingCall;
}

} // namespace

namespace fake {

void FakePlatform::reset() {
  Lock lock(state().mutex);
  state().clear();
}

void FakePlatform::addFile(const std::string& name, std::string contents, bool readOnly) {
  Lock lock(state().mutex);
  auto entry = std::make_shared<Entry>();
  entry->contents = std::move(contents);
  entry->readOnly = readOnly;
  // A name already present gets a fresh entry; handles opened earlier keep the old one.
  state().names[name] = entry;
}

void FakePlatform::addFolder(const std::string& name) {
  Lock lock(state().mutex);
  auto entry = std::make_shared<Entry>();
  entry->isFolder = true;
  state().names[name] = entry;
}

void FakePlatform::removeName(const std::string& name) {
  Lock lock(state().mutex);
  // Handles opened under the name stay usable, for they hold the entry themselves.
  state().names.erase(name);
}

bool FakePlatform::fileExists(const std::string& name) const {
  Lock lock(state().mutex);
  auto found = state().names.find(name);
  return found != state().names.end() && !found->second->isFolder;
}

std::string FakePlatform::fileContents(const std::string& name) const {
  Lock lock(state().mutex);
  auto found = state().names.find(name);
  // A missing name and an empty file both give an empty text; fileExists tells them apart.
  return found != state().names.end() ? found->second->contents : std::string();
}

void FakePlatform::refuseOpen(const std::string& name, int error) {
  Lock lock(state().mutex);
  // Tied to the name, not to a countdown: it holds until reset, and clearFailures leaves it in
  // place.
  state().openRefusals[name] = error;
}

void FakePlatform::refuseReadWriteOpen(const std::string& name, int error) {
  Lock lock(state().mutex);
  state().readWriteRefusals[name] = error;
}

std::vector<std::string> FakePlatform::fileNames() const {
  Lock lock(state().mutex);
  std::vector<std::string> names;
  for (const auto& [name, entry] : state().names) {
    if (!entry->isFolder) {
      names.push_back(name);
    }
  }
  // The names come sorted, in the order of the map.
  return names;
}

std::size_t FakePlatform::openHandles() const {
  Lock lock(state().mutex);
  return state().handles.size();
}

void FakePlatform::failReadsAfter(int calls, int error) {
  Lock lock(state().mutex);
  // Replaces any earlier countdown for reads; calls of 0 refuses the very next one.
  state().reads = {calls, error};
}

void FakePlatform::failWritesAfter(int calls, int error) {
  Lock lock(state().mutex);
  state().writes = {calls, error};
}

void FakePlatform::failSeeksAfter(int calls, int error) {
  Lock lock(state().mutex);
  state().seeks = {calls, error};
}

void FakePlatform::failTruncatesAfter(int calls, int error) {
  Lock lock(state().mutex);
  state().truncates = {calls, error};
}

void FakePlatform::refuseGroupFlush(std::size_t n, int error) {
  Lock lock(state().mutex);
  // Turned into a position counted from the start: after three group flushes, n = 2 marks the
  // fifth.
  state().refusedGroupFlush = state().groupFlushes + n;
  state().groupFlushError = error;
}

void FakePlatform::pauseInsideGroupFlush(std::size_t n, void (*hook)()) {
  Lock lock(state().mutex);
  // Counted the same way as in refuseGroupFlush, so both can be aimed at the same flush; the hook
  // then runs first.
  state().pausedGroupFlush = state().groupFlushes + n;
  state().flushHook = hook;
}

std::vector<std::string> FakePlatform::storageCalls() const {
  Lock lock(state().mutex);
  return state().storageCalls;
}

void FakePlatform::failAllocationsAfter(int calls) {
  Lock lock(state().mutex);
  // The error is left at 0 because allocateBytes reports a refusal by a null pointer alone.
  state().allocations = {calls, 0};
}

void FakePlatform::failWritesPartwayAfter(int calls, std::size_t moved, int error) {
  Lock lock(state().mutex);
  // The refused write first moves this many bytes, at most its own count, and reports them with
  // the error, like a disk that fills up in the middle of a write.
  state().writes = {calls, error, moved};
}

void FakePlatform::failStandardOutputPartwayAfter(int calls, std::size_t moved, int error) {
  Lock lock(state().mutex);
  state().output = {calls, error, moved};
}

void FakePlatform::pauseInsideWrite(int calls, std::size_t moved, void (*hook)()) {
  Lock lock(state().mutex);
  // This many writes pass before the paused one; 0 pauses the next.
  state().pauseLeft = calls;
  state().pauseMoved = moved;
  state().pauseHook = hook;
}

// No lock is needed, as the countdown is an atomic that operator new reads on its own.
void FakePlatform::failNewAfter(long calls) { detail::newCallsLeft.store(calls); }

std::size_t FakePlatform::newCalls() const { return detail::newCallCount.load(); }

void FakePlatform::failNewOf(std::size_t bytes) { detail::newRefusedFrom.store(bytes); }

void FakePlatform::failPlatformCall(std::size_t n) {
  Lock lock(state().mutex);
  // Counts from now: with 40 calls made so far, n = 3 makes the 43rd fail. Raising n run by run
  // lets a test fail each call in turn.
  state().failingCall = n == 0 ? 0 : state().platformCalls + n;
}

std::size_t FakePlatform::platformCalls() const {
  Lock lock(state().mutex);
  return state().platformCalls;
}

void FakePlatform::makeStandardOutputAFile(bool on) {
  Lock lock(state().mutex);
  state().outputIsFile = on;
}

bool FakePlatform::reserveHeld() const {
  Lock lock(state().mutex);
  return state().reserveHeld;
}

// Ends the countdowns, the sweep and the pending pause inside a write. Refusals by name, files and
// recorded output stay, so a test can look at what a failure left behind.
void FakePlatform::clearFailures() {
  Lock lock(state().mutex);
  State& s = state();
  s.reads = s.writes = s.seeks = s.truncates = s.allocations = s.input = s.output = Countdown{};
  s.refusedGroupFlush = 0;
  s.failingCall = 0;
  s.pauseLeft = -1;
  detail::newCallsLeft.store(-1);
  detail::newRefusedFrom.store(0);
}

void FakePlatform::limitReadSize(std::size_t bytes) {
  Lock lock(state().mutex);
  // Caps what a single read returns, so that callers have to cope with short reads.
  state().readLimit = bytes == 0 ? noLimit : bytes;
}

std::size_t FakePlatform::readCalls() const {
  Lock lock(state().mutex);
  return state().readCalls;
}

std::size_t FakePlatform::largestReadRequest() const {
  Lock lock(state().mutex);
  return state().largestReadRequest;
}

std::size_t FakePlatform::seekCalls() const {
  Lock lock(state().mutex);
  return state().seekCalls;
}

std::size_t FakePlatform::allocationCalls() const {
  Lock lock(state().mutex);
  return state().allocationCalls;
}

std::size_t FakePlatform::largestAllocation() const {
  Lock lock(state().mutex);
  return state().largestAllocation;
}

std::size_t FakePlatform::peakNewBytes() const { return detail::newBytesPeak.load(); }

// Starts the new peak at what is held now, since a peak below the live bytes would make no sense.
void FakePlatform::resetPeakNewBytes() { detail::newBytesPeak.store(detail::newBytesLive.load()); }

std::size_t FakePlatform::liveAllocations() const {
  Lock lock(state().mutex);
  return state().liveAllocations;
}

void FakePlatform::setStandardInput(std::string bytes) {
  Lock lock(state().mutex);
  state().standardInput = std::move(bytes);
  state().inputPosition = 0;
}

void FakePlatform::failStandardInputAfter(int calls, int error) {
  Lock lock(state().mutex);
  state().input = {calls, error};
}

void FakePlatform::failStandardOutputAfter(int calls, int error) {
  Lock lock(state().mutex);
  state().output = {calls, error};
}

std::string FakePlatform::standardOutput() const {
  Lock lock(state().mutex);
  return state().standardOutput;
}

std::string FakePlatform::standardError() const {
  Lock lock(state().mutex);
  return state().standardError;
}

std::string FakePlatform::commandError() const {
  Lock lock(state().mutex);
  return state().commandError;
}

void FakePlatform::mirrorStandardError(bool on) {
  Lock lock(state().mutex);
  state().mirror = on;
}

void FakePlatform::setAloneOnConsole(bool alone) {
  Lock lock(state().mutex);
  state().aloneOnConsole = alone;
}

void FakePlatform::setErrorText(int error, std::string text) {
  Lock lock(state().mutex);
  state().errorTexts[error] = std::move(text);
}

void FakePlatform::setStackFrames(std::vector<platform::FrameDescription> frames, bool complete) {
  Lock lock(state().mutex);
  // Also sets what walkStack returns when the visitor has taken every frame.
  state().frames = std::move(frames);
  state().framesComplete = complete;
}

platform::InterruptHandler FakePlatform::interruptHandler() const {
  Lock lock(state().mutex);
  return state().interruptHandler;
}

void FakePlatform::runAtEndProcess(void (*hook)()) {
  Lock lock(state().mutex);
  state().endHook = hook;
}

// The object carries no state of its own; its methods work on the state shared with the platform
// functions.
FakePlatform& fakePlatform() {
  static FakePlatform instance;
  return instance;
}

} // namespace fake

namespace platform {

NameAttributes queryAttributes(const std::string& name) {
  Lock lock(state().mutex);
  // A failure here looks the same as a name that does not exist, for the result has no error to
  // carry.
  if (sweepRefuses(state())) {
    return {};
  }
  auto found = state().names.find(name);
  if (name.empty() || found == state().names.end()) {
    return {};
  }
  return {true, found->second->isFolder};
}

OpenResult openFile(const std::string& name, OpenHow how, Access access, bool /*shareWrite*/) {
  Lock lock(state().mutex);
  State& s = state();
  if (sweepRefuses(s)) {
    return {noHandle, EIO};
  }
  // Refusals by name come before the lookup, so they also work for names that do not exist.
  if (auto refused = s.openRefusals.find(name); refused != s.openRefusals.end()) {
    return {noHandle, refused->second};
  }
  // Opening to truncate counts as writing whatever access was asked for.
  if (access == Access::ReadWrite || how == OpenHow::TruncateWriteOnly) {
    if (auto refused = s.readWriteRefusals.find(name); refused != s.readWriteRefusals.end()) {
      return {noHandle, refused->second};
    }
  }
  if (name.empty()) {
    return {noHandle, ENOENT};
  }
  auto found = s.names.find(name);
  if (found == s.names.end()) {
    if (how != OpenHow::OpenOrCreate) {
      return {noHandle, ENOENT};
    }
    // The new file starts empty and writable.
    found = s.names.emplace(name, std::make_shared<Entry>()).first;
  }
  Entry& entry = *found->second;
  if (entry.isFolder) {
    return {noHandle, EISDIR};
  }
  bool writes = access == Access::ReadWrite || how == OpenHow::TruncateWriteOnly;
  if (writes && entry.readOnly) {
    return {noHandle, EACCES};
  }
  if (how == OpenHow::TruncateWriteOnly) {
    // Done after the checks above, so a refused open leaves the old contents alone.
    entry.contents.clear();
  }
  Handle handle = s.nextHandle++;
  // Just the two kinds of access are kept; writeBytes and truncateToZero look at this one, not at
  // the entry's readOnly mark.
  s.handles[handle] = {found->second, 0, writes ? Access::ReadWrite : Access::ReadOnly};
  return {handle, 0};
}

bool isReadOnlyFile(const std::string& name) {
  Lock lock(state().mutex);
  auto found = state().names.find(name);
  return found != state().names.end() && !found->second->isFolder && found->second->readOnly;
}

int truncateToZero(Handle handle) {
  Lock lock(state().mutex);
  State& s = state();
  auto open = s.handles.find(handle);
  // An unknown handle is turned away before the sweep counts the call, so it does not shift the
  // numbering of the calls that can fail.
  if (open == s.handles.end()) {
    return EBADF;
  }
  if (sweepRefuses(s)) {
    return EIO;
  }
  if (s.truncates.refuses()) {
    return s.truncates.error;
  }
  if (open->second.access != Access::ReadWrite) {
    return EINVAL;
  }
  // The handle's position stays where it was, as with ftruncate; a write from there would fill the
  // gap with NULs.
  open->second.entry->contents.clear();
  return 0;
}

IoResult readBytes(Handle handle, void* into, std::size_t capacity) {
  Lock lock(state().mutex);
  State& s = state();
  // Counted before any check, so refused reads are included in the numbers the tests ask for.
  ++s.readCalls;
  s.largestReadRequest = std::max(s.largestReadRequest, capacity);
  auto open = s.handles.find(handle);
  if (open == s.handles.end()) {
    return {0, EBADF};
  }
  if (sweepRefuses(s)) {
    return {0, EIO};
  }
  if (s.reads.refuses()) {
    return {0, s.reads.error};
  }
  const std::string& contents = open->second.entry->contents;
  // A seek may have gone beyond the end; without the min the subtraction below would wrap around.
  std::size_t position = std::min(open->second.position, contents.size());
  // With 10 bytes of contents, position 4, capacity 8 and a limit of 3, the read gives 3 bytes. At
  // the end it gives 0 with no error, which is how the end of the file shows.
  std::size_t count = std::min({capacity, s.readLimit, contents.size() - position});
  if (count > 0) {
    std::memcpy(into, contents.data() + position, count);
  }
  open->second.position = position + count;
  return {count, 0};
}

namespace {

// Appends at the handle's position; called with the state's lock held.
void placeBytes(OpenFile& open, const char* bytes, std::size_t count) {
  std::string& contents = open.entry->contents;
  std::size_t position = open.position;
  // Overwrites what is there and grows the file where needed. Writing 3 bytes at position 10 of a
  // 4-byte file makes it 13 long, with NULs at 4 to 9.
  if (contents.size() < position + count) {
    contents.resize(position + count, '\0');
  }
  contents.replace(position, count, bytes, count);
  open.position = position + count;
}

// The bytes a refused write still moves: those of its countdown the first time, half of them
// for the sweep.
std::size_t refusedPart(Countdown& countdown, std::size_t count) {
  std::size_t moved = std::min(countdown.moved, count);
  // Cleared, so that a caller trying again after the refusal moves nothing more.
  countdown.moved = 0;
  return moved;
}

} // namespace

// A write normally happens in one step under the lock. The paused one is split: part of it is
// placed, the lock is let go for the hook, and the rest follows under a new lock.
IoResult writeBytes(Handle handle, const void* bytes, std::size_t count) {
  const char* from = static_cast<const char*>(bytes);
  void (*hook)() = nullptr;
  std::size_t first = 0;
  {
    Lock lock(state().mutex);
    State& s = state();
    auto open = s.handles.find(handle);
    if (open == s.handles.end()) {
      return {0, EBADF};
    }
    if (sweepRefuses(s)) {
      // Rounded down: a refused write of 5 bytes leaves 2 in the file, and the result says so.
      placeBytes(open->second, from, count / 2);
      return {count / 2, ENOSPC};
    }
    if (s.writes.refuses()) {
      std::size_t moved = refusedPart(s.writes, count);
      placeBytes(open->second, from, moved);
      return {moved, s.writes.error};
    }
    if (open->second.access != Access::ReadWrite) {
      return {0, EBADF};
    }
    if (s.pauseLeft == 0) {
      hook = s.pauseHook;
      first = std::min(s.pauseMoved, count);
      // Disarmed before the hook runs, so a write made by the hook itself is not paused in turn.
      s.pauseLeft = -1;
    } else if (s.pauseLeft > 0) {
      --s.pauseLeft;
    }
    // Also the way through when the paused write was given no hook.
    if (hook == nullptr) {
      placeBytes(open->second, from, count);
      return {count, 0};
    }
    placeBytes(open->second, from, first);
  }
  // The lock is released here, so the hook and other threads can see the file with the write half
  // done.
  hook();
  Lock lock(state().mutex);
  // Looked up again because the hook may have closed the handle, which would leave the earlier
  // iterator dangling.
  auto open = state().handles.find(handle);
  if (open == state().handles.end()) {
    return {first, EBADF}; // closed under the write's feet
  }
  // Goes on at the handle's present position, so whatever moved it during the hook decides where
  // the rest lands.
  placeBytes(open->second, from + first, count - first);
  return {count, 0};
}

int writeAll(Handle handle, const void* bytes, std::size_t count) {
  return writeBytes(handle, bytes, count).error;
}

int cutBack(Handle handle, std::size_t count) {
  Lock lock(state().mutex);
  State& s = state();
  auto open = s.handles.find(handle);
  if (open == s.handles.end()) {
    return EBADF;
  }
  if (sweepRefuses(s)) {
    return EIO;
  }
  OpenFile& file = open->second;
  // Keeps the subtraction from wrapping around; the file and the position are left as they were.
  if (file.position < count) {
    return EINVAL;
  }
  file.position -= count;
  // The min keeps this from growing the file. Cutting 10 back from position 30 gives 20, but
  // contents of 15 bytes stay at 15.
  file.entry->contents.resize(std::min(file.entry->contents.size(), file.position));
  return 0;
}

bool isSpecialFile(const std::string& /*name*/) { return false; }

bool sizeHint(Handle /*handle*/, std::uint64_t& /*size*/) { return false; } // read as a pipe

int seekTo(Handle handle, std::uint64_t offset) {
  Lock lock(state().mutex);
  State& s = state();
  ++s.seekCalls;
  auto open = s.handles.find(handle);
  if (open == s.handles.end()) {
    return EBADF;
  }
  if (sweepRefuses(s)) {
    return ESPIPE;
  }
  if (s.seeks.refuses()) {
    return s.seeks.error;
  }
  // An offset beyond the end is accepted, as on a real system; reads there find nothing and a
  // write fills the gap.
  open->second.position = static_cast<std::size_t>(offset);
  return 0;
}

int closeFile(Handle handle) {
  Lock lock(state().mutex);
  // A refused close still lets the handle go, as the system does.
  bool refused = sweepRefuses(state());
  bool known = state().handles.erase(handle) == 1;
  // An unknown handle wins over the sweep's refusal, though the call has been counted by then.
  return !known ? EBADF : refused ? EIO : 0;
}

std::vector<std::string> commandLine(int argc, const char* const argv[]) {
  return argc > 0 ? std::vector<std::string>(argv, argv + argc) : std::vector<std::string>{};
}

IoResult readStandardInput(void* into, std::size_t capacity) {
  Lock lock(state().mutex);
  State& s = state();
  if (sweepRefuses(s)) {
    return {0, EIO};
  }
  if (s.input.refuses()) {
    return {0, s.input.error};
  }
  // At the end of the input this is 0 with no error, which the caller sees as end of file.
  std::size_t count = std::min(capacity, s.standardInput.size() - s.inputPosition);
  if (count > 0) {
    std::memcpy(into, s.standardInput.data() + s.inputPosition, count);
  }
  s.inputPosition += count;
  return {count, 0};
}

int writeStandardOutput(const void* bytes, std::size_t count) {
  return writeStandardOutputBytes(bytes, count).error;
}

IoResult writeStandardOutputBytes(const void* bytes, std::size_t count) {
  Lock lock(state().mutex);
  State& s = state();
  const char* from = static_cast<const char*>(bytes);
  if (sweepRefuses(s)) {
    // Half of the bytes arrive before the error, as in writeBytes, so callers have to deal with
    // output cut in the middle.
    s.standardOutput.append(from, count / 2);
    return {count / 2, ENOSPC};
  }
  if (s.output.refuses()) {
    std::size_t moved = refusedPart(s.output, count);
    s.standardOutput.append(from, moved);
    return {moved, s.output.error};
  }
  s.standardOutput.append(from, count);
  return {count, 0};
}

int cutBackStandardOutput(std::size_t count) {
  Lock lock(state().mutex);
  State& s = state();
  if (sweepRefuses(s)) {
    return EIO;
  }
  // Unless the test has made it a file, the output behaves like a pipe or console, which cannot
  // take back what was written.
  if (!s.outputIsFile) {
    return ESPIPE;
  }
  if (s.standardOutput.size() < count) {
    return EINVAL;
  }
  s.standardOutput.resize(s.standardOutput.size() - count);
  return 0;
}

bool isMissingHandle(int error) { return error == EBADF; }

bool isClosedPipe(int error) { return error == EPIPE; }

void nameInUtf8() {}

int makeDirectory(const std::string& /*name*/) { return EACCES; } // the fake has no folders

bool isAloneOnConsole() {
  Lock lock(state().mutex);
  return state().aloneOnConsole;
}

void writeStandardError(const void* bytes, std::size_t count) {
  Lock lock(state().mutex);
  State& s = state();
  s.standardError.append(static_cast<const char*>(bytes), count);
  // The copy to the real stderr is flushed at once, so it is not lost if the process ends without
  // closing its streams.
  if (s.mirror) {
    std::fwrite(bytes, 1, count, stderr);
    std::fflush(stderr);
  }
}

void writeCommandError(const void* bytes, std::size_t count) {
  // Comes before the lock because it takes the mutex itself; called with it held, it would block
  // for good.
  writeStandardError(bytes, count);
  Lock lock(state().mutex);
  state().commandError.append(static_cast<const char*>(bytes), count);
}

std::string errorText(int error) {
  Lock lock(state().mutex);
  auto found = state().errorTexts.find(error);
  return found != state().errorTexts.end() ? found->second : "fake error " + std::to_string(error);
}

void* allocateBytes(std::size_t count) {
  {
    Lock lock(state().mutex);
    State& s = state();
    ++s.allocationCalls;
    s.largestAllocation = std::max(s.largestAllocation, count);
    // The sweep is asked first, and when it refuses, the allocation countdown does not move.
    if (sweepRefuses(s) || s.allocations.refuses()) {
      return nullptr;
    }
  }
  // malloc(0) may return null, which a caller could not tell from a refusal, so at least one byte
  // is asked for.
  void* bytes = std::malloc(count == 0 ? 1 : count);
  if (bytes != nullptr) {
    Lock lock(state().mutex);
    ++state().liveAllocations;
  }
  return bytes;
}

void releaseBytes(void* bytes) {
  if (bytes == nullptr) {
    return;
  }
  std::free(bytes);
  Lock lock(state().mutex);
  // Keeps the unsigned count from wrapping below zero.
  if (state().liveAllocations > 0) {
    --state().liveAllocations;
  }
}

void preferLargePages(void* /*bytes*/, std::size_t /*count*/) {}

void setAsideReserve(std::size_t /*count*/) {
  Lock lock(state().mutex);
  state().reserveHeld = true;
}

bool releaseReserve() {
  Lock lock(state().mutex);
  State& s = state();
  bool held = s.reserveHeld;
  if (held) {
    // The memory set aside is back: the refusals of memory end with it.
    fake::detail::newCallsLeft.store(-1);
    // After this, small and large allocations succeed again, so a test can run the out-of-memory
    // report to its end.
    s.allocations = Countdown{};
  }
  // The reserve can be given back once; a second call returns false until it is set aside anew.
  s.reserveHeld = false;
  return held;
}

bool walkStack(int /*skip*/, FrameVisitor visit, void* context) {
  std::vector<FrameDescription> frames;
  bool complete;
  {
    Lock lock(state().mutex);
    // Copied, so that the visitor runs without the lock and may call the fake.
    frames = state().frames;
    complete = state().framesComplete;
  }
  for (const FrameDescription& frame : frames) {
    if (!visit(frame, context)) {
      // A visitor that has seen enough counts as a complete walk; false is kept for a walk that
      // used up its frames and was set incomplete.
      return true;
    }
  }
  return complete;
}

void holdInterrupts() {}

void releaseInterrupts() {}

void prepareFallbackNotice(Interrupt /*kind*/, const void* /*text*/, std::size_t /*count*/,
                           int /*status*/) {}

void watchInterrupts(InterruptHandler handler) {
  Lock lock(state().mutex);
  state().interruptHandler = handler;
}

void watchCommandInterrupts(InterruptHandler handler) { watchInterrupts(handler); }

// 128 and the POSIX number of the notice's signal, as a shell shows a process it ended.
void endByInterrupt(Interrupt kind) {
  // 130 is 128 + 2 for SIGINT, 131 is 128 + 3 for SIGQUIT and 129 is 128 + 1 for SIGHUP.
  endProcess(kind == Interrupt::ControlC ? 130 : kind == Interrupt::ControlBreak ? 131 : 129);
}

void endProcess(int status) {
  void (*hook)();
  {
    Lock lock(state().mutex);
    hook = state().endHook;
  }
  if (hook != nullptr) {
    // Run without the lock, so that it can look at the fake's files and output. This is a test's
    // last chance to check anything, for the call does not return.
    hook();
  }
  std::fflush(stderr);
  // Ends the process without destructors or exit handlers, which could clash with threads still
  // running; stderr is flushed by hand above for that reason.
  std::_Exit(status);
}

// Replacing a file whole: a file's identity is its entry, so two names that share an entry
// are one file, as links are on a real system.
FileIdentity identifyFile(const std::string& name) {
  Lock lock(state().mutex);
  auto found = state().names.find(name);
  if (found == state().names.end()) {
    return {};
  }
  // The middle value is the same for each file, so the entry's address alone tells files apart. It
  // holds as long as the entry lives.
  return {true, 1,
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(found->second.get()))};
}

TemporaryFile createTemporaryBeside(const std::string& target) {
  Lock lock(state().mutex);
  State& s = state();
  TemporaryFile file;
  file.destination = target;
  // Once the temporary files have been cleared at the end of a run, a thread still working must
  // not leave a new one behind.
  if (s.temporariesRemoved || sweepRefuses(s)) {
    file.error = EIO;
    return file;
  }
  if (auto old = s.names.find(target);
      old != s.names.end() && !old->second->isFolder && old->second->readOnly) {
    file.error = EACCES; // a read-only file is not replaced
    file.readOnly = true;
    return file;
  }
  // Takes the first free number: with a.txt.tmp0 present, the file for a.txt becomes a.txt.tmp1.
  for (int attempt = 0;; ++attempt) {
    file.name = target + ".tmp" + std::to_string(attempt);
    if (s.names.find(file.name) == s.names.end()) {
      break;
    }
  }
  if (auto refused = s.openRefusals.find(file.name); refused != s.openRefusals.end()) {
    // An empty name tells the caller that there is nothing to remove. A test reaches this by
    // refusing the temporary name itself, such as a.txt.tmp0.
    file.name.clear();
    file.error = refused->second;
    return file;
  }
  auto entry = std::make_shared<Entry>();
  s.names[file.name] = entry;
  // Listed until replaceFile or removeFile takes it off; whatever is left goes with
  // removeTemporaryFiles.
  s.temporaries.push_back(file.name);
  file.handle = s.nextHandle++;
  s.handles[file.handle] = {entry, 0, Access::ReadWrite};
  return file;
}

void removeTemporaryFiles() {
  Lock lock(state().mutex);
  State& s = state();
  for (const std::string& name : s.temporaries) {
    s.names.erase(name);
  }
  s.temporaries.clear();
  // From here on createTemporaryBeside, replaceFile and removeFile answer EIO, so nothing can put
  // a half-written file in place after the clearing.
  s.temporariesRemoved = true;
}

// The fake's temporary files belong to this process alone: none is ever another's to clear.
void removeStaleTemporaries(const std::string&) {}

int flushToStorage(Handle handle) {
  Lock lock(state().mutex);
  if (sweepRefuses(state())) {
    return EIO;
  }
  // Recorded before the handle is checked, as text such as flush 100, so a test can compare the
  // order of flushes and renames.
  state().storageCalls.push_back("flush " + std::to_string(handle));
  return state().handles.count(handle) == 1 ? 0 : EBADF;
}

int flushVolumesOf(std::span<const Handle> handles) {
  void (*hook)() = nullptr;
  {
    Lock lock(state().mutex);
    // The count goes up at the end of this function, so the call now under way is one more than
    // the count.
    if (state().groupFlushes + 1 == state().pausedGroupFlush) {
      // Swapping takes the hook out of the state, so it runs once.
      std::swap(hook, state().flushHook);
    }
  }
  if (hook != nullptr) {
    hook();
  }
  Lock lock(state().mutex);
  State& s = state();
  if (sweepRefuses(s)) {
    return EIO;
  }
  std::string call = "flush";
  for (Handle handle : handles) {
    call += " " + std::to_string(handle);
  }
  // One entry for the whole group, such as flush 100 101, which tells it from separate flushes.
  s.storageCalls.push_back(call);
  for (Handle handle : handles) {
    if (s.handles.count(handle) == 0) {
      return EBADF;
    }
  }
  // Calls stopped earlier, by the sweep or an unknown handle, are not counted; the refused flush
  // is, so the next one succeeds.
  return ++s.groupFlushes == s.refusedGroupFlush ? s.groupFlushError : 0;
}

namespace {
// Called with the lock held; a name that is not listed is simply passed over.
void forgetTemporary(State& s, const std::string& name) {
  s.temporaries.erase(std::remove(s.temporaries.begin(), s.temporaries.end(), name),
                      s.temporaries.end());
}
} // namespace

int replaceFile(const std::string& from, const std::string& to) {
  Lock lock(state().mutex);
  State& s = state();
  if (s.temporariesRemoved || sweepRefuses(s)) {
    return EIO;
  }
  auto found = s.names.find(from);
  if (found == s.names.end()) {
    return ENOENT;
  }
  if (auto target = s.names.find(to); target != s.names.end() && target->second->isFolder) {
    return EISDIR;
  }
  // The target's old entry is let go in one step, so the name holds either the old contents or the
  // new, and no mixture. Handles still open on the old entry keep it alive.
  s.names[to] = found->second;
  s.names.erase(from);
  s.storageCalls.push_back("rename " + to);
  // Without this, removeTemporaryFiles would keep a name that is no longer a temporary in its
  // list.
  forgetTemporary(s, from);
  return 0;
}

int removeFile(const std::string& name) {
  Lock lock(state().mutex);
  State& s = state();
  if (s.temporariesRemoved || sweepRefuses(s)) {
    return EIO;
  }
  forgetTemporary(s, name);
  // Handles on the removed file stay open and usable, as on a POSIX system.
  return s.names.erase(name) == 1 ? 0 : ENOENT;
}

} // namespace platform
} // namespace kavri
