#include "platform/mpi_transport.h"

#include <mpi.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mpi_defaults.h"

namespace veltra {
namespace {

// Open MPI's blocking calls spin on a core while they wait. The ranks' own threads need those
// cores, so every wait here tests its request and sleeps a little, longer the longer it lasts.
class PoliteWait {
 public:
  void Pause() {
    if (++rounds_ <= kSpinRounds) return;
    std::this_thread::sleep_for(pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
  }

 private:
  static constexpr int kSpinRounds = 64;
  static constexpr std::chrono::microseconds kLongestPause{200};
  int rounds_ = 0;
  std::chrono::microseconds pause_{5};
};

class MpiTransport final : public MessageTransport {
 public:
  MpiTransport() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    on_this_machine_.assign(static_cast<std::size_t>(std::max(size_, 1)), false);
    on_this_machine_[static_cast<std::size_t>(rank_)] = true;
    MPI_Comm local;
    if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local) ==
        MPI_SUCCESS) {
      MPI_Comm_size(local, &local_size_);
      FindRanksOnThisMachine(local);
      MPI_Comm_free(&local);
    }
  }

  int rank() const override { return rank_; }
  int size() const override { return size_; }
  int local_size() const override { return local_size_; }
  bool OnThisMachine(int rank) const override {
    return rank >= 0 && rank < size_ && on_this_machine_[static_cast<std::size_t>(rank)];
  }

  bool Send(int to, int tag, const void* bytes, std::size_t size) override {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    MPI_Request request;
    {
      const std::lock_guard lock(mutex_);
      if (MPI_Isend(bytes, static_cast<int>(size), MPI_BYTE, to, tag, MPI_COMM_WORLD, &request) !=
          MPI_SUCCESS) {
        return false;
      }
    }
    return Complete(request);
  }

  // A message whose first part has arrived is received in the background: its sender may die
  // before the rest comes, and the caller must stay free to see that.
  bool Receive(TransportMessage& message) override {
    const std::lock_guard lock(mutex_);
    if (!receiving_) {
      int arrived = 0;
      MPI_Message matched;
      MPI_Status status;
      if (MPI_Improbe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &matched, &status) !=
              MPI_SUCCESS ||
          arrived == 0) {
        return false;
      }
      int count = 0;
      MPI_Get_count(&status, MPI_BYTE, &count);
      pending_.from = status.MPI_SOURCE;
      pending_.tag = status.MPI_TAG;
      pending_.bytes.resize(static_cast<std::size_t>(std::max(count, 0)));
      if (MPI_Imrecv(pending_.bytes.data(), count, MPI_BYTE, &matched, &receive_) != MPI_SUCCESS) {
        return false;
      }
      receiving_ = true;
    }
    int done = 0;
    if (MPI_Test(&receive_, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS || done == 0) return false;
    receiving_ = false;
    std::swap(message, pending_);
    return true;
  }

  // The size first, then the bytes in pieces that an int can count. Waiting for the size may
  // be waiting for rank 0 to load a scene, and sleeps between tests, longer the longer it lasts
  // (the other ranks of the machine are loading it on these cores); the bytes are
  // on their way once it has come, and a broadcast moves them only while its request is tested
  // (a piece of 32 KB or so at a time), so their wait only yields the core between tests:
  // a large scene then goes about as fast as memory, even with every core busy.
  bool Broadcast(std::vector<std::uint8_t>& bytes) override {
    std::uint64_t size = bytes.size();
    if (!BroadcastPiece(&size, sizeof size, kGrowingPauses)) return false;
    if (size > bytes.max_size()) return false;
    bytes.resize(static_cast<std::size_t>(size));
    constexpr std::size_t kPiece = std::size_t{1} << 28;
    for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
      if (!BroadcastPiece(bytes.data() + done, std::min(kPiece, bytes.size() - done), kYields)) {
        return false;
      }
    }
    return true;
  }

  void Finish() override {
    MPI_Request request;
    if (MPI_Ibarrier(MPI_COMM_WORLD, &request) == MPI_SUCCESS) Complete(request);
    MPI_Finalize();
  }

 private:
  // How a wait passes the time between tests of its request.
  enum WaitManner { kGrowingPauses, kYields };

  bool BroadcastPiece(void* bytes, std::size_t size, WaitManner manner) {
    MPI_Request request;
    {
      const std::lock_guard lock(mutex_);
      if (MPI_Ibcast(bytes, static_cast<int>(size), MPI_BYTE, 0, MPI_COMM_WORLD, &request) !=
          MPI_SUCCESS) {
        return false;
      }
    }
    return Complete(request, manner);
  }

  // Waits for the request, taking the lock only to test it.
  bool Complete(MPI_Request& request, WaitManner manner = kGrowingPauses) {
    PoliteWait wait;
    for (;;) {
      int done = 0;
      {
        const std::lock_guard lock(mutex_);
        if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS) return false;
      }
      if (done != 0) return true;
      switch (manner) {
        case kGrowingPauses:
          wait.Pause();
          break;
        case kYields:
          std::this_thread::yield();
          break;
      }
    }
  }

  // The ranks of the job that the machine's communicator holds, by their rank in the job.
  void FindRanksOnThisMachine(MPI_Comm local) {
    MPI_Group local_group;
    MPI_Group world_group;
    if (MPI_Comm_group(local, &local_group) != MPI_SUCCESS) return;
    if (MPI_Comm_group(MPI_COMM_WORLD, &world_group) == MPI_SUCCESS) {
      std::vector<int> local_ranks(static_cast<std::size_t>(std::max(local_size_, 0)));
      std::vector<int> world_ranks(local_ranks.size(), MPI_UNDEFINED);
      for (std::size_t i = 0; i < local_ranks.size(); ++i) local_ranks[i] = static_cast<int>(i);
      if (MPI_Group_translate_ranks(local_group, local_size_, local_ranks.data(), world_group,
                                    world_ranks.data()) == MPI_SUCCESS) {
        for (const int rank : world_ranks) {
          if (rank >= 0 && rank < size_) on_this_machine_[static_cast<std::size_t>(rank)] = true;
        }
      }
      MPI_Group_free(&world_group);
    }
    MPI_Group_free(&local_group);
  }

  bool receiving_ = false;  // receive_ fills pending_
  MPI_Request receive_ = MPI_REQUEST_NULL;
  TransportMessage pending_;
  int rank_ = 0;
  int size_ = 1;
  int local_size_ = 1;
  std::vector<bool> on_this_machine_;  // by rank
  // Every MPI call holds it, so that the library needs no more than serialized calls.
  std::mutex mutex_;
};

}  // namespace
}  // namespace veltra

extern "C" veltra::MessageTransport* VeltraOpenMpiTransport(int* argc, char*** argv, char* error,
                                                            std::size_t error_size) {
  // Settings given to mpirun (--mca, -x) or in the environment come first.
  for (const veltra::MpiSetting& setting :
       veltra::MpiDefaults([](const char* name) { return std::getenv(name); })) {
    ::setenv(setting.name.c_str(), setting.value.c_str(), 0);
  }
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS) {
    std::snprintf(error, error_size, "MPI could not start");
    return nullptr;
  }
  if (provided < MPI_THREAD_SERIALIZED) {
    std::snprintf(error, error_size, "this MPI library cannot be called from several threads");
    MPI_Finalize();
    return nullptr;
  }
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  return new veltra::MpiTransport();
}
