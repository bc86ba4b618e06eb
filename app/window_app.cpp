#include "app/window_app.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "app/batch.h"
#include "app/run_support.h"
#include "core/fatal.h"
#include "platform/display.h"
#include "render/preview.h"

namespace veltra {
namespace {

// Shows a box; where none can be shown (an X server without fonts, say), its text goes to
// standard error instead, so that it is not lost.
void ShowBox(WindowApp& app, Window* window, const char* text) {
  // The console's last line (" Missing settings!", say) has no newline: it must be out before
  // the box holds the program up.
  app.console.Flush();
  if (app.system.MessageBoxW(window, text, kBoxCaption, MB_OK) == 0) {
    app.console.PrintError("veltra: %s\n", text);
  }
}

void PaintWindow(WindowApp& app, Window* window) {
  WindowSystem& system = app.system;
  PaintInfo paint;
  DeviceContext* dc = system.BeginPaint(window, paint);
  Rect client;
  system.GetClientRect(window, client);
  if (app.render_done == 0) {
    system.DrawTextW(dc, kPromptText, -1, client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  } else {
    system.BitBlt(dc, 0, 0, client.right, client.bottom, app.image_surface, 0, 0, SRCCOPY);
  }
  system.EndPaint(window, paint);
}

std::string SceneName(std::string_view scene_path) {
  const std::size_t slash = scene_path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? scene_path : scene_path.substr(slash + 1));
}

}  // namespace

std::string ProgressTitle(std::string_view scene_path, int percent) {
  return SceneName(scene_path) + " - " + std::to_string(percent) + "%";
}

std::string DoneTitle(std::string_view scene_path, double seconds) {
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.2f", seconds);
  return SceneName(scene_path) + " - done in " + figure + " s";
}

// The window's surface as the render sees it: every pixel goes on to the window, and the pixels
// done are counted, so that the title can show the percentage (posted when it changes).
class ProgressSurface final : public DrawingSurface {
 public:
  ProgressSurface(WindowSystem& system, Window* window, DeviceContext& screen, long long pixels)
      : system_(system), window_(window), screen_(screen), pixels_(std::max(pixels, 1LL)) {}

  void SetPixel(int x, int y, std::uint32_t rgb) override {
    screen_.SetPixel(x, y, rgb);
    Count(1);
  }
  void SetRow(int y, const std::uint32_t* pixels, int width) override {
    screen_.SetRow(y, pixels, width);
    Count(width);
  }

 private:
  void Count(long long pixels) {
    const long long done = done_.fetch_add(pixels, std::memory_order_relaxed) + pixels;
    // 100% is said by the title of the finished render.
    const int percent = static_cast<int>(std::min(done * 100 / pixels_, 99LL));
    int shown = shown_.load(std::memory_order_relaxed);
    while (percent > shown) {
      if (shown_.compare_exchange_weak(shown, percent, std::memory_order_relaxed)) {
        system_.PostMessageW(window_, kProgressMessage, static_cast<WPARAM>(percent), 0);
        break;
      }
    }
  }

  WindowSystem& system_;
  Window* window_;
  DeviceContext& screen_;
  const long long pixels_;
  std::atomic<long long> done_{0};
  std::atomic<int> shown_{-1};
};

WindowApp::WindowApp(WindowSystem& system_in, Console& console_in, SourceProvider& files_in,
                     const RunOptions& options_in)
    : system(system_in), console(console_in), files(files_in), options(options_in) {
  if (options.watch) recorded = std::make_unique<PathRecordingSources>(files);
  pipeline = std::make_unique<Pipeline>(options, console, recorded != nullptr ? *recorded : files);
}

WindowApp::~WindowApp() {
  // A job still running (the loop ended under it) must not outlive what it works on.
  cancel = true;
  try {
    job.Finish();
  } catch (...) {
    // The run is over; what the job threw has nobody left to hear it.
  }
}

namespace {

// What a load job reports.
constexpr int kLoadMissingBlock = 0;
constexpr int kLoaded = 1;
constexpr int kLoadScriptError = 2;  // watch mode only: otherwise the error ends the run

// Shows a quick preview on the window once the scene is built, before its exact rows.
class PreviewOnBuild final : public RunObserver {
 public:
  PreviewOnBuild(WindowApp& app, DrawingSurface& screen) : app_(app), screen_(screen) {}
  void SceneBuilt(const RenderView& view) override {
    RenderPreview(view, app_.options.threads, screen_, &app_.cancel);
    // Brought to the display at once, not at the next interval.
    app_.system.PostMessageW(app_.window, kPreviewDoneMessage, 0, 0);
  }

 private:
  WindowApp& app_;
  DrawingSurface& screen_;
};

const std::string& ScenePath(const WindowApp& app) {
  return app.options.scene_path;
}

void SetUpScene(WindowApp& app) {
  ObjectLists& lists = app.pipeline->scene().lists;
  lists.axes[0] = Vector{1.0, 0.0, 0.0};
  lists.axes[1] = Vector{0.0, 1.0, 0.0};
  lists.axes[2] = Vector{0.0, 0.0, 1.0};
  app.pipeline->set_group_size(kDefaultGroupSize);
}

// Runs a job's work; in watch mode a script error is reported as in a batch run and kept for the
// window instead of ending the run.
int ReportingScriptErrors(WindowApp& app, const std::function<int()>& work) {
  if (!app.options.watch) return work();
  try {
    return work();
  } catch (const FatalError& error) {
    if (error.stream() == FatalStream::kOutput) {
      app.console.Write(error.text());
    } else {
      app.console.WriteError(error.text());
    }
    app.console.Flush();
    app.round_error = ErrorReport(error);
    return kLoadScriptError;
  }
}

void StartLoad(WindowApp& app, Window* window) {
  app.started = std::chrono::steady_clock::now();
  app.system.SetWindowTextW(window, ProgressTitle(ScenePath(app), 0));
  app.job.Start(app.system, window, kLoadFinishedMessage, [&app] {
    return ReportingScriptErrors(app, [&app] {
      PipelineHooks hooks;
      hooks.cancel = &app.cancel;
      return app.pipeline->Load(hooks) ? kLoaded : kLoadMissingBlock;
    });
  });
}

// Watch mode: the files the round read (and looked for) are watched from now on.
void WatchWhatTheRoundRead(WindowApp& app, Window* window) {
  if (app.file_watch == nullptr) {
    app.file_watch =
        std::make_unique<WatchThread>([&app, window](std::chrono::steady_clock::time_point seen) {
          app.change_seen_ns = seen.time_since_epoch().count();
          app.system.PostMessageW(window, kFilesChangedMessage, 0, 0);
        });
  }
  app.file_watch->Watch(FilesToWatch(ScenePath(app), app.recorded->paths()));
}

void StartRound(WindowApp& app, Window* window) {
  app.round_change_seen = std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(app.change_seen_ns.load()));
  app.preview_ms = -1.0;
  app.round_pending = false;
  app.cancel = false;
  app.round_error.clear();
  app.pipeline.reset();
  app.recorded = std::make_unique<PathRecordingSources>(app.files);
  app.pipeline = std::make_unique<Pipeline>(app.options, app.console, *app.recorded);
  SetUpScene(app);
  StartLoad(app, window);
}

int RenderOffTheWindow(WindowApp& app) {
  return ReportingScriptErrors(app, [&app] {
    PipelineHooks hooks;
    hooks.window_surface = app.progress.get();
    hooks.image_surface = app.image_surface;
    hooks.cancel = &app.cancel;
    hooks.observer = app.preview.get();
    const RenderResult result = app.pipeline->BuildRenderAndWrite(hooks);
    app.round_cancelled = result.cancelled;
    return result.status;
  });
}

// The scene is loaded: the window takes the image's size, is cleared, and the render starts.
// A render of the same size again (watch mode) keeps the last picture until the preview covers
// it.
void StartRender(WindowApp& app, Window* window) {
  WindowSystem& system = app.system;
  const RenderSettings& settings = app.pipeline->scene().settings;
  const int width = settings.width, height = settings.height;
  app.render_done = 1;
  Rect client;
  system.GetClientRect(window, client);
  const bool same_size =
      app.image_surface != nullptr && client.right == width && client.bottom == height;
  if (!same_size) {
    system.SetScreenSize(window, width, height);
    app.image_surface = system.CreateCompatibleDC(nullptr);
    system.SelectObject(app.image_surface,
                        system.CreateCompatibleBitmap(app.image_surface, width, height));
    system.PatBlt(app.image_surface, 0, 0, width, height, WHITENESS);
    system.UpdateWindow(window);
  }
  system.SetOverlayText(window, "");
  app.screen = system.GetDC(window);
  if (!same_size) system.Rectangle(app.screen, 0, 0, width, height);
  app.progress = std::make_unique<ProgressSurface>(system, window, *app.screen,
                                                   static_cast<long long>(width) * height);
  app.preview = std::make_unique<PreviewOnBuild>(app, *app.screen);
  app.job.Start(system, window, kRenderFinishedMessage, [&app] { return RenderOffTheWindow(app); });
}

void ThankAndClose(WindowApp& app, Window* window) {
  ShowBox(app, window, kThanksText);
  app.system.SendMessageW(window, WM_CLOSE, 0, 0);
}

// Input given during a job takes effect once it has ended.
void TakeWaitingInput(WindowApp& app, Window* window) {
  if (std::exchange(app.close_waiting, false)) {
    app.system.SendMessageW(window, WM_CLOSE, 0, 0);
  } else if (std::exchange(app.key_waiting, false)) {
    ThankAndClose(app, window);
  }
}

// Watch mode: the round's error over the last picture (or the prompt), until a round renders.
void ShowRoundError(WindowApp& app, Window* window, const std::string& report) {
  const std::size_t first = report.find_first_not_of("\n ");
  const std::size_t last = report.find_last_not_of("\n ");
  const std::string text =
      first == std::string::npos ? report : report.substr(first, last - first + 1);
  app.system.SetOverlayText(window, text);
  app.system.SetWindowTextW(window, SceneName(ScenePath(app)) + " - error");
}

// Watch mode: after a load or a render, either the next round (a save came meanwhile) or the
// state the round ended in.
bool StartPendingRound(WindowApp& app, Window* window) {
  const std::string note = app.file_watch != nullptr ? app.file_watch->TakeNote() : "";
  if (!note.empty()) app.console.WriteError("veltra: " + note + "\n");
  if (!app.round_pending || app.close_waiting) return false;
  StartRound(app, window);
  return true;
}

void OnLoadFinished(WindowApp& app, Window* window, int result) {
  app.job.Finish();
  if (app.options.watch) {
    WatchWhatTheRoundRead(app, window);
    if (StartPendingRound(app, window)) return;
    if (result == kLoaded) {
      StartRender(app, window);
      return;
    }
    ShowRoundError(app, window,
                   result == kLoadScriptError ? app.round_error : std::string(kLoadFailedText));
    if (result == kLoadMissingBlock) app.console.WriteError("VELTRA error\n");
    TakeWaitingInput(app, window);
    return;
  }
  if (result != kLoaded) {
    app.system.SetWindowTextW(window, kWindowTitle);
    ShowBox(app, window, kLoadFailedText);
    // Input given while the load ran was meant for the render it did not start.
    app.key_waiting = false;
    if (std::exchange(app.close_waiting, false)) app.system.SendMessageW(window, WM_CLOSE, 0, 0);
    return;  // the next key release or tap tries again
  }
  StartRender(app, window);
}

void OnRenderFinished(WindowApp& app, Window* window, int result) {
  app.job.Finish();
  app.system.ReleaseDC(window, app.screen);
  app.screen = nullptr;
  if (app.options.watch) {
    WatchWhatTheRoundRead(app, window);
    if (StartPendingRound(app, window)) return;
    if (result == kLoadScriptError) {
      ShowRoundError(app, window, app.round_error);
      TakeWaitingInput(app, window);
      return;
    }
  }
  if (!app.round_cancelled) {
    app.render_status = result;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> took = now - app.started;
    app.system.SetWindowTextW(window, DoneTitle(ScenePath(app), took.count()));
    if (app.options.show_phases && app.file_watch != nullptr && app.preview_ms >= 0.0) {
      const std::chrono::duration<double, std::milli> image = now - app.round_change_seen;
      app.console.PrintError("veltra: save to preview %.1f ms, to image %.1f ms\n", app.preview_ms,
                             image.count());
    }
  }
  TakeWaitingInput(app, window);
}

// Watch mode: a save drops the round in flight and starts the next once it has stopped.
void OnFilesChanged(WindowApp& app, Window* window) {
  if (app.file_watch == nullptr || app.close_waiting) return;
  if (app.job.running()) {
    app.round_pending = true;
    app.cancel = true;
    return;
  }
  StartRound(app, window);
}

}  // namespace

LRESULT WindowProc(WindowApp& app, Window* window, unsigned message, WPARAM first, LPARAM second) {
  WindowSystem& system = app.system;
  switch (message) {
    case WM_CREATE:
      SetUpScene(app);
      return 1;
    case WM_PAINT:
      PaintWindow(app, window);
      return 1;
    case WM_KEYUP:
    case WM_LBUTTONUP:
      if (app.job.running()) {
        app.key_waiting = true;
      } else if (app.render_done == 1) {
        ThankAndClose(app, window);
      } else if (app.options.watch) {
        StartRound(app, window);  // a fresh load, whatever the last one left
      } else {
        StartLoad(app, window);
      }
      return 1;
    case kLoadFinishedMessage:
      OnLoadFinished(app, window, static_cast<int>(first));
      return 1;
    case kRenderFinishedMessage:
      OnRenderFinished(app, window, static_cast<int>(first));
      return 1;
    case kFilesChangedMessage:
      OnFilesChanged(app, window);
      return 1;
    case kPreviewDoneMessage:
      system.FlushWindow(window);
      if (app.round_change_seen.time_since_epoch().count() != 0) {
        const std::chrono::duration<double, std::milli> after =
            std::chrono::steady_clock::now() - app.round_change_seen;
        app.preview_ms = after.count();
      }
      return 1;
    case kProgressMessage:
      if (app.job.running()) {
        system.SetWindowTextW(window, ProgressTitle(ScenePath(app), static_cast<int>(first)));
      }
      return 1;
    case WM_COMMAND:
      if ((first & 0xFFFF) == kOkCommand) {
        if (app.job.running()) {
          app.close_waiting = true;
          if (app.options.watch) app.cancel = true;  // nothing waits for the round in flight
        } else {
          system.SendMessageW(window, WM_CLOSE, 0, 0);
        }
        return 1;
      }
      return system.DefWindowProcW(window, message, first, second);
    case WM_CLOSE:
      system.DestroyWindow(window);
      return 1;
    case WM_DESTROY:
      system.PostQuitMessage(0);
      return 1;
    default:
      return system.DefWindowProcW(window, message, first, second);
  }
}

int AppMain(WindowApp& app, WindowSystem* previous_instance, std::string_view, int show_command) {
  WindowSystem& system = app.system;
  if (Window* running = system.FindWindowW(kWindowClassName, kWindowTitle)) {
    system.SetForegroundWindow(running);
    return 0;
  }
  if (previous_instance == nullptr) {
    WindowClass window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.procedure = [&app](Window* window, unsigned message, WPARAM first, LPARAM second) {
      return WindowProc(app, window, message, first, second);
    };
    window_class.icon = system.LoadIconW(&system, kIconResource);
    window_class.background = system.GetStockObject(WHITE_BRUSH);
    window_class.class_name = kWindowClassName;
    system.RegisterClassW(window_class);
  }
  app.window = system.CreateWindowExW(0, kWindowClassName, kWindowTitle, WS_VISIBLE, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                      &system, nullptr);
  if (app.window == nullptr) {
    app.window_failed = true;
    return 0;
  }
  system.ShowWindow(app.window, show_command);
  system.UpdateWindow(app.window);

  AcceleratorTable* accelerators = system.LoadAcceleratorsW(&system, kAcceleratorResource);
  Message message;
  while (system.GetMessageW(message, nullptr, 0, 0) == 1) {
    if (system.TranslateAcceleratorW(message.window, accelerators, message) == 0) {
      system.TranslateMessage(message);
      system.DispatchMessageW(message);
    }
  }
  return static_cast<int>(message.wparam);
}

namespace {

// Says why no window can be opened. With --window that ends the run with status 1; otherwise
// it returns nothing, and the caller runs as with --batch.
std::optional<int> ReportNoWindow(const RunOptions& options, Console& console,
                                  const std::string& reason) {
  if (options.window == WindowMode::kWindow) {
    console.PrintError("veltra: --window: no window can be opened: %s\n", reason.c_str());
    return kExitFatal;
  }
  console.PrintError("veltra: no window can be opened (%s); running as with --batch\n",
                     reason.c_str());
  return std::nullopt;
}

}  // namespace

int RunWindowAppOn(WindowSystem& system, const RunOptions& options, Console& console,
                   SourceProvider& files) {
  WindowApp app(system, console, files, options);
  const int status = RunReportingFatal(console, [&] {
    const int loop_status = AppMain(app, nullptr, "", SW_SHOW);
    // The loop's own code is 0 after a normal close, which must not hide a lost image.
    return loop_status == kExitOk && app.render_status != kExitOk ? app.render_status : loop_status;
  });
  if (!app.window_failed) return status;
  // AppMain's 0 would pass for a finished run.
  if (const std::optional<int> failed =
          ReportNoWindow(options, console, "the window could not be created")) {
    return *failed;
  }
  return RunBatch(options, console);
}

std::optional<int> RunWindowApp(const RunOptions& options, Console& console) {
  std::string reason;
  std::unique_ptr<WindowSystem> system = OpenDisplayWindowSystem(reason);
  if (system == nullptr) return ReportNoWindow(options, console, reason);
  StandardInputSources files;
  return RunWindowAppOn(*system, options, console, files);
}

}  // namespace veltra
