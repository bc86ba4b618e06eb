// The points where a caller of the pipeline watches and steers a run: the surfaces the pixels
// are drawn on, the phases and rows as they pass, a flag that cancels the run, and where the
// rows come from and go to when a render is shared with other processes.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/drawing.h"
#include "render/context.h"

namespace veltra {

// The phases of a run, in their order.
enum class Phase { kLoad, kBuild, kRender, kWrite };

// The phase's name in lower case: "load", "build", "render", "write".
const char* PhaseName(Phase phase);

// Sees a run pass. Its calls come from the thread that runs the pipeline, except RowsDone,
// which comes from any render thread, one call at a time.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Every phase that starts also finishes, unless an error ends the run (a FatalError, a
  // failed load). The write phase is the closing of the image file; its rows are written
  // during the render phase.
  virtual void PhaseStarted(Phase phase) { (void)phase; }
  virtual void PhaseFinished(Phase phase) { (void)phase; }
  // The scene is built and its view ready; the render starts when this returns (the window
  // shows a quick preview here).
  virtual void SceneBuilt(const RenderView& view) { (void)view; }
  // A row has been finished and handed on; rows_done of rows_total are done.
  virtual void RowsDone(int rows_done, int rows_total) {
    (void)rows_done;
    (void)rows_total;
  }
};

// Hands out the bands of rows this process renders, in place of the counter its threads
// share by default. Called from every render thread at once: it must be safe for that.
class BandSource {
 public:
  virtual ~BandSource() = default;
  // The next band, start_row up to but not including end_row, of an image of height rows;
  // false when this process has no more rows to render.
  virtual bool NextBand(int height, int& start_row, int& end_row) = 0;
  // Threads the render may start beyond its own, on cores that other processes were given and
  // do not use yet; asked once, as the render starts. Each asks NextLentBand instead of
  // NextBand, and ends once it answers false.
  virtual int LentThreads() { return 0; }
  // The next band for lent thread lent (0 to LentThreads() - 1), as NextBand; false once that
  // thread's core is wanted back or there are no more rows.
  virtual bool NextLentBand(int lent, int height, int& start_row, int& end_row) {
    (void)lent;
    (void)height;
    (void)start_row;
    (void)end_row;
    return false;
  }
};

// Receives every finished row, before the image file does. Called from any render thread,
// one call at a time.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Row y: width pixels of red, green, blue bytes, which must not be changed.
  virtual void TakeRow(const std::uint8_t* row, int width, int y) = 0;
};

// Hands in a row finished elsewhere, as the render's own threads hand theirs on.
class RowDelivery {
 public:
  virtual ~RowDelivery() = default;
  // Row y: width pixels of red, green, blue bytes.
  virtual void DeliverRow(const std::uint8_t* row, int width, int y) = 0;
};

// Runs beside a render on a thread of its own, from the start of sampling until it returns,
// handing in the rows that other processes render. stop is set when the render fails here; the
// feed then returns at once. A FatalError it throws ends the render once its threads stop.
class RowFeed {
 public:
  virtual ~RowFeed() = default;
  virtual void Run(RowDelivery& rows, const std::atomic<bool>& stop) = 0;
};

// Every hook is optional; the defaults give a plain batch run.
struct PipelineHooks {
  // Where every finished pixel is drawn: the window's surface, then the off-screen image's.
  // Null: nowhere.
  DrawingSurface* window_surface = nullptr;
  DrawingSurface* image_surface = nullptr;
  RunObserver* observer = nullptr;
  // The progress bar on standard output.
  bool progress_bar = true;
  // Read at the start of each phase, after every finished row and before every sample: once
  // true, the run stops there and writes no image file (an earlier image of the name stays).
  const std::atomic<bool>* cancel = nullptr;
  // Null: the process renders every row. A scene that renders on one random stream (its
  // draws depend on what the rays hit, without row streams) renders every row on one thread
  // and never asks the source.
  BandSource* bands = nullptr;
  RowSink* rows = nullptr;
  // False: no image file is opened (so no " Rendering to:" line) or written; the rows go to
  // the surfaces and to rows only.
  bool write_image = true;
  // Null: every row is rendered here (or comes from bands).
  RowFeed* feed = nullptr;
  // On a process that renders for another one: a scene that renders on one random stream is
  // left to that process, and nothing of it is rendered here.
  bool leave_one_stream = false;
};

}  // namespace veltra
