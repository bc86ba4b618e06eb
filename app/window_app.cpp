#include "app/window_app.h"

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
  if (app.render_done == 0) {
    Rect client;
    system.GetClientRect(window, client);
    system.DrawTextW(dc, kPromptText, -1, client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  } else {
    system.BitBlt(dc, 0, 0, kScreenWidth, kScreenHeight, app.image_surface, 0, 0, SRCCOPY);
  }
  system.EndPaint(window, paint);
}

void LoadAndRender(WindowApp& app, Window* window) {
  WindowSystem& system = app.system;
  if (!app.pipeline.Load()) {
    ShowBox(app, window, kLoadFailedText);
    return;  // the next key release or tap tries again
  }
  app.render_done = 1;
  DeviceContext* screen = system.GetDC(window);
  system.Rectangle(screen, 0, 0, kScreenWidth, kScreenHeight);

  app.image_surface = system.CreateCompatibleDC(screen);
  system.SelectObject(app.image_surface,
                      system.CreateCompatibleBitmap(screen, kScreenWidth, kScreenHeight));
  system.PatBlt(app.image_surface, 0, 0, kScreenWidth, kScreenHeight, WHITENESS);

  PipelineHooks hooks;
  hooks.window_surface = screen;
  hooks.image_surface = app.image_surface;
  app.render_status = app.pipeline.BuildRenderAndWrite(hooks).status;
  system.ReleaseDC(window, screen);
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
      if (app.render_done == 1) {
        ShowBox(app, window, kThanksText);
        system.SendMessageW(window, WM_CLOSE, 0, 0);
        return 1;
      }
      LoadAndRender(app, window);
      return 1;
    case WM_COMMAND:
      if ((first & 0xFFFF) == kOkCommand) {
        system.SendMessageW(window, WM_CLOSE, 0, 0);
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
