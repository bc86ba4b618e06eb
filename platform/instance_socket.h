// How one process finds the window another process of the same user shows, and asks it to come
// to the front. A window answers on a local socket in Linux's abstract namespace, named after the
// user, a scope (the display) and the window's class and title. Such a socket goes away with its
// process, so a crash leaves nothing stale behind; peer credentials keep other users out.
#pragma once

#include <string>

namespace veltra {

// A file descriptor closed on destruction.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  void Reset();

 private:
  int fd_ = -1;
};

// The socket name for a window of this class and title, for the calling user within scope.
std::string InstanceSocketName(const std::string& scope, const std::string& class_name,
                               const std::string& title);

// Starts answering under name; returns an invalid descriptor when another process already does
// or the socket cannot be made.
FileDescriptor ListenAsInstance(const std::string& name);

// Connects to the process answering under name; invalid when none of this user does.
FileDescriptor ConnectToInstance(const std::string& name);

// Asks the process at the other end of a connection to bring its window to the front.
bool SendRaiseRequest(FileDescriptor connection);

// Takes every pending connection without waiting; true when one of them asked for the front.
bool TakeRaiseRequests(const FileDescriptor& listener);

}  // namespace veltra
