#include "app/window_app.h"

#include "app/run_support.h"
#include "core/fatal.h"
#include "platform/display.h"
#include "scene/loader.h"

namespace veltra {
namespace {

// Shows a box; where none can be shown (an X server without fonts, say), its text goes to
// standard error instead, so that it is not lost.
void ShowBox(WindowApp& app, Window* window, const char* text) {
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
  if (LoadScene(app.context, app.scene_path) != 0) {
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

  BuildHierarchy(app.scene.lists, app.group_size);
  RenderStatistics statistics;
  RenderOptions options = app.render_options;
  options.statistics = &statistics;
  app.render_status = RenderImage(app.scene, app.console, *screen, *app.image_surface, options);
  if (app.show_statistics) PrintRenderStatistics(app.console, statistics);
  system.ReleaseDC(window, screen);
}

}  // namespace

LRESULT WindowProc(WindowApp& app, Window* window, unsigned message, WPARAM first, LPARAM second) {
  WindowSystem& system = app.system;
  switch (message) {
    case WM_CREATE:
      app.scene.lists.axes[0] = Vector{1.0, 0.0, 0.0};
      app.scene.lists.axes[1] = Vector{0.0, 1.0, 0.0};
      app.scene.lists.axes[2] = Vector{0.0, 0.0, 1.0};
      app.group_size = kDefaultGroupSize;
      return 1;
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
  if (app.window == nullptr) return 0;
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

int RunWindowAppOn(WindowSystem& system, const CommandLine& command_line, Console& console,
                   SourceProvider& files) {
  WindowApp app(system, console, files);
  app.scene_path = command_line.scene_path;
  app.render_options = RenderOptionsFor(command_line);
  app.show_statistics = command_line.show_statistics;
  return RunReportingFatal(console, [&] {
    const int status = AppMain(app, nullptr, "", SW_SHOW);
    // The loop's own code is 0 after a normal close, which must not hide a lost image.
    return status == kExitOk && app.render_status == kExitOutputFailed ? kExitOutputFailed : status;
  });
}

std::optional<int> RunWindowApp(const CommandLine& command_line, Console& console) {
  std::string reason;
  std::unique_ptr<WindowSystem> system = OpenDisplayWindowSystem(reason);
  if (system == nullptr) {
    if (command_line.window == WindowMode::kWindow) {
      console.PrintError("veltra: --window: no window can be opened: %s\n", reason.c_str());
      return kExitFatal;
    }
    console.PrintError("veltra: no window (%s); running as with --batch\n", reason.c_str());
    return std::nullopt;
  }
  FileSources files;
  return RunWindowAppOn(*system, command_line, console, files);
}

}  // namespace veltra
