#include "platform/headless_window_system.h"

#include <algorithm>

namespace veltra {

HeadlessWindowSystem::HeadlessWindowSystem(std::string scope) : WindowSystem(std::move(scope)) {}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

Window* HeadlessWindowSystem::first_window() const {
  for (const auto& window : windows()) {
    if (!window->remote) return window.get();
  }
  return nullptr;
}

Window* HeadlessWindowSystem::OpenWindow() const {
  for (const auto& window : windows()) {
    if (!window->remote && !window->destroyed) return window.get();
  }
  return nullptr;
}

void HeadlessWindowSystem::KeyUp(WPARAM key) {
  script_.push_back([this, key](std::deque<Message>& queue) {
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_KEYUP, key, 0});
  });
}

void HeadlessWindowSystem::Tap(int x, int y) {
  script_.push_back([this, x, y](std::deque<Message>& queue) {
    const LPARAM position = static_cast<LPARAM>((x & 0xFFFF) | (y & 0xFFFF) << 16);
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_LBUTTONUP, 0, position});
  });
}

void HeadlessWindowSystem::Command(WPARAM command) {
  script_.push_back([this, command](std::deque<Message>& queue) {
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_COMMAND, command, 0});
  });
}

void HeadlessWindowSystem::CoverAndUncover() {
  script_.push_back([this](std::deque<Message>&) {
    if (Window* window = OpenWindow()) {
      std::fill(window->screen.pixels.begin(), window->screen.pixels.end(), kCoveredColor);
      Expose(*window);
    }
  });
}

void HeadlessWindowSystem::Then(std::function<void()> action) {
  script_.push_back([action = std::move(action)](std::deque<Message>&) { action(); });
}

bool HeadlessWindowSystem::CreateNativeWindow(Window&) {
  return !refuse_windows_;
}

void HeadlessWindowSystem::DestroyNativeWindow(Window&) {}

void HeadlessWindowSystem::Present(Window& window) {
  if (&window != first_window()) return;
  displayed_ = window.screen;
  ++present_count_;
}

bool HeadlessWindowSystem::CollectInput(std::deque<Message>& queue, bool wait) {
  // The user acts only when the program has nothing else to do.
  if (wait && !script_.empty()) {
    const auto step = std::move(script_.front());
    script_.pop_front();
    step(queue);
  }
  const bool more = !script_.empty() || !queue.empty();
  if (!more) ran_dry_ = true;
  return more;
}

bool HeadlessWindowSystem::ShowNativeMessageBox(Window*, std::string_view text,
                                                std::string_view caption) {
  if (refuse_boxes_) return false;
  boxes_.push_back(ShownBox{std::string(text), std::string(caption)});
  return true;
}

void HeadlessWindowSystem::RaiseNativeWindow(Window&) {}

}  // namespace veltra
