// Replacing a file whole on POSIX systems: the identity of a name, a new file beside the target
// under a name of its own, and the rename that puts it in the target's place in one step.
#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri::platform {

FileIdentity identifyFile(const std::string& name) {
  FileIdentity identity;
  struct stat status {};
  if (name.empty() || name.find('\0') != std::string::npos || ::stat(name.c_str(), &status) != 0) {
    return identity;
  }
  identity.known = true;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index = static_cast<std::uint64_t>(status.st_ino);
  return identity;
}

TemporaryFile createTemporaryBeside(const std::string& target) {
  TemporaryFile file;
  if (target.find('\0') != std::string::npos) {
    file.error = EINVAL;
    return file;
  }
  // "out/1hpv.pdb" gets "out/.1hpv.pdb.kavri-4242-0.tmp": hidden, in the same folder, and
  // named after the process so that two runs never reach for the same name.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string stem = folder + "." + base + ".kavri-" + std::to_string(::getpid()) + "-";
  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = stem + std::to_string(attempt++) + ".tmp";
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      file.handle = fd;
      file.name = std::move(name);
      return file;
    }
    if (errno != EEXIST) {
      file.error = errno;
      return file;
    }
  }
  file.error = EEXIST;
  return file;
}

int flushToStorage(Handle handle) {
  int result;
  do {
    result = ::fsync(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeFile(const std::string& name) { return ::unlink(name.c_str()) == 0 ? 0 : errno; }

} // namespace kavri::platform
