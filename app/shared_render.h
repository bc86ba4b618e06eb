// One image rendered by several processes (the ranks of an MPI job). Rank 0 loads the scene and
// builds its hierarchy on every core of its machine while the others wait, then sends them the
// built scene (app/scene_pack.h), so that no other rank parses it again and no file system need
// be shared; each rank builds its own index for its own processor. Rank 0 hands out bands of
// rows, shrinking towards the end of the frame as the threads' bands do, takes the finished rows
// back, and alone writes the image, draws the progress bar and prints the statistics. Until the
// other ranks of its machine start rendering, it renders on their cores too. The image has the
// bytes of a render in one process.
//
// A rank that dies makes the job's launcher signal every other rank. Rank 0 then asks the others
// whether they are alive: when all are, the signal was an interrupt and the run ends as one does;
// otherwise it reports the ranks lost and the rows they held, removes its temporary file and ends
// with kExitRankLost.
#pragma once

#include <atomic>

#include "app/cli.h"
#include "core/console.h"
#include "platform/message_transport.h"

namespace veltra {

// What rank 0's lent threads (app/core_loan.h) did in a run; counted as they go.
struct LentThreadRecord {
  std::atomic<int> threads{0};  // lent threads the render could start
  std::atomic<int> bands{0};    // bands they rendered
  // Bands given to them once every rank that lent them had started rendering: none, unless
  // the threads fail to give the cores back.
  std::atomic<int> bands_after_return{0};
};

// A rank of a render shared by processes was lost, or the processes could not be connected.
inline constexpr int kExitRankLost = 5;

// The render threads of a rank: -j when given, else the cores of its machine shared among the
// ranks placed there, and never more than the cores it may use.
int SharedRankThreads(const CommandLine& command_line, int local_ranks);

// Runs the command line's scene as this rank of the transport's job and returns the rank's exit
// status (always kExitOk on ranks other than 0, which report nothing). Ends with
// transport.Finish(). On rank 0, lent (when given) counts what the lent threads did.
int RunSharedBatch(const CommandLine& command_line, Console& console, MessageTransport& transport,
                   LentThreadRecord* lent = nullptr);

}  // namespace veltra
