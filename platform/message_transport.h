// Messages between the processes of one job that renders a single image: a rank for each
// process, tagged messages of bytes between two of them, and one broadcast from rank 0. The
// program's MPI support (platform/mpi_transport.cpp, loaded at run time) provides it; tests
// provide their own, inside one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltra {

// A message as received: who sent it, its tag, its bytes.
struct TransportMessage {
  int from = -1;
  int tag = 0;
  std::vector<std::uint8_t> bytes;
};

class MessageTransport {
 public:
  virtual ~MessageTransport() = default;

  // This process's rank, 0 to size() - 1, and the number of processes.
  virtual int rank() const = 0;
  virtual int size() const = 0;
  // The processes of the job on this process's machine, this one included.
  virtual int local_size() const = 0;
  // Whether the process of that rank runs on this process's machine.
  virtual bool OnThisMachine(int rank) const = 0;

  // Sends size bytes to rank to, and returns once the bytes may be reused; false when the
  // message could not be sent. Safe to call from several threads at once.
  virtual bool Send(int to, int tag, const void* bytes, std::size_t size) = 0;
  // Takes the oldest message that has arrived, without waiting: false when none has. Called
  // from one thread at a time.
  virtual bool Receive(TransportMessage& message) = 0;
  // Every rank calls it; rank 0's bytes replace the others'. False when it failed.
  virtual bool Broadcast(std::vector<std::uint8_t>& bytes) = 0;
  // Waits for every rank to call it too and closes the transport. Called once, by the thread
  // that opened it, after every other call has returned.
  virtual void Finish() = 0;
};

}  // namespace veltra
