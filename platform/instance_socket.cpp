/*
 * Lets one process listen under a name in the abstract socket namespace, and another connect to it
 * and send a short fixed request. Both sides must build the name from the same inputs to meet. The
 * listener is polled: a call drains the connections that are waiting, checks which user is at the
 * other end and compares the bytes read. Descriptors are held by a move-only owner, so the early
 * returns close them.
 */
#include "platform/instance_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>

namespace veltra {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
// Leaves out the terminating zero: 6 bytes are sent, five letters and the newline.
constexpr std::size_t kRaiseRequestLength = sizeof kRaiseRequest - 1;

// Builds the abstract address (a leading zero byte, then the name) and its length.
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The name must fit in sun_path less one byte, a limit InstanceSocketName keeps. The memset
  // above has already supplied the leading zero byte.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Every byte within the length counts as part of an abstract name, so it must stop right after
  // the name; passing the full structure size would bind a different, zero-padded one.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // The kernel supplies these credentials; nothing the peer writes can change them.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

FileDescriptor NewSocket(int flags) {
  return FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
}

// Reads the request of one accepted connection, waiting a moment for a slow writer.
bool IsRaiseRequest(const FileDescriptor& connection) {
  if (!PeerIsThisUser(connection.get())) return false;
  // Accepted sockets block, so a peer that connects and stays silent would otherwise hold up the
  // polling caller; each recv gives up after 200 ms.
  timeval timeout{0, 200000};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buffer[16];
  std::size_t got = 0;
  // A stream may deliver the request in parts. Timeout, error or end of stream leaves got short,
  // and the connection then counts as no request.
  while (got < kRaiseRequestLength) {
    const ssize_t n = ::recv(connection.get(), buffer + got, sizeof buffer - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return got >= kRaiseRequestLength && std::memcmp(buffer, kRaiseRequest, kRaiseRequestLength) == 0;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // Closes the old descriptor before taking the new one; without the self check, this would
    // close the one being assigned.
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string InstanceSocketName(const std::string& scope, const std::string& class_name,
                               const std::string& title) {
  std::string name =
      "veltra/" + std::to_string(::getuid()) + "/" + scope + "/" + class_name + "/" + title;
  constexpr std::size_t kMaxName = sizeof(sockaddr_un::sun_path) - 1;
  // A longer name is replaced by its hash, so it still fits and equal inputs still agree.
  if (name.size() > kMaxName) {
    name = "veltra/" + std::to_string(::getuid()) + "/" +
           std::to_string(std::hash<std::string>{}(name));
  }
  return name;
}

FileDescriptor ListenAsInstance(const std::string& name) {
  // Non-blocking, so that polling for requests never waits.
  FileDescriptor listener = NewSocket(SOCK_NONBLOCK);
  if (!listener.valid()) return listener;
  sockaddr_un address;
  const socklen_t length = AbstractAddress(name, address);
  // Binding fails while another socket holds the name, which is how a second process learns that
  // it is not the first.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    listener.Reset();
  }
  return listener;
}

FileDescriptor ConnectToInstance(const std::string& name) {
  FileDescriptor connection = NewSocket(0);
  if (!connection.valid()) return connection;
  sockaddr_un address;
  const socklen_t length = AbstractAddress(name, address);
  // Abstract names have no file permissions, so another user's process may be the one answering.
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      !PeerIsThisUser(connection.get())) {
    connection.Reset();
  }
  return connection;
}

bool SendRaiseRequest(FileDescriptor connection) {
  if (!connection.valid()) return false;
  // MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would end the
  // process.
  return ::send(connection.get(), kRaiseRequest, kRaiseRequestLength, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(kRaiseRequestLength);
}

bool TakeRaiseRequests(const FileDescriptor& listener) {
  if (!listener.valid()) return false;
  bool raise = false;
  for (;;) {
    FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // nothing more pending
    }
    // Keeps draining after a hit, so several requests merge into one.
    if (IsRaiseRequest(connection)) raise = true;
  }
  return raise;
}

}  // namespace veltra
