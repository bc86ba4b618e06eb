#include "app/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace veltra {

void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, since the ones below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) ::close(opened);
  }
}

bool OutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool ErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace veltra
