// What a refused open or create means, from the POSIX error code. Only the standard codes of
// <cerrno> are used, so that the in-memory fake of the platform, which hands out the same codes
// on every system, compiles this very file and maps its refusals as the real system does.
#include "platform/Platform.h"

#include <cerrno>

namespace kavri::platform {

Refusal classifyRefusal(int error) {
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return Refusal::NotFound;
  case EMFILE:
  case ENFILE:
    return Refusal::TooManyFiles;
  case EACCES:
  case EPERM:
  case EROFS:
    return Refusal::AccessDenied;
  case ENXIO:
  case ENODEV:
    return Refusal::NoDevice;
  case ENAMETOOLONG:
  case EINVAL:
  case ELOOP:
    return Refusal::InvalidName;
  case ETXTBSY:
    return Refusal::SharingConflict;
  case EISDIR:
    return Refusal::IsDirectory;
  default:
    return Refusal::Other;
  }
}

} // namespace kavri::platform
