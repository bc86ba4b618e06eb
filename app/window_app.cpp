#include "app/window_app.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "app/batch.h"
#include "app/run_support.h"
#include "core/fatal.h"
#include "platform/display.h"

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

WindowApp::WindowApp(WindowSystem& system_in, Console& console_in, SourceProvider& files,
                     const RunOptions& options)
    : system(system_in), console(console_in), pipeline(options, console_in, files) {}

WindowApp::~WindowApp() {
  // A job still running (the loop ended under it) must not outlive what it works on.
  try {
    job.Finish();
  } catch (...) {
    // The run is over; what the job threw has nobody left to hear it.
  }
}

namespace {

const std::string& ScenePath(const WindowApp& app) {
  return app.pipeline.options().scene_path;
}

void StartLoad(WindowApp& app, Window* window) {
  app.started = std::chrono::steady_clock::now();
  app.system.SetWindowTextW(window, ProgressTitle(ScenePath(app), 0));
  app.job.Start(app.system, window, kLoadFinishedMessage,
                [&app] { return app.pipeline.Load() ? 1 : 0; });
}

int RenderOffTheWindow(WindowApp& app) {
  PipelineHooks hooks;
  hooks.window_surface = app.progress.get();
  hooks.image_surface = app.image_surface;
  return app.pipeline.BuildRenderAndWrite(hooks).status;
}

// The scene is loaded: the window takes the image's size, is cleared, and the render starts.
void StartRender(WindowApp& app, Window* window) {
  WindowSystem& system = app.system;
  const RenderSettings& settings = app.pipeline.scene().settings;
  const int width = settings.width, height = settings.height;
  app.render_done = 1;
  system.SetScreenSize(window, width, height);
  app.image_surface = system.CreateCompatibleDC(nullptr);
  system.SelectObject(app.image_surface,
                      system.CreateCompatibleBitmap(app.image_surface, width, height));
  system.PatBlt(app.image_surface, 0, 0, width, height, WHITENESS);
  system.UpdateWindow(window);
  app.screen = system.GetDC(window);
  system.Rectangle(app.screen, 0, 0, width, height);
  app.progress = std::make_unique<ProgressSurface>(system, window, *app.screen,
                                                   static_cast<long long>(width) * height);
  app.job.Start(system, window, kRenderFinishedMessage, [&app] { return RenderOffTheWindow(app); });
}

void ThankAndClose(WindowApp& app, Window* window) {
  ShowBox(app, window, kThanksText);
  app.system.SendMessageW(window, WM_CLOSE, 0, 0);
}

void OnLoadFinished(WindowApp& app, Window* window, int result) {
  app.job.Finish();
  if (result != 1) {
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
  app.render_status = result;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - app.started;
  app.system.SetWindowTextW(window, DoneTitle(ScenePath(app), took.count()));
  app.system.ReleaseDC(window, app.screen);
  app.screen = nullptr;
  if (std::exchange(app.close_waiting, false)) {
    app.system.SendMessageW(window, WM_CLOSE, 0, 0);
  } else if (std::exchange(app.key_waiting, false)) {
    ThankAndClose(app, window);
  }
}

}  // namespace

LRESULT WindowProc(WindowApp& app, Window* window, unsigned message, WPARAM first, LPARAM second) {
  WindowSystem& system = app.system;
  switch (message) {
    case WM_CREATE: {
      ObjectLists& lists = app.pipeline.scene().lists;
      lists.axes[0] = Vector{1.0, 0.0, 0.0};
      lists.axes[1] = Vector{0.0, 1.0, 0.0};
      lists.axes[2] = Vector{0.0, 0.0, 1.0};
      app.pipeline.set_group_size(kDefaultGroupSize);
      return 1;
    }
    case WM_PAINT:
      PaintWindow(app, window);
      return 1;
    case WM_KEYUP:
    case WM_LBUTTONUP:
      if (app.job.running()) {
        app.key_waiting = true;
      } else if (app.render_done == 1) {
        ThankAndClose(app, window);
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
    case kProgressMessage:
      if (app.job.running()) {
        system.SetWindowTextW(window, ProgressTitle(ScenePath(app), static_cast<int>(first)));
      }
      return 1;
    case WM_COMMAND:
      if ((first & 0xFFFF) == kOkCommand) {
        if (app.job.running()) {
          app.close_waiting = true;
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
    return loop_status == kExitOk && app.render_status != kExitOk ? app.render_status
                                                                    : loop_status;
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
  FileSources files;
  return RunWindowAppOn(*system, options, console, files);
}

}  // namespace veltra
