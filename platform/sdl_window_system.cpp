// The real window, on SDL2. The window is sized to its screen's picture on the display, can be
// resized by the user, and shows the picture fitted to its size; mouse positions are given in
// screen pixels.
#include "platform/sdl_window_system.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/broken_pipe_hold.h"
#include "platform/sdl_library.h"

namespace veltra {
namespace {

// The OK command of the title bar, which the close button stands for.
constexpr WPARAM kOkCommand = 1;

// When the X display goes away, Xlib calls this and then ends the program itself. It says so,
// and ends the program as a hang-up would: a render in flight removes its unfinished image file
// (the interrupt guard's SIGHUP) and the status is 129.
// Every call that may talk to the display server holds back SIGPIPE (BrokenPipeHold), so that a
// write to a display that has gone reaches Xlib as an error, and this, and not the interrupt
// guard's SIGPIPE, ends the program.
int DisplayGone(void*) {
  constexpr char kText[] = "veltra: the display went away\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kText, sizeof kText - 1);
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

// Sets DisplayGone as Xlib's handler of a lost connection, in the X library SDL loaded.
void HandleLostDisplay() {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;  // not on X (Wayland), or SDL reaches X otherwise
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  auto* set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetIOErrorHandler"));
  if (set != nullptr) set(DisplayGone);
  ::dlclose(x11);
}

class SdlWindowSystem final : public WindowSystem {
 public:
  SdlWindowSystem(const SdlLibrary& sdl, std::string scope)
      : WindowSystem(std::move(scope)), sdl_(sdl) {}
  // Closes the windows but leaves SDL running: the system lives until the program ends, and
  // SDL_Quit would unload the X and D-Bus libraries SDL opened, turning what they keep until the
  // end into leaks of no known origin. The display server cleans up when the process goes.
  ~SdlWindowSystem() override {
    const BrokenPipeHold hold;
    for (const auto& window : windows()) DestroyNativeWindow(*window);
  }

 protected:
  bool CreateNativeWindow(Window& window) override {
    const BrokenPipeHold hold;
    const Size size =
        WindowSizeFor(Size{window.screen.width, window.screen.height}, UsableDisplaySize());
    SDL_Window* native =
        sdl_.CreateWindow(window.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                          size.width, size.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (native == nullptr) return false;
    window.native = native;
    HandleLostDisplay();  // after SDL's own set-up, which may set a handler of its own
    return true;
  }

  void DestroyNativeWindow(Window& window) override {
    const BrokenPipeHold hold;
    if (window.native != nullptr) sdl_.DestroyWindow(static_cast<SDL_Window*>(window.native));
    window.native = nullptr;
  }

  Size NativeSize(Window& window) override {
    const BrokenPipeHold hold;
    auto* native = static_cast<SDL_Window*>(window.native);
    if (native == nullptr) return Size{};
    SDL_Surface* surface = sdl_.GetWindowSurface(native);
    if (surface == nullptr) return Size{};
    return Size{surface->w, surface->h};
  }

  Size UsableDisplaySize() override {
    const BrokenPipeHold hold;
    SDL_Rect usable;
    if (sdl_.GetDisplayUsableBounds(0, &usable) != 0) return Size{kScreenWidth, kScreenHeight};
    return Size{usable.w, usable.h};
  }

  void ResizeNativeWindow(Window& window, Size size) override {
    const BrokenPipeHold hold;
    if (window.native == nullptr) return;
    auto* native = static_cast<SDL_Window*>(window.native);
    sdl_.SetWindowSize(native, size.width, size.height);
    // Centred again, so that a window grown to fit the display stays on it.
    sdl_.SetWindowPosition(native, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }

  void SetNativeTitle(Window& window) override {
    const BrokenPipeHold hold;
    if (window.native == nullptr) return;
    sdl_.SetWindowTitle(static_cast<SDL_Window*>(window.native), window.title.c_str());
  }

  void Present(Window& window, int first_row, int last_row) override {
    const BrokenPipeHold hold;
    auto* native = static_cast<SDL_Window*>(window.native);
    if (native == nullptr || first_row >= last_row) return;
    SDL_Surface* target = sdl_.GetWindowSurface(native);
    if (target == nullptr || target->w != window.frame.width || target->h != window.frame.height) {
      return;  // resized since the frame was drawn: the size change brings a new presentation
    }
    // The frame's colours are red | green << 8 | blue << 16, SDL's XBGR8888.
    SDL_Surface* source = sdl_.CreateRGBSurfaceWithFormatFrom(
        window.frame.pixels.data(), window.frame.width, window.frame.height, 32,
        window.frame.width * static_cast<int>(sizeof(COLORREF)), SDL_PIXELFORMAT_XBGR8888);
    if (source == nullptr) return;
    sdl_.SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_Rect rows{0, first_row, window.frame.width, last_row - first_row};
    SDL_Rect to = rows;
    sdl_.Blit(source, &rows, target, &to);
    sdl_.FreeSurface(source);
    sdl_.UpdateWindowSurfaceRects(native, &rows, 1);
  }

  bool CollectInput(std::deque<Message>& queue, std::chrono::milliseconds wait) override {
    const BrokenPipeHold hold;
    SDL_Event event;
    if (wait.count() > 0 && sdl_.WaitEventTimeout(&event, static_cast<int>(wait.count())) == 1) {
      Translate(event, queue);
    }
    while (sdl_.PollEvent(&event) == 1) Translate(event, queue);
    return true;
  }

  void Wake() override {
    const BrokenPipeHold hold;
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    sdl_.PushEvent(&event);
  }

  bool ShowNativeMessageBox(Window* owner, std::string_view text,
                            std::string_view caption) override {
    const BrokenPipeHold hold;
    const std::string message(text);
    const std::string title(caption);
    // One OK button, taken by the Return and Escape keys as well as by a click.
    SDL_MessageBoxButtonData ok{};
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.buttonid = IDOK;
    ok.text = "OK";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = owner != nullptr ? static_cast<SDL_Window*>(owner->native) : nullptr;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = 0;
    return sdl_.ShowMessageBox(&box, &pressed) == 0;
  }

  void RaiseNativeWindow(Window& window) override {
    const BrokenPipeHold hold;
    auto* native = static_cast<SDL_Window*>(window.native);
    if (native == nullptr) return;
    sdl_.RestoreWindow(native);
    sdl_.RaiseWindow(native);
  }

 private:
  const SdlLibrary sdl_;

  Window* FindByNativeId(Uint32 id) const {
    const BrokenPipeHold hold;
    for (const auto& window : windows()) {
      if (!window->destroyed && window->native != nullptr &&
          sdl_.GetWindowID(static_cast<SDL_Window*>(window->native)) == id) {
        return window.get();
      }
    }
    return nullptr;
  }

  void Translate(const SDL_Event& event, std::deque<Message>& queue) {
    switch (event.type) {
      case SDL_KEYUP:
        if (Window* window = FindByNativeId(event.key.windowID)) {
          queue.push_back(Message{window, WM_KEYUP, static_cast<WPARAM>(event.key.keysym.sym), 0});
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        if (Window* window = FindByNativeId(event.button.windowID)) {
          int x = 0, y = 0;
          {
            const std::lock_guard<std::mutex> lock(drawing_lock());
            FramePointToPicture(window->placement,
                                Size{window->screen.width, window->screen.height}, event.button.x,
                                event.button.y, x, y);
          }
          const LPARAM position = static_cast<LPARAM>((x & 0xFFFF) | (y & 0xFFFF) << 16);
          queue.push_back(Message{window, WM_LBUTTONUP, 0, position});
        }
        break;
      case SDL_WINDOWEVENT:
        if (Window* window = FindByNativeId(event.window.windowID)) {
          switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
              queue.push_back(Message{window, WM_COMMAND, kOkCommand, 0});
              break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              // The screen's pixels are all still here: only the display lost them.
              Refresh(*window);
              break;
            default:
              break;
          }
        }
        break;
      default:
        break;
    }
  }
};

}  // namespace

std::unique_ptr<WindowSystem> OpenSdlWindowSystem(std::string scope, std::string& reason) {
  const BrokenPipeHold hold;
  SdlLibrary sdl;
  if (!LoadSdlLibrary(kSdlLibraryName, sdl, reason)) return nullptr;
  // Interrupts stay the program's own business, not SDL's quit events.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The display the environment names, and no other (SDL_VIDEODRIVER still overrides it).
  const char* display = std::getenv("DISPLAY");
  sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                          display != nullptr && *display != '\0' ? "x11" : "wayland",
                          SDL_HINT_DEFAULT);
  if (sdl.Init(SDL_INIT_VIDEO) != 0) {
    reason = std::string("SDL cannot start video: ") + sdl.GetError();
    return nullptr;
  }
  // A driver asked for by name that shows nothing (offscreen, dummy) is no window either.
  const std::string driver =
      sdl.GetCurrentVideoDriver() != nullptr ? sdl.GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    reason = "SDL cannot reach the display (it offers only its \"" + driver + "\" video driver)";
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<SdlWindowSystem>(sdl, std::move(scope));
}

}  // namespace veltra
