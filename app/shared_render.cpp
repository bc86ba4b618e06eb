#include "app/shared_render.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/band_render.h"
#include "app/core_loan.h"
#include "app/interrupt.h"
#include "app/phase_timer.h"
#include "app/pipeline.h"
#include "app/pipeline_hooks.h"
#include "app/render_driver.h"
#include "app/run_support.h"
#include "app/scene_pack.h"
#include "app/shared_rows.h"
#include "core/fatal.h"
#include "render/sampler.h"
#include "scene/source.h"

namespace veltra {
namespace {

// What the ranks tell each other. Numbers travel as 8-byte little-endian words.
enum Tag : int {
  kTagHello = 1,    // helper -> 0: its render threads
  kTagBandRequest,  // helper -> 0: how many bands it would like
  kTagBands,        // 0 -> helper: start and end of each band given; none: there are no more
  kTagRows,         // helper -> 0: rows, each its index, then its bytes
  kTagDone,         // helper -> 0: its rows are all sent; primary and total rays, its phases
  kTagFailed,       // helper -> 0: its render failed: exit status, stream, text
  kTagLoadFailed,   // helper -> 0: it could not load the scene: the report
  kTagEnd,          // 0 -> helper: end now
  kTagPing,         // 0 -> helper: answer if alive
  kTagAlive,        // helper -> 0: the answer
};

// How long rank 0 waits, after a signal, for the other ranks to say they are alive. The
// launcher ends every rank about a second after it signals them.
constexpr std::chrono::milliseconds kAliveWait{500};
// How long it waits for them to say so unasked before it asks them (and then waits kAliveWait
// again): within the launcher's second, with room for a loaded machine's late answers.
constexpr std::chrono::milliseconds kUnaskedWait{400};
// How long a signalled helper keeps answering before it ends.
constexpr std::chrono::milliseconds kHelperLinger{1500};

using Words = std::vector<std::uint8_t>;

void AppendWord(Words& out, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The index-th word of a message, or fallback when the message is shorter.
std::int64_t WordAt(const Words& bytes, std::size_t index, std::int64_t fallback = 0) {
  if (bytes.size() < 8 * (index + 1)) return fallback;
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[8 * index + i]} << (8 * i);
  return static_cast<std::int64_t>(bits);
}

Words WordsOf(std::initializer_list<std::int64_t> values) {
  Words out;
  for (const std::int64_t value : values) AppendWord(out, value);
  return out;
}

bool SendWords(MessageTransport& transport, int to, int tag, const Words& words) {
  return transport.Send(to, tag, words.data(), words.size());
}

// Sleeps between polls for messages once a few polls in a row found none, so that a waiting
// rank leaves its cores to the render threads; whatever arrives meanwhile waits at most one
// pause, and everything that came is taken at the next poll. The pause is steady: one that
// started short again after every message would wake the thread many thousands of times a
// second while rows stream in, and a wake costs a few tens of microseconds of a core (on a
// virtual machine, an exit to the host and back).
class PollPause {
 public:
  explicit PollPause(std::chrono::microseconds pause) : pause_(pause) {}
  void Reset() { idle_ = 0; }
  // Whether the polls have found nothing for long enough to wait before the next.
  bool Idle() { return ++idle_ > kQuickPolls; }
  void Pause() {
    if (Idle()) std::this_thread::sleep_for(pause_);
  }
  std::chrono::microseconds pause() const { return pause_; }

 private:
  static constexpr int kQuickPolls = 16;
  const std::chrono::microseconds pause_;
  int idle_ = 0;
};

// Rank 0 answers requests for bands within this, and the helpers ask ahead of their need.
constexpr std::chrono::microseconds kLeaderPoll{500};
// A helper that waits for bands it asked for looks that often; otherwise only for rank 0's
// end or its question after a signal, and its rows wait that long.
constexpr std::chrono::microseconds kAnswerPoll{250};
constexpr std::chrono::microseconds kHelperPoll{1000};

// "40-47, 52, 60-63": the rows as runs.
std::string RowRuns(const std::vector<int>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(rows[i]);
    if (j > i) text += "-" + std::to_string(rows[j]);
    i = j + 1;
  }
  return text;
}

// ---- Rank 0 ---------------------------------------------------------------------------------

// While it lives, SIGINT and SIGTERM are left to the coordinator (see EndForSignal).
struct InterruptsDeferred {
  InterruptsDeferred() { DeferInterrupts(true); }
  ~InterruptsDeferred() { DeferInterrupts(false); }
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

struct HelperState {
  int threads = 1;
  bool lends = false;      // on rank 0's machine: its cores are lent until it renders
  bool rendering = false;  // it has asked for bands
  bool finished = false;   // its rows are all in, or it could not load the scene
  bool answered = false;   // alive after a signal
  std::string phases;      // as --phases gives them, when asked for
};

// Rank 0's side of the render: the band counter its own threads, its lent threads and the
// helpers share, and the feed that answers the helpers and hands their rows in.
class Coordinator final : public BandSource, public RowFeed {
 public:
  Coordinator(MessageTransport& transport, Console& console, std::vector<HelperState>& helpers,
              const RenderSettings& settings, int total_threads, bool row_streams,
              const CoreLoan& loan, LentThreadRecord& lent_record)
      : transport_(transport),
        console_(console),
        helpers_(helpers),
        width_(settings.width),
        height_(settings.height),
        total_threads_(total_threads),
        rows_(BandRowsFor(settings, total_threads, row_streams)),
        loan_(loan),
        lent_record_(lent_record),
        owner_(static_cast<std::size_t>(settings.height), -1),
        received_(static_cast<std::size_t>(settings.height), 0) {}

  bool NextBand(int height, int& start_row, int& end_row) override {
    (void)height;
    const std::lock_guard lock(mutex_);
    return TakeBand(0, start_row, end_row);
  }

  // The threads still lent when the render starts: a rank that has started by then lends none.
  int LentThreads() override {
    const std::lock_guard lock(mutex_);
    lent_record_.threads = loan_.threads_left();
    return loan_.threads_left();
  }

  bool NextLentBand(int lent, int height, int& start_row, int& end_row) override {
    (void)height;
    const std::lock_guard lock(mutex_);
    if (!loan_.MayRender(lent) || !TakeBand(0, start_row, end_row)) return false;
    ++lent_record_.bands;
    if (lenders_rendering_ == lenders_) ++lent_record_.bands_after_return;
    return true;
  }

  void Run(RowDelivery& hand_over, const std::atomic<bool>& stop) override {
    PollPause pause(kLeaderPoll);
    TransportMessage message;
    while (!stop.load()) {
      if (const int signal_number = DeferredSignal()) EndForSignal(signal_number);
      if (transport_.Receive(message)) {
        Handle(message, hand_over);
        pause.Reset();
        continue;
      }
      if (std::all_of(helpers_.begin() + 1, helpers_.end(),
                      [](const HelperState& helper) { return helper.finished; })) {
        return;
      }
      pause.Pause();
    }
  }

  const RenderStatistics& helper_statistics() const { return statistics_; }

 private:
  // Takes the next band for owner from the counter; the lock is held.
  bool TakeBand(int owner, int& start_row, int& end_row) {
    if (closed_ || next_row_ >= height_) return false;
    start_row = next_row_;
    end_row = start_row + RowsOfBandAt(rows_, start_row, height_, total_threads_);
    next_row_ = end_row;
    for (int y = start_row; y < end_row; ++y) owner_[static_cast<std::size_t>(y)] = owner;
    return true;
  }

  void Handle(const TransportMessage& message, RowDelivery& hand_over) {
    const int from = message.from;
    if (from <= 0 || from >= static_cast<int>(helpers_.size())) return;
    HelperState& helper = helpers_[static_cast<std::size_t>(from)];
    switch (message.tag) {
      case kTagBandRequest:
        if (!helper.rendering) StartedRendering(from, helper);
        GiveBands(from, WordAt(message.bytes, 0, 1));
        break;
      case kTagRows:
        TakeRows(from, message.bytes, hand_over);
        break;
      case kTagDone:
        statistics_.primary_rays += static_cast<std::uint64_t>(WordAt(message.bytes, 0));
        statistics_.total_rays += static_cast<std::uint64_t>(WordAt(message.bytes, 1));
        if (message.bytes.size() > 16)
          helper.phases.assign(message.bytes.begin() + 16, message.bytes.end());
        helper.finished = true;
        break;
      case kTagLoadFailed:
        console_.PrintError(
            "veltra: rank %d could not load the scene, the other ranks render its share\n", from);
        helper.finished = true;
        break;
      case kTagFailed:
        Fail(message.bytes);
        break;
      case kTagAlive:
        helper.answered = true;
        break;
      default:
        break;
    }
  }

  // A helper's first request for bands: its render threads have started, and the cores it lent
  // go back to it.
  void StartedRendering(int rank, HelperState& helper) {
    helper.rendering = true;
    if (!helper.lends) return;
    const std::lock_guard lock(mutex_);
    loan_.TakeBack(rank);
    ++lenders_rendering_;
  }

  void GiveBands(int to, std::int64_t wanted) {
    Words reply;
    {
      const std::lock_guard lock(mutex_);
      int start_row = 0;
      int end_row = 0;
      for (std::int64_t i = 0; i < std::clamp<std::int64_t>(wanted, 1, 64); ++i) {
        if (!TakeBand(to, start_row, end_row)) break;
        AppendWord(reply, start_row);
        AppendWord(reply, end_row);
      }
    }
    SendWords(transport_, to, kTagBands, reply);
  }

  // A row is taken only from the rank that holds it, once, and whole.
  void TakeRows(int from, const Words& bytes, RowDelivery& hand_over) {
    if (!RowsOfMessage(bytes, width_, height_, rows_in_message_)) return;
    for (const RowInMessage& row : rows_in_message_) {
      const auto y = static_cast<std::size_t>(row.y);
      {
        const std::lock_guard lock(mutex_);
        if (owner_[y] != from || received_[y] != 0) continue;
        received_[y] = 1;
      }
      hand_over.DeliverRow(row.pixels, width_, row.y);
    }
  }

  // A helper's render failed: the run ends with its report, once rank 0's threads stop.
  [[noreturn]] void Fail(const Words& bytes) {
    const auto status = static_cast<int>(WordAt(bytes, 0, kExitFatal));
    const FatalStream stream = WordAt(bytes, 1) == 0 ? FatalStream::kOutput : FatalStream::kError;
    const std::string text(bytes.begin() + std::min<std::size_t>(16, bytes.size()), bytes.end());
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    throw FatalError(status, stream, text);
  }

  // Waits for every helper to say it is alive. When all do, the signal was an interrupt;
  // otherwise the lost ranks and their unfinished rows are reported. A helper says so on its
  // own when the launcher's signal reaches it; only when none has after a while (the signal
  // came to this rank alone) are they asked. Sending to a rank that died may end this process
  // (Open MPI's TCP layer aborts on a connection it cannot make again), so nothing is sent
  // unasked, and the temporary file goes first: either way the run ends without its image.
  [[noreturn]] void EndForSignal(int signal_number) {
    DiscardTemporaryFile();
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + kAliveWait;
    bool asked = false;
    TransportMessage message;
    PollPause pause(kLeaderPoll);
    while (std::chrono::steady_clock::now() < deadline && !AllAnswered()) {
      if (!asked && !AnyAnswered() && std::chrono::steady_clock::now() >= start + kUnaskedWait) {
        for (std::size_t rank = 1; rank < helpers_.size(); ++rank) {
          transport_.Send(static_cast<int>(rank), kTagPing, nullptr, 0);
        }
        asked = true;
        deadline = std::chrono::steady_clock::now() + kAliveWait;
      }
      if (!transport_.Receive(message)) {
        pause.Pause();
        continue;
      }
      if (message.tag == kTagAlive && message.from > 0 &&
          message.from < static_cast<int>(helpers_.size())) {
        helpers_[static_cast<std::size_t>(message.from)].answered = true;
      }
    }
    if (AllAnswered()) EndInterrupted(signal_number);
    report_ = LostReport();
    EndRun(report_.c_str(), kExitRankLost);
  }

  bool AnyAnswered() const {
    return std::any_of(helpers_.begin() + 1, helpers_.end(),
                       [](const HelperState& helper) { return helper.answered; });
  }

  bool AllAnswered() const {
    return std::all_of(helpers_.begin() + 1, helpers_.end(),
                       [](const HelperState& helper) { return helper.answered; });
  }

  std::string LostReport() {
    const std::lock_guard lock(mutex_);
    std::string report;
    for (std::size_t rank = 1; rank < helpers_.size(); ++rank) {
      if (helpers_[rank].answered) continue;
      std::vector<int> lost;
      for (std::size_t y = 0; y < owner_.size(); ++y) {
        if (owner_[y] == static_cast<int>(rank) && received_[y] == 0)
          lost.push_back(static_cast<int>(y));
      }
      report += "veltra: rank " + std::to_string(rank) + " was lost, ";
      report +=
          lost.empty() ? "with all its rows in" : "with rows " + RowRuns(lost) + " unfinished";
      report += "\n";
    }
    report += "veltra: the render is incomplete, no image written\n";
    return report;
  }

  MessageTransport& transport_;
  Console& console_;
  std::vector<HelperState>& helpers_;  // by rank; entry 0 is rank 0 itself
  const int width_;
  const int height_;
  const int total_threads_;
  const BandRows rows_;
  std::mutex mutex_;
  CoreLoan loan_;
  LentThreadRecord& lent_record_;
  const int lenders_ = static_cast<int>(std::count_if(
      helpers_.begin(), helpers_.end(), [](const HelperState& helper) { return helper.lends; }));
  int lenders_rendering_ = 0;  // the lenders that have asked for bands
  int next_row_ = 0;
  bool closed_ = false;
  std::vector<int> owner_;              // the rank each row was given to, -1 before
  std::vector<std::uint8_t> received_;  // 1 for a helper's row that has come in
  RenderStatistics statistics_;         // the helpers', as they finish
  std::vector<RowInMessage> rows_in_message_;
  std::string report_;
};

// Rank 0's side of the scene: broadcasts it, built, in pieces as they are packed, on a thread of
// its own, or says that there is none. Once either way. A rank that does not get the whole scene
// (a piece refused or damaged, or the packing out of memory) tells rank 0, which renders its
// rows.
class SceneShipment {
 public:
  explicit SceneShipment(MessageTransport& transport) : transport_(transport) {}
  ~SceneShipment() { Await(); }
  SceneShipment(const SceneShipment&) = delete;
  SceneShipment& operator=(const SceneShipment&) = delete;

  // Starts sending the scene, which must not change until Await returns: nothing changes a
  // scene's records once its hierarchy is built, so this rank builds its index and renders
  // meanwhile.
  void Start(const Scene& scene) {
    started_ = true;
    thread_ = std::thread([this, &scene] { Send(scene); });
  }
  // Waits for the sending to end.
  void Await() {
    if (thread_.joinable()) thread_.join();
  }
  void SendNone() {
    if (started_) return;
    started_ = true;
    std::vector<std::uint8_t> none = NoScenePiece();
    transport_.Broadcast(none);
  }

  // Read after Await.
  std::size_t bytes_sent() const { return bytes_sent_; }
  // From the first piece packed to the last one sent.
  double seconds() const { return seconds_; }

 private:
  void Send(const Scene& scene) {
    const auto start = std::chrono::steady_clock::now();
    try {
      PackScene(scene, [this](std::vector<std::uint8_t>& piece) {
        bytes_sent_ += piece.size();
        return transport_.Broadcast(piece);
      });
    } catch (const std::bad_alloc&) {
      // Out of memory half-way: the others learn that no more comes.
      std::vector<std::uint8_t> none = NoScenePiece();
      transport_.Broadcast(none);
    }
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  MessageTransport& transport_;
  bool started_ = false;
  std::size_t bytes_sent_ = 0;
  double seconds_ = 0.0;
  std::thread thread_;
};

class Leader {
 public:
  // alone_threads: the threads this rank would take alone on its machine (-j when given, else
  // every core it may use).
  Leader(MessageTransport& transport, int threads, int alone_threads, LentThreadRecord& lent)
      : transport_(transport),
        threads_(threads),
        alone_threads_(alone_threads),
        lent_(lent),
        helpers_(static_cast<std::size_t>(transport.size())),
        shipment_(transport) {}

  int Run(const RunOptions& options, Console& console) {
    AwaitHellos();
    StandardInputSources files;
    RunOptions own = options;
    own.show_statistics = false;  // printed here, with the other ranks' rays
    Pipeline pipeline(own, console, files);
    // The other ranks wait for the built scene without using their cores: the load and the
    // build take the machine's, or with -j all that its ranks were given.
    CoreLoan loan;
    int local_threads = threads_;  // of every rank on this machine
    for (int rank = 1; rank < transport_.size(); ++rank) {
      HelperState& helper = helpers_[static_cast<std::size_t>(rank)];
      helper.lends = transport_.OnThisMachine(rank);
      if (!helper.lends) continue;
      loan.Lend(rank, helper.threads);
      local_threads += helper.threads;
    }
    pipeline.set_build_threads(std::max(local_threads, alone_threads_));
    PhaseTimer timer;
    PipelineHooks hooks;
    if (options.show_phases) hooks.observer = &timer;
    if (!pipeline.Load(hooks)) {
      shipment_.SendNone();
      console.WriteError("VELTRA error\n");
      return kExitMissingBlock;
    }
    pipeline.BuildHierarchy(hooks);
    shipment_.Start(pipeline.scene());
    int total_threads = 0;
    for (const HelperState& helper : helpers_) total_threads += helper.threads;
    Coordinator coordinator(transport_, console, helpers_, pipeline.scene().settings, total_threads,
                            options.row_streams, loan, lent_);
    hooks.bands = &coordinator;
    hooks.feed = &coordinator;
    RenderResult result;
    {
      const InterruptsDeferred deferred;
      result = pipeline.BuildRenderAndWrite(hooks);
    }
    // A rank that did not get the whole scene has said so, and its rows were rendered here.
    shipment_.Await();
    result.statistics.primary_rays += coordinator.helper_statistics().primary_rays;
    result.statistics.total_rays += coordinator.helper_statistics().total_rays;
    if (options.show_statistics) {
      PrintRenderStatistics(console, result.statistics);
      console.PrintError("veltra: scene sent to %d ranks: %zu bytes in %.3f s\n",
                         transport_.size() - 1, shipment_.bytes_sent(), shipment_.seconds());
      if (lent_.threads > 0) {
        console.PrintError(
            "veltra: rank 0 rendered %d bands on %d threads lent while the ranks of its machine "
            "took the scene\n",
            lent_.bands.load(), lent_.threads.load());
      }
    }
    if (options.show_phases) {
      console.WriteError("veltra: phases: " + timer.Report() + "\n");
      for (std::size_t rank = 1; rank < helpers_.size(); ++rank) {
        if (helpers_[rank].phases.empty()) continue;
        console.PrintError("veltra: rank %zu phases: %s\n", rank, helpers_[rank].phases.c_str());
      }
    }
    return result.status;
  }

  // However the run ended: the helpers that still wait for the scene learn that there is none,
  // and every helper ends.
  void EndHelpers() {
    shipment_.SendNone();
    for (int rank = 1; rank < transport_.size(); ++rank) transport_.Send(rank, kTagEnd, nullptr, 0);
  }

 private:
  void AwaitHellos() {
    helpers_[0].threads = threads_;
    int waiting = transport_.size() - 1;
    TransportMessage message;
    PollPause pause(kLeaderPoll);
    while (waiting > 0) {
      if (!transport_.Receive(message)) {
        pause.Pause();
        continue;
      }
      if (message.tag != kTagHello || message.from <= 0 || message.from >= transport_.size()) {
        continue;
      }
      helpers_[static_cast<std::size_t>(message.from)].threads =
          static_cast<int>(std::clamp<std::int64_t>(WordAt(message.bytes, 0, 1), 1, 1 << 20));
      --waiting;
    }
  }

  MessageTransport& transport_;
  const int threads_;
  const int alone_threads_;
  LentThreadRecord& lent_;
  std::vector<HelperState> helpers_;
  SceneShipment shipment_;
};

// ---- The other ranks ------------------------------------------------------------------------

// A helper's link to rank 0, on a thread of its own from the hello to the end: it sends the
// queued messages in order, asks for bands ahead of the render threads, answers rank 0's
// question after a signal, and sees the end.
class HelperLink final : public BandSource, public RowSink {
 public:
  HelperLink(MessageTransport& transport, int threads) : transport_(transport), threads_(threads) {
    Queue(kTagHello, WordsOf({threads}));
    thread_ = std::thread([this] { Loop(); });
  }
  ~HelperLink() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  HelperLink(const HelperLink&) = delete;
  HelperLink& operator=(const HelperLink&) = delete;

  bool NextBand(int height, int& start_row, int& end_row) override {
    (void)height;
    std::unique_lock lock(mutex_);
    wants_bands_ = true;
    // A thread about to wait for a band has the link ask for more at once.
    if (bands_.empty()) WakeLink();
    changed_.wait(lock, [this] { return !bands_.empty() || no_more_bands_ || ended_; });
    if (bands_.empty()) return false;
    start_row = bands_.front().first;
    end_row = bands_.front().second;
    bands_.pop_front();
    return true;
  }

  void TakeRow(const std::uint8_t* row, int width, int y) override {
    const std::lock_guard lock(mutex_);
    AppendRow(rows_, row, width, y);
  }

  void Queue(int tag, Words bytes) {
    const std::lock_guard lock(mutex_);
    outgoing_.emplace_back(tag, std::move(bytes));
    WakeLink();
  }

  // Waits for rank 0 to end the run, then for the link's thread.
  void AwaitEnd() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return ended_; });
    }
    thread_.join();
  }

 private:
  void Loop() {
    PollPause pause(kHelperPoll);
    TransportMessage message;
    for (;;) {
      if (const int signal_number = DeferredSignal()) Linger(signal_number);
      bool busy = SendQueued();
      if (transport_.Receive(message)) {
        busy = true;
        if (!Handle(message)) return;
      }
      {
        const std::lock_guard lock(mutex_);
        if (ended_) return;
      }
      if (busy) {
        pause.Reset();
      } else if (pause.Idle()) {
        AwaitWork(pause.pause());
      }
    }
  }

  // Rows finished meanwhile wait for the next poll; what cannot wait wakes the link.
  void AwaitWork(std::chrono::microseconds idle_pause) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, requested_ ? kAnswerPoll : idle_pause,
                   [this] { return woken_ || ended_; });
    woken_ = false;
  }
  // The lock is held.
  void WakeLink() {
    woken_ = true;
    wake_.notify_one();
  }

  // Sends a request for bands when the render threads could run short, then the rows finished
  // since the last call, in one message, then what else is queued: rows go as fast as they
  // come however many there are, and never after the message that says they are all sent.
  bool SendQueued() {
    std::deque<std::pair<int, Words>> sending;
    Words rows;
    bool request = false;
    {
      const std::lock_guard lock(mutex_);
      sending.swap(outgoing_);
      rows.swap(rows_);
      if (wants_bands_ && !requested_ && !no_more_bands_ &&
          static_cast<int>(bands_.size()) < threads_) {
        requested_ = true;
        request = true;
      }
    }
    // One band ahead for every thread, so that none waits for the answer.
    if (request) SendWords(transport_, 0, kTagBandRequest, WordsOf({threads_}));
    if (!rows.empty()) SendWords(transport_, 0, kTagRows, rows);
    for (const auto& [tag, bytes] : sending) SendWords(transport_, 0, tag, bytes);
    return !sending.empty() || !rows.empty() || request;
  }

  // False once rank 0 has ended the run.
  bool Handle(const TransportMessage& message) {
    switch (message.tag) {
      case kTagBands: {
        const std::lock_guard lock(mutex_);
        requested_ = false;
        const std::size_t count = message.bytes.size() / 16;
        if (count == 0) no_more_bands_ = true;
        for (std::size_t i = 0; i < count; ++i) {
          bands_.emplace_back(static_cast<int>(WordAt(message.bytes, 2 * i)),
                              static_cast<int>(WordAt(message.bytes, 2 * i + 1)));
        }
        changed_.notify_all();
        return true;
      }
      case kTagPing:
        SendWords(transport_, 0, kTagAlive, {});
        return true;
      case kTagEnd: {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        no_more_bands_ = true;
        changed_.notify_all();
        return false;
      }
      default:
        return true;
    }
  }

  // Signalled: the launcher is ending the job. Says so to rank 0 and answers it until the end.
  [[noreturn]] void Linger(int signal_number) {
    SendWords(transport_, 0, kTagAlive, {});
    const auto deadline = std::chrono::steady_clock::now() + kHelperLinger;
    TransportMessage message;
    while (std::chrono::steady_clock::now() < deadline) {
      if (transport_.Receive(message) && message.tag == kTagPing) {
        SendWords(transport_, 0, kTagAlive, {});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EndRun("", signal_number == SIGTERM ? kExitTerminated : kExitInterrupted);
  }

  MessageTransport& transport_;
  const int threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable wake_;  // the link's, in AwaitWork
  bool woken_ = false;
  std::deque<std::pair<int, Words>> outgoing_;
  Words rows_;  // finished rows not sent yet, as kTagRows carries them
  std::deque<std::pair<int, int>> bands_;
  bool wants_bands_ = false;  // a render thread has asked for a band
  bool requested_ = false;    // a request is on its way
  bool no_more_bands_ = false;
  bool ended_ = false;
  std::thread thread_;
};

// Takes the built scene from rank 0's pieces and renders the bands rank 0 gives. Everything it
// would print goes to a console nobody reads: rank 0 reports for the run.
void Help(const RunOptions& options, MessageTransport& transport) {
  // Signals are seen by the link, which tells rank 0 that this rank is alive.
  InterruptGuard interrupt;
  interrupt.WatchTemporaryFile("");
  DeferInterrupts(true);
  HelperLink link(transport, options.threads);
  Console quiet = Console::Capturing();
  RunOptions own = options;
  own.show_statistics = false;
  FileSources unread;  // the scene comes built: this rank reads no file
  Pipeline pipeline(own, quiet, unread);
  PhaseTimer timer;
  PipelineHooks hooks;
  if (options.show_phases) hooks.observer = &timer;
  // Its load is the taking of the pieces, from the first one's arrival.
  bool first = true;
  const UnpackResult received = UnpackScene(
      [&](std::vector<std::uint8_t>& piece) {
        if (!transport.Broadcast(piece)) return false;
        if (first) timer.PhaseStarted(Phase::kLoad);
        first = false;
        return true;
      },
      pipeline.scene());
  if (received != UnpackResult::kUnpacked) {
    // Rank 0 reports a scene that it could not load; only a copy that came damaged is this
    // rank's to tell.
    if (received == UnpackResult::kDamaged) link.Queue(kTagLoadFailed, {});
    link.AwaitEnd();
    return;
  }
  timer.PhaseFinished(Phase::kLoad);
  pipeline.UseBuiltScene();
  RenderResult result;
  try {
    hooks.bands = &link;
    hooks.rows = &link;
    hooks.write_image = false;
    hooks.progress_bar = false;
    hooks.leave_one_stream = true;
    result = pipeline.BuildRenderAndWrite(hooks);
    // The samplers ran out of memory: rank 0 reports it as a render of its own would.
    if (result.status != kExitOk) {
      throw FatalError(result.status, FatalStream::kOutput, kSamplerOutOfMemoryText);
    }
  } catch (const FatalError& error) {
    Words failure = WordsOf({error.exit_status(), error.stream() == FatalStream::kOutput ? 0 : 1});
    failure.insert(failure.end(), error.text().begin(), error.text().end());
    link.Queue(kTagFailed, std::move(failure));
    link.AwaitEnd();
    return;
  }
  Words done = WordsOf({static_cast<std::int64_t>(result.statistics.primary_rays),
                        static_cast<std::int64_t>(result.statistics.total_rays)});
  const std::string phases = timer.Report();
  done.insert(done.end(), phases.begin(), phases.end());
  link.Queue(kTagDone, std::move(done));
  link.AwaitEnd();
}

}  // namespace

int SharedRankThreads(const CommandLine& command_line, int local_ranks) {
  if (command_line.threads > 0) return command_line.threads;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const int machine = online > 0 ? static_cast<int>(online) : UsableCoreCount();
  return std::max(1, std::min(UsableCoreCount(), machine / std::max(1, local_ranks)));
}

int RunSharedBatch(const CommandLine& command_line, Console& console, MessageTransport& transport,
                   LentThreadRecord* lent) {
  RunOptions options = ResolveOptions(command_line);
  options.window = WindowMode::kBatch;
  options.threads = SharedRankThreads(command_line, transport.local_size());
  int status = kExitOk;
  if (transport.rank() == 0) {
    LentThreadRecord unread;
    Leader leader(transport, options.threads, SharedRankThreads(command_line, 1),
                  lent != nullptr ? *lent : unread);
    status = RunReportingFatal(console, [&] { return leader.Run(options, console); });
    leader.EndHelpers();
  } else {
    Help(options, transport);
  }
  console.Flush();
  transport.Finish();
  return status;
}

}  // namespace veltra
