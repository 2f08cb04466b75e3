// The whole operating-system surface of kavri: files, the console, error texts, memory for the
// large buffers, stack walking, interrupt notices and the end of the process. The core calls
// nothing of the system but these functions, so a test can link a fake in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavri::platform {

/// An open file of the system; `noHandle` when none. A file descriptor on POSIX systems, the
/// value of a HANDLE on Windows, whose invalid handle is -1 too.
#if defined(_WIN32)
using Handle = std::intptr_t;
#else
using Handle = int;
#endif
inline constexpr Handle noHandle = -1;

/// True for a byte that ends a folder's part of a name: '/', and on Windows '\\' and the ':'
/// of a drive too.
constexpr bool isFolderSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

/// True where the file system takes names without regard to case.
#if defined(_WIN32)
inline constexpr bool namesIgnoreCase = true;
#else
inline constexpr bool namesIgnoreCase = false;
#endif

/// What the file system knows of a name.
struct NameAttributes {
  bool exists = false;
  bool isDirectory = false;
};

/// Asks for the attributes of a name, relative to the working folder when not absolute.
/// An empty or invalid name does not exist.
NameAttributes queryAttributes(const std::string& name);

/// How a file is opened.
enum class OpenHow {
  Existing,          ///< an existing file; never created
  OpenOrCreate,      ///< created when missing, kept as it is otherwise
  TruncateWriteOnly, ///< for writing only, an existing file cut to length zero
};
enum class Access { ReadWrite, ReadOnly };

/// A handle, or the system's error code (0 on success).
struct OpenResult {
  Handle handle = noHandle;
  int error = 0;
};

/// Opens a file. Read-write openings ask that no other program write the file meanwhile where
/// the system supports such sharing rules; `shareWrite` relaxes that. On POSIX systems an
/// `OpenOrCreate` opening (a report) takes an advisory lock of the file, refused with the
/// system's EWOULDBLOCK while another opening of that kind holds it.
OpenResult openFile(const std::string& name, OpenHow how, Access access, bool shareWrite = false);

/// Why the system refused to open or create a file.
enum class Refusal {
  NotFound,        ///< the file or a folder of its path is missing
  TooManyFiles,    ///< the process or the system has no file left
  AccessDenied,    ///< no right to the file, or a write-protected medium
  NoDevice,        ///< the drive or device does not exist
  InvalidName,     ///< the name is not a valid path name
  SharingConflict, ///< another program holds the file open in a conflicting way
  IsDirectory,     ///< the name belongs to a folder
  Other,
};
Refusal classifyRefusal(int error);

/// True when the file exists and its attributes forbid writing it.
bool isReadOnlyFile(const std::string& name);

/// Cuts an open file's length to zero in place. Returns the error code, 0 on success.
int truncateToZero(Handle handle);

/// Bytes moved, or the error code; a count of 0 with error 0 is the end of the file.
struct IoResult {
  std::size_t count = 0;
  int error = 0;
};
IoResult readBytes(Handle handle, void* into, std::size_t capacity);

/// Writes every byte, retrying short writes. Returns the error code, 0 on success.
int writeAll(Handle handle, const void* bytes, std::size_t count);

/// Writes every byte like `writeAll`, and tells how many reached the file: all of them with
/// error 0, or, when the system refuses part-way, those moved before the refusal together
/// with its error code. Costs nothing more than `writeAll`.
IoResult writeBytes(Handle handle, const void* bytes, std::size_t count);

/// Takes back the last `count` bytes written through the handle: a regular file is cut to the
/// length it had before them and its write position moves back with it. A pipe, a terminal
/// or a device cannot take bytes back: nothing changes and an error code is returned.
/// Returns 0 on success.
int cutBack(Handle handle, std::size_t count);

/// True when the name is an existing entry that is neither a regular file nor a folder: a
/// named pipe, a socket, a device. Such an entry is only ever opened for reading.
bool isSpecialFile(const std::string& name);

/// Moves the read position to a byte offset from the start. Returns the error code.
int seekTo(Handle handle, std::uint64_t offset);

/// The size in bytes of the open file, as a hint for reading it whole: the file may still grow
/// or shrink. False when the system does not know it (a pipe, a device).
bool sizeHint(Handle handle, std::uint64_t& size);

/// Closes the file. Returns the error code.
int closeFile(Handle handle);

/// Which file a name leads to, links followed: two names lead to the same file exactly when
/// both are known and their volume and index agree. `known` is false for a name that leads to
/// no file (missing, or not even a valid name).
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0; ///< the device or volume the file lies on
  std::uint64_t index = 0;  ///< the file's number on that volume
};
FileIdentity identifyFile(const std::string& name);

/// True when both identities are known and name one file.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

/// A file created by `createTemporaryBeside`: its handle, the name it was given and the name it
/// is to take, or the system's error code. A target that is no regular file nor folder (a
/// named pipe, a device, a socket) gets no temporary file: its handle writes to it directly.
struct TemporaryFile {
  Handle handle = noHandle;
  std::string name;        ///< empty when the target is written through
  std::string destination; ///< the target, or the file its symbolic links lead to
  bool writtenThrough = false;
  int error = 0;
  bool readOnly = false; ///< refused because the file to be replaced may not be written
};

/// Creates a new, empty file for writing beside the file `target` names (the working folder
/// when `target` names no folder; links followed, so that a link keeps its link and the file
/// it leads to is replaced), under a short name that no entry of that folder had, whatever the
/// length of `target`'s: a later `replaceFile` of it onto `destination` stays on one volume.
/// The new file takes the permissions of the file it will replace (its owner and group where
/// the process may, its attributes on Windows), the default ones when there is none. A file
/// that the process may not write (its mode, the read-only attribute) is not replaced: the
/// call refuses with `readOnly` set. A target that is a named pipe or a device is opened for
/// writing instead, nothing created. Until
/// `replaceFile` or `removeFile` takes its name, `removeTemporaryFiles` removes it.
TemporaryFile createTemporaryBeside(const std::string& target);

/// Removes every file made by `createTemporaryBeside` that no `replaceFile` or `removeFile`
/// has taken yet, and from then on holds back for good any thread that would make, rename or
/// remove one: for a process about to end by a signal or for want of memory. Safe from any
/// thread that is not itself inside those three functions.
void removeTemporaryFiles();

/// Makes sure every byte written through the handle has reached the storage device. Returns
/// the error code, 0 on success.
int flushToStorage(Handle handle);

/// Makes sure every byte written through each of the handles has reached the storage device,
/// with one call for each volume they lie on where the system has such a call (Linux); else
/// handle by handle. Returns the error code of the first refusal, 0 on success: on a refusal
/// none of them is known to be on the device.
int flushVolumesOf(std::span<const Handle> handles);

/// Gives the file `from` the name `to` in one step, replacing the file `to` named before:
/// anyone opening `to` finds the old file or the new one, never a mixture. Both names must lie
/// on one volume. Returns the error code, 0 on success; on failure both names are as before.
int replaceFile(const std::string& from, const std::string& to);

/// Removes the name of a file (the file goes once nothing holds it open). Returns the error
/// code, 0 on success.
int removeFile(const std::string& name);

/// Removes from `folder` the temporary files that `createTemporaryBeside` made there for a
/// process that is gone (killed outright, say, before it could remove them), and only those:
/// each name tells the host and the process that made it, and a file of another host (a
/// folder shared over the network), of a process still running, or of any other name is left
/// alone. Best effort: a refusal is not reported.
void removeStaleTemporaries(const std::string& folder);

/// The words of the program's command line, its name first, in the encoding that names have
/// everywhere in the tool: `argv` itself on POSIX systems; on Windows the command line as the
/// system keeps it, in the console's code page like a typed answer.
std::vector<std::string> commandLine(int argc, const char* const argv[]);

/// From now on `commandLine` and every function that takes a name use UTF-8: on Windows the
/// command line's UTF-16 words become UTF-8 and names are read as UTF-8 on their way to the
/// wide file functions, so any name opens whatever the console's code page; on POSIX systems
/// names are bytes anyway and nothing changes. For the commands; the dialogue never calls it,
/// so typed names keep the console's code page.
void nameInUtf8();

/// Creates the folder `name` (not its parents). Returns the error code, 0 on success; the code
/// of an existing entry when there is one under that name.
int makeDirectory(const std::string& name);

/// Makes sure standard input, output and error hold their places, so that a file opened later
/// never takes the place of a missing one. Call it first of all. A standard output that was
/// missing at start stays missing: `writeStandardOutput` reports it as a missing handle.
void connectStandardStreams();

/// Reads at most `capacity` bytes of standard input.
IoResult readStandardInput(void* into, std::size_t capacity);

/// Writes every byte to standard output. Returns the error code, 0 on success.
int writeStandardOutput(const void* bytes, std::size_t count);

/// Writes every byte to standard output, telling how many reached it as `writeBytes` does.
/// A missing standard output moves nothing and gives the missing-handle error.
IoResult writeStandardOutputBytes(const void* bytes, std::size_t count);

/// Takes back the last `count` bytes written to standard output, as `cutBack` does: only
/// a standard output that is a regular file can; otherwise nothing changes and an error code
/// is returned.
int cutBackStandardOutput(std::size_t count);

/// True when an error code of `writeStandardOutput` means the process has no standard output.
bool isMissingHandle(int error);

/// True when an error code of a write means that the pipe's reader has gone.
bool isClosedPipe(int error);

/// Writes every byte to standard error; failures are ignored on purpose (nowhere is left to
/// report them).
void writeStandardError(const void* bytes, std::size_t count);

/// Writes a message of a command to standard error, failures ignored as there. A command's
/// messages are UTF-8, like its names (`nameInUtf8`), while the dialogue's own lines and fatal
/// reports are bytes in the console's code page and go through `writeStandardError`. On
/// Windows a standard error that is a console gets the message as characters, through the
/// console's wide API, so that C:\Données shows as typed whatever the code page; a file or a
/// pipe gets the UTF-8 bytes as they are, as does every standard error on POSIX systems.
void writeCommandError(const void* bytes, std::size_t count);

/// True when the process is the only one on its console and reads its standard input from it:
/// started by a double click, in a console window of its own, which closes when the process
/// ends. Always false on POSIX systems, whose terminals outlive the programs run in them.
bool isAloneOnConsole();

/// The system's own wording of an error code, without a line end.
std::string errorText(int error);

/// Memory for the large buffers (the atom table, the read-ahead buffer): nullptr when the
/// system has none to give.
void* allocateBytes(std::size_t count);
void releaseBytes(void* bytes);
/// Asks the system to back the whole pages of a large block with its large pages, so that
/// filling the block takes few page faults. Only a hint: the block works either way.
void preferLargePages(void* bytes, std::size_t count);

/// Sets `count` bytes of memory aside at start, so that the report of a refused allocation
/// can still be composed when the system has nothing left to give.
void setAsideReserve(std::size_t count);

/// Gives the memory set aside back to the process's allocator, from where the next requests
/// are served. Returns false when there was none left to give. Safe from any thread.
bool releaseReserve();

/// One call frame, as far as the system can name it; empty texts and line 0 when it cannot.
struct FrameDescription {
  std::string image; ///< file name of the executable or library, without its folder
  std::uintptr_t pc = 0;
  std::string routine; ///< demangled
  int line = 0;
  std::string source; ///< file name of the source, without its folder
};

/// Visits the active frames of the calling thread, innermost first, after skipping `skip`
/// frames of the caller's own. The visitor returns false to stop the walk. Returns false when
/// the stack could not be walked to its end.
using FrameVisitor = bool (*)(const FrameDescription& frame, void* context);
bool walkStack(int skip, FrameVisitor visit, void* context);

/// The console interrupt notices: Ctrl+C (SIGINT), Ctrl+Break (SIGQUIT) and the closing of the
/// window, log-off or shut-down (SIGHUP, and SIGTERM, which `kill`, `timeout` and batch
/// schedulers send).
enum class Interrupt { ControlC, ControlBreak, WindowClose };
using InterruptHandler = void (*)(Interrupt kind);

/// Holds every interrupt notice back until `watchInterrupts` takes them, so that one arriving
/// early is not lost to the system's default action. Call it as the first act of the program,
/// before any other thread is started.
void holdInterrupts();

/// Lets the interrupt notices take the system's default effect again, as before
/// `holdInterrupts`: for a run that does not watch them (a command beside the dialogue).
void releaseInterrupts();

/// Keeps the text written when a notice of `kind` arrives while no handler can take it (the
/// thread of `watchInterrupts` could not be started): the text then reaches standard error in
/// one write and the process ends at once with `status`, without allocating, locking or
/// closing anything. Texts longer than 1024 bytes are cut. Call it before `watchInterrupts`.
void prepareFallbackNotice(Interrupt kind, const void* text, std::size_t count, int status);

/// Registers for the interrupt notices. The handler runs on a thread of its own, never inside
/// an asynchronous signal handler, so it may allocate, lock and write. Call it before any other
/// thread is started. Writes to a closed pipe fail with an error code from then on instead of
/// ending the process. A notice that the process inherited as ignored (a hang-up under a
/// "no hang-up" launcher, control-C for a background job) stays ignored. When the handler's
/// thread cannot be started, the notices end the run with their prepared fallback texts.
void watchInterrupts(InterruptHandler handler);

/// For a command beside the dialogue: the notices, and on POSIX systems SIGTERM, go to
/// `handler` on a thread of its own as with `watchInterrupts`, but nothing else changes: a write
/// to a closed pipe keeps the system's default effect, and when the thread cannot be started
/// the notices keep theirs too (no fallback text).
void watchCommandInterrupts(InterruptHandler handler);

/// Ends the process the way the notice that came last ends a program that does not watch it:
/// on POSIX systems its signal is raised again with the default action (so the parent sees
/// "killed by SIGINT"); on Windows the process ends with STATUS_CONTROL_C_EXIT, as the system's
/// own handler ends it.
[[noreturn]] void endByInterrupt(Interrupt kind);

/// Ends the process at once with the status; nothing more is written or flushed.
[[noreturn]] void endProcess(int status);

} // namespace kavri::platform
