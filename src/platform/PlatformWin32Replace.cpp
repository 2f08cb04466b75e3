// Replacing a file whole on Windows: the identity of a name (its volume's serial number and
// its file index), a new file beside the target under a name of its own, and the move that
// puts it in the target's place in one step.
#include "platform/Platform.h"
#include "platform/PlatformWin32.h"

#include <windows.h>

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

TemporaryFile createTemporaryBeside(const std::string& target) {
  TemporaryFile file;
  std::wstring probe;
  if (!target.empty() && systemName(target, probe) != ERROR_SUCCESS) {
    file.error = static_cast<int>(ERROR_INVALID_NAME);
    return file;
  }
  // "out\1hpv.pdb" gets "out\.1hpv.pdb.kavri-4242-0.tmp": in the same folder, so on the same
  // volume, and named after the process so that two runs never reach for the same name. Both
  // slashes part folders here, and "C:1hpv.pdb" lies in drive C's working folder. The file is
  // not made hidden: the attribute would stay with the file once it has the target's name.
  const std::size_t cut = target.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : target.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
  const std::string stem =
      folder + "." + base + ".kavri-" + std::to_string(::GetCurrentProcessId()) + "-";
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = stem + std::to_string(attempt++) + ".tmp";
    std::wstring wide;
    if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
      file.error = static_cast<int>(error);
      return file;
    }
    // CREATE_NEW fails for a name that is taken, never opening what someone else made there.
    // No security attributes: the file gets those that its folder gives a new file.
    HANDLE created = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      file.handle = fromSystem(created);
      file.name = std::move(name);
      return file;
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      file.error = static_cast<int>(error);
      return file;
    }
  }
  file.error = static_cast<int>(ERROR_FILE_EXISTS);
  return file;
}

int flushToStorage(Handle handle) {
  return ::FlushFileBuffers(toSystem(handle)) ? 0 : static_cast<int>(::GetLastError());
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
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : static_cast<int>(::GetLastError());
}

int removeFile(const std::string& name) {
  std::wstring wide;
  if (DWORD error = systemName(name, wide); error != ERROR_SUCCESS) {
    return static_cast<int>(error);
  }
  return ::DeleteFileW(wide.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

} // namespace kavri::platform
