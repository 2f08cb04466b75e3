// The operating-system surface on POSIX systems: plain system calls on file descriptors, so
// that every byte written reaches the system at once and nothing is buffered in the process.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavri::platform {

NameAttributes queryAttributes(const std::string& name) {
  NameAttributes attributes;
  if (name.empty() || name.find('\0') != std::string::npos) {
    return attributes;
  }
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) {
    return attributes;
  }
  attributes.exists = true;
  attributes.isDirectory = S_ISDIR(status.st_mode);
  return attributes;
}

OpenResult openFile(const std::string& name, OpenHow how, Access access, bool /*shareWrite*/) {
  // POSIX has no sharing modes: other programs may always open the file too, except that a
  // file opened to be created or replaced (a report) is locked against a second such opening.
  if (name.find('\0') != std::string::npos) {
    return {noHandle, EINVAL};
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (how) {
  case OpenHow::Existing:
    flags |= access == Access::ReadWrite ? O_RDWR : O_RDONLY;
    break;
  case OpenHow::OpenOrCreate:
    flags |= O_CREAT | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
    break;
  case OpenHow::TruncateWriteOnly:
    flags |= O_WRONLY | O_TRUNC;
    break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return {noHandle, errno};
  }
  if (how == OpenHow::OpenOrCreate && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // The sharing rule of a report, as an advisory lock: a second run writing the same report
    // meanwhile (two runs in one folder) is refused before it empties the first run's file;
    // readers that take no lock read on. A file system without locks goes without the rule.
    const int error = errno;
    (void)::close(fd); // opened only to be refused: nothing was written
    return {noHandle, error};
  }
  return {fd, 0};
}

bool isReadOnlyFile(const std::string& name) {
  // Asks the system itself, so that an immutable file counts too, also for the superuser.
  if (::access(name.c_str(), F_OK) != 0) {
    return false;
  }
  return ::access(name.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

int truncateToZero(Handle handle) {
  int result;
  do {
    result = ::ftruncate(handle, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

IoResult readBytes(Handle handle, void* into, std::size_t capacity) {
  for (;;) {
    ssize_t got = ::read(handle, into, capacity);
    if (got >= 0) {
      return {static_cast<std::size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

IoResult writeBytes(Handle handle, const void* bytes, std::size_t count) {
  const char* next = static_cast<const char*>(bytes);
  std::size_t moved = 0;
  while (moved < count) {
    ssize_t put = ::write(handle, next + moved, count - moved);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {moved, errno};
    }
    if (put == 0) {
      return {moved, EIO};
    }
    moved += static_cast<std::size_t>(put);
  }
  return {moved, 0};
}

int writeAll(Handle handle, const void* bytes, std::size_t count) {
  return writeBytes(handle, bytes, count).error;
}

int cutBack(Handle handle, std::size_t count) {
  // Only reached after a refused write, so the normal path pays nothing for it.
  struct stat status {};
  if (::fstat(handle, &status) != 0) {
    return errno;
  }
  if (!S_ISREG(status.st_mode)) {
    return ESPIPE;
  }
  off_t end = ::lseek(handle, 0, SEEK_CUR);
  if (end < 0) {
    return errno;
  }
  if (static_cast<std::uint64_t>(end) < count) {
    return EINVAL;
  }
  off_t start = end - static_cast<off_t>(count);
  int result;
  do {
    result = ::ftruncate(handle, start);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    return errno;
  }
  return ::lseek(handle, start, SEEK_SET) < 0 ? errno : 0;
}

bool isSpecialFile(const std::string& name) {
  struct stat status {};
  if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &status) != 0) {
    return false;
  }
  return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

int seekTo(Handle handle, std::uint64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

bool sizeHint(Handle handle, std::uint64_t& size) {
  struct stat status {};
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

int closeFile(Handle handle) { return ::close(handle) == 0 ? 0 : errno; }

std::vector<std::string> commandLine(int argc, const char* const argv[]) {
  return argc > 0 ? std::vector<std::string>(argv, argv + argc) : std::vector<std::string>{};
}

namespace {
bool standardOutputMissing = false;
} // namespace

void connectStandardStreams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number is taken, which is this one: a later open cannot land here.
      (void)::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (fd == STDOUT_FILENO) {
        standardOutputMissing = true;
      }
    }
  }
}

IoResult readStandardInput(void* into, std::size_t capacity) {
  return readBytes(STDIN_FILENO, into, capacity);
}

int writeStandardOutput(const void* bytes, std::size_t count) {
  return writeStandardOutputBytes(bytes, count).error;
}

IoResult writeStandardOutputBytes(const void* bytes, std::size_t count) {
  if (standardOutputMissing) {
    return {0, EBADF};
  }
  return writeBytes(STDOUT_FILENO, bytes, count);
}

int cutBackStandardOutput(std::size_t count) {
  return standardOutputMissing ? EBADF : cutBack(STDOUT_FILENO, count);
}

bool isMissingHandle(int error) { return error == EBADF; }

bool isClosedPipe(int error) { return error == EPIPE; }

void nameInUtf8() {} // names are bytes, whatever they encode

int makeDirectory(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    return ENOENT;
  }
  return ::mkdir(name.c_str(), 0777) == 0 ? 0 : errno; // the umask takes away what it takes
}

bool isAloneOnConsole() { return false; }

void writeStandardError(const void* bytes, std::size_t count) {
  (void)writeAll(STDERR_FILENO, bytes, count); // nowhere is left to report a failure
}

void writeCommandError(const void* bytes, std::size_t count) {
  writeStandardError(bytes, count); // names and messages are bytes here
}

std::string errorText(int error) {
  char buffer[256];
  // The GNU variant may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text;
#else
  if (::strerror_r(error, buffer, sizeof buffer) != 0) {
    return "Unknown error " + std::to_string(error);
  }
  return buffer;
#endif
}

void* allocateBytes(std::size_t count) { return std::malloc(count == 0 ? 1 : count); }

void releaseBytes(void* bytes) { std::free(bytes); }

void preferLargePages(void* bytes, std::size_t count) {
#if defined(MADV_HUGEPAGE)
  // The 2 MiB pages that lie wholly inside the block; a refusal changes nothing.
  constexpr std::uintptr_t largePage = std::uintptr_t{1} << 21;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(bytes);
  const std::uintptr_t first = (start + largePage - 1) & ~(largePage - 1);
  const std::uintptr_t end = (start + count) & ~(largePage - 1);
  if (end > first) {
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
#else
  (void)bytes;
  (void)count;
#endif
}

[[noreturn]] void endProcess(int status) { ::_exit(status); }

} // namespace kavri::platform
