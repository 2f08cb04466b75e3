// The operating-system surface on Windows: the wide Win32 API on HANDLEs, so that every byte
// written reaches the system at once, nothing is buffered in the process and nothing passes
// through a text mode that would add a CR to every LF. Names arrive as bytes in the console's
// code page (in UTF-8 for the commands) and are turned into UTF-16 before the system sees them.
#include "platform/PlatformWin32.h"
#include "platform/Platform.h"

#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace kavri::platform {
namespace win32 {

HANDLE toSystem(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle fromSystem(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

unsigned inputCodePage() {
  UINT page = ::GetConsoleCP(); // 0 when the process has no console
  return page != 0 ? page : ::GetACP();
}

unsigned outputCodePage() {
  UINT page = ::GetConsoleOutputCP();
  return page != 0 ? page : ::GetACP();
}

bool toWide(const std::string& bytes, unsigned codePage, std::wstring& wide) {
  wide.clear();
  if (bytes.empty()) {
    return true;
  }
  if (bytes.size() > INT_MAX) {
    return false;
  }
  const int length = static_cast<int>(bytes.size());
  int needed = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) {
    return false;
  }
  wide.resize(static_cast<std::size_t>(needed));
  return ::MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed) == needed;
}

std::string toBytes(const wchar_t* wide, std::size_t length, unsigned codePage) {
  if (length == 0 || length > INT_MAX) {
    return {};
  }
  const int count = static_cast<int>(length);
  int needed = ::WideCharToMultiByte(codePage, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return {};
  }
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, 0, wide, count, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

// CP_UTF8 once a command has asked for it by `nameInUtf8`; 0 for the console's input code page.
std::atomic<unsigned> nameCodePage{0};

unsigned namesCodePage() {
  unsigned page = nameCodePage.load();
  return page != 0 ? page : inputCodePage();
}

// A typed name as the system takes it, or an error code when it cannot be one.
DWORD systemName(const std::string& name, std::wstring& wide) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    return ERROR_INVALID_NAME;
  }
  return toWide(name, namesCodePage(), wide) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

// The pipe namespace, \\.\pipe\ or \\?\pipe\: opening one of its names, even only to ask
// about it, takes up one of the pipe's instances, which the opening proper then finds busy.
bool isPipeName(const std::wstring& wide) {
  if (wide.size() < 9 || (wide[0] != L'\\' && wide[0] != L'/') ||
      (wide[1] != L'\\' && wide[1] != L'/') || (wide[2] != L'.' && wide[2] != L'?') ||
      (wide[3] != L'\\' && wide[3] != L'/') || (wide[8] != L'\\' && wide[8] != L'/')) {
    return false;
  }
  return ::CompareStringOrdinal(wide.c_str() + 4, 4, L"pipe", 4, TRUE) == CSTR_EQUAL;
}

HANDLE openForQuery(const std::wstring& wide) {
  HANDLE handle =
      ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

} // namespace win32

using namespace win32;

NameAttributes queryAttributes(const std::string& name) {
  NameAttributes attributes;
  std::wstring wide;
  if (systemName(name, wide) != ERROR_SUCCESS) {
    return attributes;
  }
  if (isPipeName(wide)) {
    // Asked without connecting: busy instances count, a name that no server made does not.
    attributes.exists = ::WaitNamedPipeW(wide.c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT;
    return attributes;
  }
  DWORD found = ::GetFileAttributesW(wide.c_str());
  if (found != INVALID_FILE_ATTRIBUTES) {
    attributes.exists = true;
    attributes.isDirectory = (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return attributes;
  }
  // A device (NUL, CON, COM1, CONIN$ ...) has no attributes on some versions of the system but
  // opens all the same; asking for no access at all touches nothing of it.
  if (HANDLE device = openForQuery(wide)) {
    attributes.exists = ::GetFileType(device) != FILE_TYPE_DISK;
    ::CloseHandle(device);
  }
  return attributes;
}

OpenResult openFile(const std::string& name, OpenHow how, Access access, bool shareWrite) {
  std::wstring wide;
  if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
    return {noHandle, static_cast<int>(error)};
  }
  DWORD wanted = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // Others may read the file while it is open here, and write it only when the caller allows.
  DWORD sharing = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  DWORD creation = OPEN_EXISTING;
  switch (how) {
  case OpenHow::Existing:
    break;
  case OpenHow::OpenOrCreate:
    creation = OPEN_ALWAYS;
    break;
  case OpenHow::TruncateWriteOnly:
    wanted = GENERIC_WRITE;
    sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    creation = TRUNCATE_EXISTING;
    break;
  }
  HANDLE file = ::CreateFileW(wide.c_str(), wanted, sharing, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {noHandle, static_cast<int>(::GetLastError())};
  }
  return {fromSystem(file), 0};
}

Refusal classifyRefusal(int error) {
  switch (static_cast<DWORD>(error)) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return Refusal::NotFound;
  case ERROR_TOO_MANY_OPEN_FILES:
    return Refusal::TooManyFiles;
  case ERROR_ACCESS_DENIED:
  case ERROR_WRITE_PROTECT:
    return Refusal::AccessDenied;
  case ERROR_INVALID_DRIVE:
  case ERROR_NOT_READY:
  case ERROR_BAD_UNIT:
  case ERROR_DEV_NOT_EXIST:
    return Refusal::NoDevice;
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_FILENAME_EXCED_RANGE:
    return Refusal::InvalidName;
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return Refusal::SharingConflict;
  case ERROR_DIRECTORY:
    return Refusal::IsDirectory;
  default:
    return Refusal::Other;
  }
}

bool isReadOnlyFile(const std::string& name) {
  std::wstring wide;
  if (systemName(name, wide) != ERROR_SUCCESS) {
    return false;
  }
  DWORD found = ::GetFileAttributesW(wide.c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_READONLY) != 0 &&
         (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int truncateToZero(Handle handle) {
  // The same file keeps its identity, creation time and attributes; only its contents go.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(toSystem(handle), start, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(toSystem(handle))) {
    return static_cast<int>(::GetLastError());
  }
  return 0;
}

IoResult readBytes(Handle handle, void* into, std::size_t capacity) {
  DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (!::ReadFile(toSystem(handle), into, wanted, &got, nullptr)) {
    DWORD error = ::GetLastError();
    // A pipe whose writer has gone (closed, or a named pipe's server disconnected once its
    // bytes were read), like a file, has simply come to its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
        error == ERROR_HANDLE_EOF) {
      return {0, 0};
    }
    return {0, static_cast<int>(error)};
  }
  return {got, 0};
}

IoResult writeBytes(Handle handle, const void* bytes, std::size_t count) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t moved = 0;
  while (moved < count) {
    const std::size_t left = count - moved;
    DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!::WriteFile(toSystem(handle), next + moved, piece, &put, nullptr)) {
      // A refused write may still have moved part of its piece: those bytes count too.
      return {moved + put, static_cast<int>(::GetLastError())};
    }
    if (put == 0) {
      return {moved, static_cast<int>(ERROR_WRITE_FAULT)};
    }
    moved += put;
  }
  return {moved, 0};
}

int writeAll(Handle handle, const void* bytes, std::size_t count) {
  return writeBytes(handle, bytes, count).error;
}

int cutBack(Handle handle, std::size_t count) {
  // Only reached after a refused write, so the normal path pays nothing for it. Pipes, the
  // console and devices such as NUL keep what they were given.
  HANDLE file = toSystem(handle);
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    return static_cast<int>(ERROR_INVALID_FUNCTION);
  }
  LARGE_INTEGER none{};
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(file, none, &end, FILE_CURRENT)) {
    return static_cast<int>(::GetLastError());
  }
  if (static_cast<std::uint64_t>(end.QuadPart) < count) {
    return static_cast<int>(ERROR_NEGATIVE_SEEK);
  }
  LARGE_INTEGER start{};
  start.QuadPart = end.QuadPart - static_cast<LONGLONG>(count);
  // The end of the file moves to the write position, which then stays where the cut is.
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    return static_cast<int>(::GetLastError());
  }
  return 0;
}

bool isSpecialFile(const std::string& name) {
  std::wstring wide;
  if (systemName(name, wide) != ERROR_SUCCESS) {
    return false;
  }
  if (isPipeName(wide)) {
    return true;
  }
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A device (NUL, CON, COM1 ...) answers as a character device, a regular file as a disk file.
  HANDLE handle = openForQuery(wide);
  if (handle == nullptr) {
    return false; // missing, or not to be asked: the opening itself reports it
  }
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  return type != FILE_TYPE_DISK;
}

int seekTo(Handle handle, std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(toSystem(handle), position, nullptr, FILE_BEGIN)
             ? 0
             : static_cast<int>(::GetLastError());
}

bool sizeHint(Handle handle, std::uint64_t& size) {
  LARGE_INTEGER length{};
  if (::GetFileType(toSystem(handle)) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(toSystem(handle), &length)) {
    return false;
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

int closeFile(Handle handle) {
  return ::CloseHandle(toSystem(handle)) ? 0 : static_cast<int>(::GetLastError());
}

namespace {

HANDLE standardHandle(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

namespace {

// Splits a command line into its words as the C library does: the program's name up to the
// first blank outside quotes, quotes left out; then words parted by blanks and tabs, where
// 2n backslashes before a quote give n and the quote opens or closes a quoted part, 2n+1 give
// n and a quote, other backslashes stand for themselves, and "" within a quoted part is a quote.
std::vector<std::wstring> splitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> words;
  const wchar_t* at = line;
  std::wstring word;
  bool quoted = false;
  for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); ++at) {
    if (*at == L'"') {
      quoted = !quoted;
    } else {
      word += *at;
    }
  }
  words.push_back(word);
  for (;;) {
    while (*at == L' ' || *at == L'\t') {
      ++at;
    }
    if (*at == L'\0') {
      return words;
    }
    word.clear();
    quoted = false;
    while (*at != L'\0' && (quoted || (*at != L' ' && *at != L'\t'))) {
      if (*at == L'\\') {
        std::size_t backslashes = 0;
        while (*at == L'\\') {
          ++backslashes;
          ++at;
        }
        if (*at == L'"') {
          word.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            word += L'"';
            ++at;
          }
        } else {
          word.append(backslashes, L'\\');
        }
        continue;
      }
      if (*at == L'"') {
        if (quoted && at[1] == L'"') {
          word += L'"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      word += *at++;
    }
    words.push_back(word);
  }
}

} // namespace

std::vector<std::string> commandLine(int argc, const char* const argv[]) {
  // The C library's words are in the system's ANSI code page, which is not the console's that
  // typed names are in: the system's own UTF-16 command line gives every word in the latter,
  // so a name opens the same whether it is typed at the prompt or given as an argument.
  const wchar_t* line = ::GetCommandLineW();
  if (line == nullptr) {
    return argc > 0 ? std::vector<std::string>(argv, argv + argc) : std::vector<std::string>{};
  }
  std::vector<std::string> words;
  for (const std::wstring& word : splitCommandLine(line)) {
    words.push_back(toBytes(word.data(), word.size(), namesCodePage()));
  }
  return words;
}

void nameInUtf8() { win32::nameCodePage.store(CP_UTF8); }

int makeDirectory(const std::string& name) {
  std::wstring wide;
  if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
    return static_cast<int>(error);
  }
  return ::CreateDirectoryW(wide.c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

void connectStandardStreams() {
  // A missing drive or an empty disk drive is a refusal like any other, never a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A file opened later never takes the place of a missing standard handle here, so there is
  // nothing to hold: a missing one is simply seen as missing at each use.
}

IoResult readStandardInput(void* into, std::size_t capacity) {
  HANDLE input = standardHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE) {
    return {0, 0}; // no standard input at all reads as an empty one
  }
  // One call hands over what was asked for and no more, from a pipe or a file as from the
  // console, whose own line buffer keeps the rest of a typed line for the next call.
  IoResult result = readBytes(fromSystem(input), into, capacity);
  if (result.count == 0 && isConsole(input)) {
    // The console ends a pending read with nothing when Ctrl+C or Ctrl+Break is pressed, just
    // before the interrupt notice arrives on its own thread: that notice ends the run, not the
    // end of the input.
    ::Sleep(500);
    if (result.error == static_cast<int>(ERROR_OPERATION_ABORTED)) {
      result.error = 0;
    }
  }
  return result;
}

int writeStandardOutput(const void* bytes, std::size_t count) {
  return writeStandardOutputBytes(bytes, count).error;
}

IoResult writeStandardOutputBytes(const void* bytes, std::size_t count) {
  HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) {
    return {0, static_cast<int>(ERROR_INVALID_HANDLE)};
  }
  return writeBytes(fromSystem(output), bytes, count);
}

int cutBackStandardOutput(std::size_t count) {
  // Only a standard output that is a disk file (`kavri.exe > run.log`) can take bytes back;
  // the console and a pipe cannot, and cutBack says so.
  HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  if (output == INVALID_HANDLE_VALUE) {
    return static_cast<int>(ERROR_INVALID_HANDLE);
  }
  return cutBack(fromSystem(output), count);
}

bool isMissingHandle(int error) { return static_cast<DWORD>(error) == ERROR_INVALID_HANDLE; }

bool isClosedPipe(int error) {
  return static_cast<DWORD>(error) == ERROR_BROKEN_PIPE ||
         static_cast<DWORD>(error) == ERROR_NO_DATA;
}

void writeStandardError(const void* bytes, std::size_t count) {
  HANDLE error = standardHandle(STD_ERROR_HANDLE);
  if (error != INVALID_HANDLE_VALUE) {
    (void)writeAll(fromSystem(error), bytes, count); // nowhere is left to report a failure
  }
}

void writeCommandError(const void* bytes, std::size_t count) {
  HANDLE error = standardHandle(STD_ERROR_HANDLE);
  if (error == INVALID_HANDLE_VALUE) {
    return;
  }
  // Bytes written to a console are read in its output code page, where UTF-8's two bytes of
  // an e-acute show as two other letters; its wide API takes the characters themselves.
  std::wstring wide;
  if (!isConsole(error) ||
      !toWide(std::string(static_cast<const char*>(bytes), count), CP_UTF8, wide)) {
    (void)writeAll(fromSystem(error), bytes, count); // nowhere is left to report a failure
    return;
  }
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    // The console takes a modest amount at a time; a refusal leaves nowhere to report it.
    DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (chunk < left && at[chunk - 1] >= 0xD800 && at[chunk - 1] < 0xDC00) {
      --chunk; // the two halves of a character outside the first plane go together
    }
    DWORD written = 0;
    if (!::WriteConsoleW(error, at, chunk, &written, nullptr) || written == 0) {
      return;
    }
    at += written;
    left -= written;
  }
}

std::string errorText(int error) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (length != 0 && text != nullptr) {
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
      --length;
    }
    // In the encoding of the names beside it: the console's code page for the dialogue's
    // reports, UTF-8 for a command's messages.
    const unsigned page = win32::nameCodePage.load();
    words = toBytes(text, length, page != 0 ? page : outputCodePage());
  }
  if (text != nullptr) {
    ::LocalFree(text);
  }
  return words.empty() ? "Unknown error " + std::to_string(error) : words;
}

void* allocateBytes(std::size_t count) {
  return ::HeapAlloc(::GetProcessHeap(), 0, count == 0 ? 1 : count);
}

void releaseBytes(void* bytes) {
  if (bytes != nullptr) {
    ::HeapFree(::GetProcessHeap(), 0, bytes);
  }
}

// Large pages need a privilege a user seldom holds and memory of their own: the hint is not
// taken here.
void preferLargePages(void* /*bytes*/, std::size_t /*count*/) {}

[[noreturn]] void endProcess(int status) {
  // Ends every thread at once, with no library clean-up of any kind; what was handed to
  // WriteFile is the system's already.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

} // namespace kavri::platform
