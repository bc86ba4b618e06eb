// The window application: the prompt, the load on the first key release or tap, the render
// into the window and an off-screen image, the repaint from that image, and the thank-you box.
// The window is sized to the image once the scene is loaded. The load and the render run off the
// window's thread, so the window keeps answering (and resizing, and showing the render's progress
// in its title) while they run; a key, click or close given meanwhile takes effect once the
// render is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/background_job.h"
#include "app/cli.h"
#include "app/pipeline.h"
#include "app/watch.h"
#include "core/console.h"
#include "core/fatal.h"
#include "platform/window_system.h"
#include "scene/source.h"

namespace veltra {

inline constexpr char kWindowClassName[] = "veltraMOB v0.1 beta 12";
inline constexpr char kWindowTitle[] = "veltraMOB";
inline constexpr char kPromptText[] = "Press a key to start!";
inline constexpr char kLoadFailedText[] = "VELTRA error";
inline constexpr char kThanksText[] = "Thanks for using VELTRA";
inline constexpr char kBoxCaption[] = "VELTRA";
inline constexpr int kIconResource = 104;
inline constexpr int kAcceleratorResource = 102;
// The OK command of the title bar, in the low 16 bits of WM_COMMAND's first parameter.
inline constexpr WPARAM kOkCommand = 1;

// The application's own messages, posted by its background jobs.
inline constexpr unsigned kLoadFinishedMessage = WM_APP + 1;    // 1 when the load succeeded
inline constexpr unsigned kRenderFinishedMessage = WM_APP + 2;  // the render's status
inline constexpr unsigned kProgressMessage = WM_APP + 3;        // the percentage of pixels done
inline constexpr unsigned kFilesChangedMessage = WM_APP + 4;    // --watch: a file was saved
inline constexpr unsigned kPreviewDoneMessage = WM_APP + 5;     // the preview is drawn

class ProgressSurface;

// The state of one run of the window application. Its pipeline lives as long as the run, so
// that a load failing on a missing block leaves its objects for the next attempt.
struct WindowApp {
  WindowApp(WindowSystem& system_in, Console& console_in, SourceProvider& files,
            const RunOptions& options);
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;

  WindowSystem& system;  // the program's instance
  Console& console;
  SourceProvider& files;
  const RunOptions options;
  // With --watch, every round reads through its own recorder, so that the files read are known.
  std::unique_ptr<PathRecordingSources> recorded;
  std::unique_ptr<Pipeline> pipeline;
  Window* window = nullptr;
  bool window_failed = false;              // the window could not be made
  int render_done = 0;                     // 1 from just before the render on
  DeviceContext* image_surface = nullptr;  // the off-screen image, kept to repaint the window
  int render_status = kExitOk;             // the render's status: kExitOutputFailed when the
                                           // image file could not be written
  // While a load or render runs off the window's thread.
  BackgroundJob job;
  DeviceContext* screen = nullptr;  // the window's context during a render
  std::unique_ptr<ProgressSurface> progress;
  std::chrono::steady_clock::time_point started{};  // the load's start
  bool key_waiting = false;                         // a key or click came during the load or render
  bool close_waiting = false;                       // so did the close button
  // Watch mode: each save starts a round (load, preview, render), dropping the one in flight.
  std::unique_ptr<WatchThread> file_watch;
  std::atomic<bool> cancel{false};  // stops the round in flight
  bool round_pending = false;       // a save came during the round: another follows it
  bool round_cancelled = false;     // the last render was stopped
  std::string round_error;          // the report of the last round's script error
  std::unique_ptr<RunObserver> preview;
  // With --phases: when the watcher saw the save that started the round in flight, and how long
  // after it the preview and the image were done (for the line printed after the round).
  std::atomic<std::int64_t> change_seen_ns{0};
  std::chrono::steady_clock::time_point round_change_seen{};
  double preview_ms = -1.0;
};

// The window's title during and after a render: "scene.vtr - 42%", "scene.vtr - done in 0.31 s".
std::string ProgressTitle(std::string_view scene_path, int percent);
std::string DoneTitle(std::string_view scene_path, double seconds);

// Brings a running copy's window to the front and returns 0, or makes the window and runs the
// message loop, returning the exit code of its quit message (0 when the window cannot be made).
int AppMain(WindowApp& app, WindowSystem* previous_instance, std::string_view command_line,
            int show_command);

// Handles one message of the window; 1 for every message handled here, else DefWindowProcW's
// result.
LRESULT WindowProc(WindowApp& app, Window* window, unsigned message, WPARAM first, LPARAM second);

// Runs the window application on a window system and returns the exit status. Script errors and
// fatal conditions end it with their report and status, as in a batch run; so does an image file
// that could not be written (status 3, once the window is closed). When the window cannot be
// made, it says so and runs as with --batch, or with --window returns 1.
int RunWindowAppOn(WindowSystem& system, const RunOptions& options, Console& console,
                   SourceProvider& files);

// Runs the window application on the display. When no window can be opened: with --window, says
// why and returns 1; otherwise says so in one line on standard error and returns nothing, and the
// caller runs as with --batch.
std::optional<int> RunWindowApp(const RunOptions& options, Console& console);

}  // namespace veltra
