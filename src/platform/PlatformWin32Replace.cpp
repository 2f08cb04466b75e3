// Replacing a file whole on Windows: the identity of a name (its volume's serial number and
// its file index), a new file beside the file a name leads to under a short name of its own,
// with that file's attributes, and the move that puts it in the file's place in one step. Each
// temporary file is kept in the process's list from its creation to its move or removal.
#include "platform/Platform.h"
#include "platform/PlatformTemporaries.h"
#include "platform/PlatformWin32.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace kavri::platform {

using namespace win32;

FileIdentity identifyFile(const std::string& name) {
  FileIdentity identity;
  std::wstring wide;
  if (systemName(name, wide) != ERROR_SUCCESS || isPipeName(wide)) {
    return identity; // a pipe, like a device, is known by its name only
  }
  HANDLE file = openForQuery(wide);
  if (file == nullptr) {
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // A device such as NUL or CON has no file index; it is known by its name only.
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information)) {
    identity.known = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  }
  ::CloseHandle(file);
  return identity;
}

namespace {

// The file that a symbolic link (or another name-surrogate reparse point) leads to, as the
// system names it once it has followed every link: "\\?\C:\data\1hpv.pdb". Empty when the
// name is no link or leads nowhere yet.
std::wstring fileLinkedTo(const std::wstring& wide) {
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return {};
  }
  HANDLE file = openForQuery(wide);
  if (file == nullptr) {
    return {};
  }
  std::wstring followed(32768, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(file, followed.data(), static_cast<DWORD>(followed.size()), 0);
  ::CloseHandle(file);
  if (length == 0 || length >= followed.size()) {
    return {};
  }
  followed.resize(length);
  return followed;
}

std::atomic<unsigned> attempts{0};

// This host as the names of the temporary files tell it: FNV-1a of the computer's name, worked
// out without asking for memory.
std::uint32_t hostTag() {
  static const std::uint32_t tag = [] {
    std::uint32_t hash = 2166136261u;
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(host, &length)) {
      for (DWORD i = 0; i < length; ++i) {
        hash = (hash ^ (static_cast<std::uint32_t>(host[i]) & 0xFFu)) * 16777619u;
        hash = (hash ^ (static_cast<std::uint32_t>(host[i]) >> 8)) * 16777619u;
      }
    }
    return (hash ^ 0xFFu) * 16777619u;
  }();
  return tag;
}

// ".kavri-HHHHHHHH-PPPPPPPP-NNNNNNNN.tmp": the host's tag, the process and its attempt, in
// lowercase hexadecimal, as createTemporaryBeside names its files.
constexpr std::size_t temporaryNameLength = 37;

bool readHex(const wchar_t* text, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 8; ++i) {
    const wchar_t c = text[i];
    const int digit = c >= L'0' && c <= L'9'   ? static_cast<int>(c - L'0')
                      : c >= L'a' && c <= L'f' ? static_cast<int>(c - L'a' + 10)
                                               : -1;
    if (digit < 0) {
      return false;
    }
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// The host and the process of a name of that form; false for any other name.
bool readTemporaryName(const wchar_t* name, std::uint32_t& host, std::uint32_t& process) {
  std::uint32_t attempt = 0;
  return std::wcslen(name) == temporaryNameLength && std::wcsncmp(name, L".kavri-", 7) == 0 &&
         readHex(name + 7, host) && name[15] == L'-' && readHex(name + 16, process) &&
         name[24] == L'-' && readHex(name + 25, attempt) && std::wcscmp(name + 33, L".tmp") == 0;
}

// A process is gone when the system knows no process of its number, or only one that has
// ended (its object kept by a handle somewhere).
bool processIsGone(DWORD process) {
  HANDLE opened = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (opened == nullptr) {
    return ::GetLastError() == ERROR_INVALID_PARAMETER;
  }
  DWORD status = 0;
  const bool ended = ::GetExitCodeProcess(opened, &status) && status != STILL_ACTIVE;
  ::CloseHandle(opened);
  return ended;
}

} // namespace

TemporaryFile createTemporaryBeside(const std::string& target) {
  TemporaryFile file;
  std::wstring wideTarget;
  if (DWORD error = systemName(target, wideTarget); error != ERROR_SUCCESS) {
    file.error = static_cast<int>(error);
    return file;
  }
  if (isSpecialFile(target)) {
    // A device (NUL, CON) or a named pipe takes the bytes as they come.
    file.writtenThrough = true;
    HANDLE opened =
        ::CreateFileW(wideTarget.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      file.error = static_cast<int>(::GetLastError());
      return file;
    }
    file.handle = fromSystem(opened);
    return file;
  }
  // A link keeps its link: the file it leads to is the one replaced, beside it.
  std::wstring destination = fileLinkedTo(wideTarget);
  if (destination.empty()) {
    destination = wideTarget;
    file.destination = target;
  } else {
    // Names are kept in the console's code page; a file whose name does not fit it stays out
    // of reach, refused rather than written under another name.
    file.destination = toBytes(destination.data(), destination.size(), inputCodePage());
    std::wstring back;
    if (systemName(file.destination, back) != ERROR_SUCCESS || back != destination) {
      file.error = static_cast<int>(ERROR_INVALID_NAME);
      return file;
    }
  }
  // The attributes that a replaced file keeps: hidden, system, archive, not indexed. A
  // read-only file is not replaced at all (some file systems, and wine, would let the move
  // replace it).
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD old = ::GetFileAttributesW(destination.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if ((old & FILE_ATTRIBUTE_READONLY) != 0) {
      file.error = static_cast<int>(ERROR_ACCESS_DENIED);
      file.readOnly = true;
      return file;
    }
    const DWORD kept = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
  }
  // "out\1hpv.pdb" gets "out\.kavri-5c1e09a3-00001092-0000002a.tmp": in the same folder, so on
  // the same volume, of one length whatever the target's, and named after the host and the
  // process, so that two runs never reach for the same name and a later run can tell whose it
  // was. Both slashes part folders here, and "C:1hpv.pdb" lies in drive C's working folder.
  const std::size_t cut = file.destination.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : file.destination.substr(0, cut + 1);
  for (int tries = 0; tries < 100; ++tries) {
    char base[40];
    std::snprintf(base, sizeof base, ".kavri-%08x-%08lx-%08x.tmp", static_cast<unsigned>(hostTag()),
                  static_cast<unsigned long>(::GetCurrentProcessId()), attempts.fetch_add(1));
    temporaries::Entry entry{folder + base};
    std::string name = entry.front();
    std::wstring wide;
    if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
      file.error = static_cast<int>(error);
      return file;
    }
    HANDLE created;
    DWORD error = ERROR_SUCCESS;
    {
      auto held = temporaries::hold();
      // CREATE_NEW fails for a name that is taken, never opening what someone else made there.
      // No security attributes: the file gets those that its folder gives a new file. Others
      // may delete it, so that an interrupt can remove it while this handle is still open.
      created = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, attributes, nullptr);
      if (created != INVALID_HANDLE_VALUE) {
        temporaries::keep(entry);
      } else {
        error = ::GetLastError();
      }
    }
    if (created != INVALID_HANDLE_VALUE) {
      file.handle = fromSystem(created);
      file.name = std::move(name);
      return file;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      file.error = static_cast<int>(error);
      return file;
    }
  }
  file.error = static_cast<int>(ERROR_FILE_EXISTS);
  return file;
}

void removeTemporaryFiles() {
  temporaries::removeAllForGood([](const std::string& name) {
    std::wstring wide;
    if (systemName(name, wide) == ERROR_SUCCESS) {
      (void)::DeleteFileW(wide.c_str()); // gone once the last handle on it closes
    }
  });
}

int flushToStorage(Handle handle) {
  return ::FlushFileBuffers(toSystem(handle)) ? 0 : static_cast<int>(::GetLastError());
}

// Windows flushes a whole volume only for an administrator: each file is flushed on its own.
int flushVolumesOf(std::span<const Handle> handles) {
  for (Handle handle : handles) {
    if (int error = flushToStorage(handle); error != 0) {
      return error;
    }
  }
  return 0;
}

int replaceFile(const std::string& from, const std::string& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (DWORD error = systemName(from, wideFrom); error != ERROR_SUCCESS) {
    return static_cast<int>(error);
  }
  if (DWORD error = systemName(to, wideTo); error != ERROR_SUCCESS) {
    return static_cast<int>(error);
  }
  // One step on one volume; the call returns once the move is on the disk.
  auto held = temporaries::hold();
  if (!::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return static_cast<int>(::GetLastError());
  }
  temporaries::forget(from);
  return 0;
}

int removeFile(const std::string& name) {
  std::wstring wide;
  if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
    return static_cast<int>(error);
  }
  auto held = temporaries::hold();
  if (!::DeleteFileW(wide.c_str())) {
    return static_cast<int>(::GetLastError());
  }
  temporaries::forget(name);
  return 0;
}

// A process number reused since by another process keeps the file until that one is gone too:
// a file is left rather than ever taken from a live run. A live run's file could otherwise be
// deleted, for it is shared for deletion.
void removeStaleTemporaries(const std::string& folder) {
  const bool separated =
      !folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':');
  const std::string prefix = folder.empty() || separated ? folder : folder + "\\";
  std::wstring pattern;
  if (systemName(prefix + ".kavri-*.tmp", pattern) != ERROR_SUCCESS) {
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  const auto self = static_cast<std::uint32_t>(::GetCurrentProcessId());
  do {
    std::uint32_t host = 0;
    std::uint32_t process = 0;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !readTemporaryName(found.cFileName, host, process) || host != hostTag() ||
        process == self || !processIsGone(process)) {
      continue;
    }
    // The name is ASCII: the same in every code page.
    std::string name = prefix;
    for (const wchar_t* c = found.cFileName; *c != L'\0'; ++c) {
      name += static_cast<char>(*c);
    }
    std::wstring wide;
    if (systemName(name, wide) == ERROR_SUCCESS) {
      (void)::DeleteFileW(wide.c_str()); // another run may have taken it first
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

} // namespace kavri::platform
