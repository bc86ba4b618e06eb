// The real window, on SDL2. The screen of 240 x 320 pixels is shown scaled up by a whole factor on
// large displays; mouse positions are given in screen pixels.
#include "platform/sdl_window_system.h"

#include <algorithm>
#include <cstdlib>

#include "platform/sdl_library.h"

namespace veltra {
namespace {

// The OK command of the title bar, which the close button stands for.
constexpr WPARAM kOkCommand = 1;
constexpr Uint32 kWaitMilliseconds = 100;  // how often a waiting loop looks for raise requests

class SdlWindowSystem final : public WindowSystem {
 public:
  SdlWindowSystem(const SdlLibrary& sdl, std::string scope)
      : WindowSystem(std::move(scope)), sdl_(sdl) {}
  // Closes the windows but leaves SDL running: the system lives until the program ends, and
  // SDL_Quit would unload the X and D-Bus libraries SDL opened, turning what they keep until the
  // end into leaks of no known origin. The display server cleans up when the process goes.
  ~SdlWindowSystem() override {
    for (const auto& window : windows()) DestroyNativeWindow(*window);
  }

 protected:
  bool CreateNativeWindow(Window& window) override {
    const int scale = ScaleForDisplay();
    SDL_Window* native =
        sdl_.CreateWindow(window.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_SHOWN);
    if (native == nullptr) return false;
    window.native = native;
    return true;
  }

  void DestroyNativeWindow(Window& window) override {
    if (window.native != nullptr) sdl_.DestroyWindow(static_cast<SDL_Window*>(window.native));
    window.native = nullptr;
  }

  void Present(Window& window) override {
    auto* native = static_cast<SDL_Window*>(window.native);
    if (native == nullptr) return;
    SDL_Surface* target = sdl_.GetWindowSurface(native);
    if (target == nullptr) return;
    // The screen's colours are red | green << 8 | blue << 16, SDL's XBGR8888.
    SDL_Surface* source = sdl_.CreateRGBSurfaceWithFormatFrom(
        window.screen.pixels.data(), window.screen.width, window.screen.height, 32,
        window.screen.width * static_cast<int>(sizeof(COLORREF)), SDL_PIXELFORMAT_XBGR8888);
    if (source == nullptr) return;
    sdl_.SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (ScaleOf(native) == 1) {
      sdl_.Blit(source, nullptr, target, nullptr);
    } else {
      sdl_.BlitScaled(source, nullptr, target, nullptr);  // nearest pixel: whole blocks
    }
    sdl_.FreeSurface(source);
    sdl_.UpdateWindowSurface(native);
  }

  bool CollectInput(std::deque<Message>& queue, bool wait) override {
    SDL_Event event;
    if (wait && sdl_.WaitEventTimeout(&event, kWaitMilliseconds) == 1) Translate(event, queue);
    while (sdl_.PollEvent(&event) == 1) Translate(event, queue);
    return true;
  }

  bool ShowNativeMessageBox(Window* owner, std::string_view text,
                            std::string_view caption) override {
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
    auto* native = static_cast<SDL_Window*>(window.native);
    if (native == nullptr) return;
    sdl_.RestoreWindow(native);
    sdl_.RaiseWindow(native);
  }

 private:
  const SdlLibrary sdl_;

  // The handheld's screen is small: on a large display it is shown scaled up by the largest
  // whole factor at which the window takes at most the usable width and 70% of the usable height.
  int ScaleForDisplay() const {
    SDL_Rect usable;
    if (sdl_.GetDisplayUsableBounds(0, &usable) != 0) return 1;
    const int scale = std::min(usable.w / kScreenWidth, usable.h * 7 / 10 / kScreenHeight);
    return std::max(scale, 1);
  }
  int ScaleOf(SDL_Window* native) const {
    int width = kScreenWidth, height = kScreenHeight;
    sdl_.GetWindowSize(native, &width, &height);
    return std::max(width / kScreenWidth, 1);
  }

  Window* FindByNativeId(Uint32 id) const {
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
          const int scale = ScaleOf(static_cast<SDL_Window*>(window->native));
          const int x = event.button.x / scale, y = event.button.y / scale;
          const LPARAM position = static_cast<LPARAM>((x & 0xFFFF) | (y & 0xFFFF) << 16);
          queue.push_back(Message{window, WM_LBUTTONUP, 0, position});
        }
        break;
      case SDL_WINDOWEVENT:
        if (Window* window = FindByNativeId(event.window.windowID)) {
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            queue.push_back(Message{window, WM_COMMAND, kOkCommand, 0});
          } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            Expose(*window);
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
