// The stream table, the file operations of the run and the orderly endings. Every refusal of
// the system becomes a catalog report here; nothing is returned as an error code.
#include "run/FileStreams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "run/Ascii.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

struct Stream {
  StreamNumber number;
  std::string fileName;
  platform::Handle handle = platform::noHandle;
  bool open = false;
  bool reading = false; // a read or seek of the file is under way
};

struct StreamTable {
  // The thread handing a line to the system, or nobody: one exchange orders the lines of
  // every thread without a lock. An ending takes it and never gives it back; its own thread
  // may take it again (a refused allocation under it raises its report from there, and the
  // report ends the run). Always taken before `mutex`, which may also be taken again.
  std::atomic<std::thread::id> handOffOwner{};
  std::recursive_mutex mutex;
  Stream entries[7] = {{streams::consoleInput, "CONIN$"},
                       {streams::consoleOutput, "CONOUT$"},
                       {streams::structure, ""},
                       {streams::profile, ""},
                       {streams::rmsfResidue, ""},
                       {streams::rmsfAtomic, ""},
                       {streams::bResidue, ""}};

  Stream* find(StreamNumber number) {
    // The report streams, written line by line, are found without a walk: their numbers
    // follow each other, as their entries do.
    static_assert(streams::rmsfAtomic == streams::rmsfResidue + 1 &&
                  streams::bResidue == streams::rmsfResidue + 2);
    if (number >= streams::rmsfResidue && number <= streams::bResidue) {
      return &entries[4 + (number - streams::rmsfResidue)];
    }
    for (Stream& entry : entries) {
      if (entry.number == number) {
        return &entry;
      }
    }
    return nullptr;
  }
};

StreamTable& table() {
  // Never destroyed: the interrupt thread may reach it while the process ends. Its storage is
  // static, so that making it allocates nothing: the report of a refused allocation needs it.
  alignas(StreamTable) static unsigned char storage[sizeof(StreamTable)];
  static StreamTable* const instance = new (storage) StreamTable;
  return *instance;
}

bool isFileStream(const Stream& stream) { return stream.number > 0; }

// The file streams in the order every closing of them all takes. Each line reached the system
// when it was written and a refused close is ignored, so the order changes nothing a user sees.
constexpr StreamNumber fileStreams[] = {streams::bResidue, streams::structure, streams::profile,
                                        streams::rmsfResidue, streams::rmsfAtomic};

// Where a thread goes that meets the streams after the ending took them: the ending's thread
// ends the process for it.
[[noreturn]] void waitForTheEnd() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

std::atomic<std::thread::id> endOwner{};

// Once another thread has begun to end the run, no new use of a stream starts here: the lines
// would only race the ending for the streams.
void stopIfEndingElsewhere() {
  std::thread::id owner = endOwner.load();
  if (owner != std::thread::id{} && owner != std::this_thread::get_id()) {
    waitForTheEnd();
  }
}

// Takes the hand-off for the calling thread; false when the thread held it already. A thread
// that finds another's line under way waits for it, and one that finds the ending there waits
// for the end of the process.
bool takeHandOff(StreamTable& streams) {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    std::thread::id nobody{};
    if (streams.handOffOwner.compare_exchange_weak(nobody, self, std::memory_order_acquire)) {
      return true;
    }
    if (nobody == self) {
      return false;
    }
    if (nobody != std::thread::id{}) {
      stopIfEndingElsewhere();
      std::this_thread::yield();
    }
  }
}

void giveBackHandOff(StreamTable& streams, bool taken) {
  if (taken) {
    streams.handOffOwner.store(std::thread::id{}, std::memory_order_release);
  }
}

// Gives the hand-off back when the line's scope ends, also by a report raised under it.
class HandOff {
public:
  explicit HandOff(StreamTable& streams) : streams_(streams), taken_(takeHandOff(streams)) {}
  ~HandOff() { giveBackHandOff(streams_, taken_); }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

private:
  StreamTable& streams_;
  bool taken_;
};

// Closes the stream's file unless a read is using it; called with the table's mutex held.
void closeLocked(Stream& stream) {
  if (!stream.open || !isFileStream(stream)) {
    return;
  }
  if (!stream.reading) {
    (void)platform::closeFile(stream.handle); // the file stays on disk either way
  }
  stream.handle = platform::noHandle;
  stream.open = false;
}

// The handle of an open file stream, marked as in use by a read or seek; noHandle when the
// stream is not open.
platform::Handle beginReading(StreamNumber number) {
  stopIfEndingElsewhere();
  std::lock_guard lock(table().mutex);
  Stream* stream = table().find(number);
  if (stream == nullptr || !stream->open) {
    return platform::noHandle;
  }
  stream->reading = true;
  return stream->handle;
}

void endReading(StreamNumber number) {
  std::lock_guard lock(table().mutex);
  table().find(number)->reading = false;
}

// The catalog report for a refused open or create. Reasons without an entry of their own
// become 30 with the system's wording kept for the reason line.
[[noreturn]] void raiseRefusal(StreamNumber number, int error) {
  switch (platform::classifyRefusal(error)) {
  case platform::Refusal::NotFound:
    raiseFatal(Report::FileNotFound, number);
  case platform::Refusal::AccessDenied:
  case platform::Refusal::IsDirectory:
    raiseFatal(Report::PermissionDenied, number);
  case platform::Refusal::NoDevice:
    raiseFatal(Report::NoSuchDevice, number);
  case platform::Refusal::InvalidName:
    raiseFatal(Report::FileNameSpecificationError, number);
  case platform::Refusal::TooManyFiles:
    raiseFatal(Report::OpenFailure, number);
  case platform::Refusal::SharingConflict:
  case platform::Refusal::Other:
    break;
  }
  raiseFatal(Report::OpenFailure, number, error);
}

// Opens with read and write access, falling back to read-only access when the rights or
// another program's hold on the file forbid writing.
platform::OpenResult openWithFallback(const std::string& name, platform::OpenHow how,
                                      platform::Access& granted) {
  granted = platform::Access::ReadWrite;
  platform::OpenResult result = platform::openFile(name, how, platform::Access::ReadWrite);
  if (result.error == 0) {
    return result;
  }
  platform::Refusal refusal = platform::classifyRefusal(result.error);
  if (refusal == platform::Refusal::AccessDenied) {
    granted = platform::Access::ReadOnly;
    return platform::openFile(name, how, platform::Access::ReadOnly);
  }
  if (refusal == platform::Refusal::SharingConflict) {
    granted = platform::Access::ReadOnly;
    return platform::openFile(name, how, platform::Access::ReadOnly, /*shareWrite=*/true);
  }
  return result;
}

// Records the stream as open; called once the system has granted the handle.
void attach(StreamNumber number, platform::Handle handle) {
  std::lock_guard lock(table().mutex);
  Stream& stream = *table().find(number);
  stream.handle = handle;
  stream.open = true;
}

// Gives the stream its file name before the system is asked, so that a refusal names it.
void nameStream(StreamNumber number, const std::string& name) {
  std::lock_guard lock(table().mutex);
  Stream& stream = *table().find(number);
  stream.fileName = name;
}

} // namespace

std::string trimTypedName(std::string_view typed) {
  std::size_t first = typed.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  std::size_t last = typed.size();
  while (last > first && (typed[last - 1] == ' ' || typed[last - 1] == '\0')) {
    --last;
  }
  return std::string(typed.substr(first, last - first));
}

bool fileExists(std::string_view typed) {
  std::string name = trimTypedName(typed);
  if (name.empty()) {
    return false;
  }
  {
    std::lock_guard lock(table().mutex);
    for (const Stream& stream : table().entries) {
      // Device names such as CONIN$ are ordinary names here, so only files count.
      if (isFileStream(stream) && stream.open && equalIgnoringCase(stream.fileName, name)) {
        return true;
      }
    }
  }
  platform::NameAttributes attributes = platform::queryAttributes(name);
  return attributes.exists && !attributes.isDirectory;
}

void openExisting(StreamNumber number, std::string_view typed) {
  std::string name = trimTypedName(typed);
  nameStream(number, name);
  platform::Access granted;
  platform::OpenResult result;
  if (platform::isSpecialFile(name)) {
    // A named pipe or a device is opened for reading only: a writing end held by the tool
    // itself would keep the end of the data from ever arriving. Inputs are never written.
    result = platform::openFile(name, platform::OpenHow::Existing, platform::Access::ReadOnly);
  } else {
    result = openWithFallback(name, platform::OpenHow::Existing, granted);
  }
  if (result.error != 0) {
    raiseRefusal(number, result.error);
  }
  attach(number, result.handle);
}

void createOrReplace(StreamNumber number, std::string_view bareName) {
  std::string name(bareName);
  nameStream(number, name);
  platform::Access granted;
  platform::OpenResult result = openWithFallback(name, platform::OpenHow::OpenOrCreate, granted);
  if (result.error != 0) {
    raiseRefusal(number, result.error);
  }
  if (granted == platform::Access::ReadWrite) {
    // Emptied in place: the file keeps its identity, attributes and creation time.
    attach(number, result.handle);
    if (int error = platform::truncateToZero(result.handle); error != 0) {
      raiseFatal(Report::ErrorDuringWrite, number, error);
    }
    return;
  }
  // Only read access: a file that may not be written is left exactly as it was.
  attach(number, result.handle);
  if (platform::isReadOnlyFile(name)) {
    raiseFatal(Report::ErrorDuringWrite, number);
  }
  closeStream(number);
  platform::OpenResult emptier =
      platform::openFile(name, platform::OpenHow::TruncateWriteOnly, platform::Access::ReadWrite);
  if (emptier.error != 0) {
    raiseFatal(Report::ErrorDuringWrite, number, emptier.error);
  }
  (void)platform::closeFile(emptier.handle); // nothing was written through it
  result = openWithFallback(name, platform::OpenHow::OpenOrCreate, granted);
  if (result.error != 0) {
    raiseFatal(Report::OpenFailure, number, result.error);
  }
  attach(number, result.handle);
}

void closeStream(StreamNumber number) {
  stopIfEndingElsewhere();
  std::lock_guard lock(table().mutex);
  if (Stream* stream = table().find(number)) {
    // Every line went to the system when it was written, so nothing is left to write out.
    closeLocked(*stream);
  }
}

void closeAllStreams() {
  for (StreamNumber number : fileStreams) {
    closeStream(number);
  }
}

void closeStreamsAtEnd() {
  // Waits for the line under way, if any, and keeps the next one from starting.
  (void)takeHandOff(table());
  std::lock_guard lock(table().mutex);
  for (StreamNumber number : fileStreams) {
    closeLocked(*table().find(number));
  }
}

void handOffLine(StreamNumber number, const void* bytes, std::size_t count) {
  const bool console = number == streams::consoleOutput;
  platform::IoResult result;
  stopIfEndingElsewhere();
  StreamTable& streams = table();
  {
    const HandOff handOff(streams);
    platform::Handle handle = platform::noHandle;
    if (!console) {
      // Without the table's mutex: only the thread that opens and closes the report streams
      // writes their lines, and an ending changes the table only once it holds the hand-off.
      const Stream* stream = streams.find(number);
      handle = stream != nullptr && stream->open ? stream->handle : platform::noHandle;
    }
    result = console ? platform::writeStandardOutputBytes(bytes, count)
                     : platform::writeBytes(handle, bytes, count);
    if (result.error == 0) {
      return;
    }
    // Without any standard output the line is dropped on purpose: the run goes on unseen.
    if (console && platform::isMissingHandle(result.error)) {
      return;
    }
    // The part of the line that reached the file goes again, so that the file ends with the
    // last whole line. A pipe or a terminal cannot take it back; the report follows anyway.
    if (result.count > 0) {
      (void)(console ? platform::cutBackStandardOutput(result.count)
                     : platform::cutBack(handle, result.count));
    }
  }
  raiseFatal(Report::ErrorDuringWrite, number, result.error);
}

platform::IoResult readStream(StreamNumber number, void* into, std::size_t capacity) {
  platform::Handle handle = beginReading(number);
  platform::IoResult result = platform::readBytes(handle, into, capacity);
  if (handle != platform::noHandle) {
    endReading(number);
  }
  return result;
}

int rewindStream(StreamNumber number) {
  platform::Handle handle = beginReading(number);
  int error = platform::seekTo(handle, 0);
  if (handle != platform::noHandle) {
    endReading(number);
  }
  return error;
}

void claimEndOfRun() {
  std::thread::id self = std::this_thread::get_id();
  std::thread::id nobody{};
  if (endOwner.compare_exchange_strong(nobody, self) || nobody == self) {
    return;
  }
  // Another thread is ending the run; it ends the process for this one too.
  waitForTheEnd();
}

bool endingOnThisThread() { return endOwner.load() == std::this_thread::get_id(); }

void endRun(int status) {
  claimEndOfRun();
  closeStreamsAtEnd();
  platform::endProcess(status);
}

void stopQuietly() { endRun(0); }

void finishRun() { endRun(0); }

platform::Handle streamHandle(StreamNumber number) {
  std::lock_guard lock(table().mutex);
  Stream* stream = table().find(number);
  return stream != nullptr && stream->open ? stream->handle : platform::noHandle;
}

std::string streamFileName(StreamNumber number) {
  std::lock_guard lock(table().mutex);
  Stream* stream = table().find(number);
  return stream != nullptr ? stream->fileName : std::string();
}

} // namespace kavri
