// Replacing a file whole on POSIX systems: the identity of a name, a new file beside the file a
// name leads to under a short name of its own, taking that file's permissions, and the rename
// that puts it in the file's place in one step. Each temporary file is kept in the process's
// list from its creation to its rename or removal.
#include "platform/Platform.h"
#include "platform/PlatformTemporaries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace kavri::platform {
namespace {

std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// The entry that the symbolic links of `name` end at, which may be missing (a dangling link
// makes its target): "out.pdb" -> "data/1hpv.pdb" gives "data/1hpv.pdb"; a relative link is
// taken from the folder of the link. 0 or the error code (ELOOP for too many links).
int followLinks(const std::string& name, std::string& followed) {
  followed = name;
  for (int links = 0; links < 40; ++links) {
    char text[4096];
    const ssize_t length = ::readlink(followed.c_str(), text, sizeof text);
    if (length < 0) {
      // EINVAL: no link; ENOENT: nothing there yet. Any other refusal is the creation's to tell.
      return 0;
    }
    if (static_cast<std::size_t>(length) == sizeof text) {
      return ENAMETOOLONG;
    }
    const std::string link(text, static_cast<std::size_t>(length));
    followed = link.front() == '/' ? link : folderOf(followed) + link;
  }
  return ELOOP;
}

// Gives the new file the owner, group and mode of the file it replaces, as `cp -p` does:
// where the owner cannot be kept (only the superuser may give a file away) the group is tried
// alone, and the set-user-ID and set-group-ID bits go unless both were kept. A refusal leaves
// the file as it was made, readable and writable by its owner only.
void takePermissions(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 07777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid); // the group alone, where allowed
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  (void)::fchmod(fd, mode); // on a refusal the file keeps 0600, the safer side
}

std::atomic<unsigned> attempts{0};

// This host as the names of the temporary files tell it: FNV-1a of the host's name and, on
// Linux, of the process-ID namespace, so that containers of one host that share a folder but
// not their process IDs count as hosts of their own. Worked out without asking for memory.
std::uint32_t hostTag() {
  static const std::uint32_t tag = [] {
    std::uint32_t hash = 2166136261u;
    auto add = [&](const char* bytes, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
      }
      hash = (hash ^ 0xFFu) * 16777619u; // between the parts
    };
    struct utsname host {};
    if (::uname(&host) == 0) {
      add(host.nodename, std::strlen(host.nodename));
    }
#if defined(__linux__)
    char space[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", space, sizeof space);
    if (length > 0) {
      add(space, static_cast<std::size_t>(length));
    }
#endif
    return hash;
  }();
  return tag;
}

// ".kavri-HHHHHHHH-PPPPPPPP-NNNNNNNN.tmp": the host's tag, the process and its attempt, in
// lowercase hexadecimal, as createTemporaryBeside names its files.
constexpr std::size_t temporaryNameLength = 37;

void formTemporaryName(char (&base)[40], std::uint32_t host, std::uint32_t process,
                       unsigned attempt) {
  std::snprintf(base, sizeof base, ".kavri-%08x-%08x-%08x.tmp", static_cast<unsigned>(host),
                static_cast<unsigned>(process), attempt);
}

bool readHex(const char* text, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) {
      return false;
    }
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// The host and the process of a name of that form; false for any other name.
bool readTemporaryName(const char* name, std::uint32_t& host, std::uint32_t& process) {
  std::uint32_t attempt = 0;
  return std::strlen(name) == temporaryNameLength && std::strncmp(name, ".kavri-", 7) == 0 &&
         readHex(name + 7, host) && name[15] == '-' && readHex(name + 16, process) &&
         name[24] == '-' && readHex(name + 25, attempt) && std::strcmp(name + 33, ".tmp") == 0;
}

} // namespace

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
  if (target.empty() || target.find('\0') != std::string::npos) {
    file.error = target.empty() ? ENOENT : EINVAL;
    return file;
  }
  if (isSpecialFile(target)) {
    // A named pipe or a device takes the bytes as they come; replacing it would put a regular
    // file in place of, say, /dev/stdout.
    file.writtenThrough = true;
    int fd;
    do {
      fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      file.error = errno;
      return file;
    }
    file.handle = fd;
    return file;
  }
  if (int error = followLinks(target, file.destination); error != 0) {
    file.error = error;
    return file;
  }
  struct stat old {};
  const bool replacing = ::stat(file.destination.c_str(), &old) == 0 && S_ISREG(old.st_mode) != 0;
  // A file its owner made read-only stays, although the folder would let a rename replace it:
  // as a program that opens the file itself, kavri may replace only what it may write (the
  // superuser, then, any file).
  if (replacing && ::access(file.destination.c_str(), W_OK) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    file.error = errno;
    file.readOnly = true;
    return file;
  }
  // "out/1hpv.pdb" gets "out/.kavri-5c1e09a3-00001092-0000002a.tmp": hidden, in the same
  // folder, of one length whatever the target's, and named after the host and the process, so
  // that two runs never reach for the same name and a later run can tell whose it was.
  const std::string folder = folderOf(file.destination);
  for (int tries = 0; tries < 100; ++tries) {
    char base[40];
    formTemporaryName(base, hostTag(), static_cast<std::uint32_t>(::getpid()),
                      attempts.fetch_add(1));
    temporaries::Entry entry{folder + base};
    std::string name = entry.front();
    int fd;
    {
      auto held = temporaries::hold();
      do {
        // Private while it is written; it takes the old file's mode below, or the default.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                    replacing ? 0600 : 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        temporaries::keep(entry);
      }
    }
    if (fd >= 0) {
      if (replacing) {
        takePermissions(fd, old);
      }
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

void removeTemporaryFiles() {
  temporaries::removeAllForGood([](const std::string& name) { (void)::unlink(name.c_str()); });
}

int flushToStorage(Handle handle) {
  int result;
  do {
    result = ::fsync(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// A batch of reports in one folder costs one syncfs instead of one fsync a file: each fsync
// waits for its own journal commit, while syncfs commits the volume once for all of them.
// Handles on the same device (st_dev) share their call.
int flushVolumesOf(std::span<const Handle> handles) {
#if defined(__linux__)
  std::vector<dev_t> flushed;
  for (Handle handle : handles) {
    struct stat status;
    if (::fstat(handle, &status) != 0) {
      return errno;
    }
    if (std::find(flushed.begin(), flushed.end(), status.st_dev) != flushed.end()) {
      continue;
    }
    int result;
    do {
      result = ::syncfs(handle);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      return errno;
    }
    flushed.push_back(status.st_dev);
  }
  return 0;
#else
  for (Handle handle : handles) {
    if (int error = flushToStorage(handle); error != 0) {
      return error;
    }
  }
  return 0;
#endif
}

int replaceFile(const std::string& from, const std::string& to) {
  auto held = temporaries::hold();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  temporaries::forget(from);
  return 0;
}

int removeFile(const std::string& name) {
  auto held = temporaries::hold();
  if (::unlink(name.c_str()) != 0) {
    return errno;
  }
  temporaries::forget(name);
  return 0;
}

// A process is gone when the system knows no process of its number (ESRCH); one that belongs
// to another user (EPERM) is there. A number reused since by another process keeps the file
// until that one is gone too: a file is left rather than ever taken from a live run.
void removeStaleTemporaries(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  DIR* entries = ::opendir(path.c_str());
  if (entries == nullptr) {
    return;
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const auto self = static_cast<std::uint32_t>(::getpid());
  while (const dirent* entry = ::readdir(entries)) {
    std::uint32_t host = 0;
    std::uint32_t process = 0;
    if (!readTemporaryName(entry->d_name, host, process) || host != hostTag() || process == self ||
        process > static_cast<std::uint32_t>(INT32_MAX)) {
      continue;
    }
    if (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) {
      continue;
    }
    const std::string name = prefix + entry->d_name;
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      (void)::unlink(name.c_str()); // another run may have taken it first
    }
  }
  (void)::closedir(entries);
}

} // namespace kavri::platform
