/*
 * Stands in for a display with windows held in memory and a scripted user. KeyUp, Tap, Command and
 * the other script calls only store steps through Add; CollectInput later runs them one at a time,
 * when the program is waiting and has settled. Steps post messages to the queue or act on the
 * window directly. What would reach a screen is kept instead: the first local window's last
 * presented frame, a count of presentations, and the message boxes shown.
 */
#include "platform/headless_window_system.h"

#include <algorithm>

namespace veltra {

HeadlessWindowSystem::HeadlessWindowSystem(std::string scope) : WindowSystem(std::move(scope)) {}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

// Unlike OpenWindow, this does not pass over a destroyed window, so Present does not switch to a
// later window once the first is closed.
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
  Add([this, key](std::deque<Message>& queue) {
    // The window is looked up when the step runs, not when it is scripted, so steps can be added
    // before a window exists. With none open, the step does nothing.
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_KEYUP, key, 0});
  });
}

void HeadlessWindowSystem::Tap(int x, int y) {
  Add([this, x, y](std::deque<Message>& queue) {
    // Packs x into the low 16 bits and y into the next 16: (10, 20) becomes 20 * 65536 + 10 =
    // 1310730. The masks keep a negative x from spilling into y.
    const LPARAM position = static_cast<LPARAM>((x & 0xFFFF) | (y & 0xFFFF) << 16);
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_LBUTTONUP, 0, position});
  });
}

void HeadlessWindowSystem::Command(WPARAM command) {
  Add([this, command](std::deque<Message>& queue) {
    if (Window* window = OpenWindow()) queue.push_back(Message{window, WM_COMMAND, command, 0});
  });
}

void HeadlessWindowSystem::Add(std::function<void(std::deque<Message>&)> action) {
  script_.push_back(Step{std::move(action), next_while_busy_});
  // The while-busy mark holds for one step only.
  next_while_busy_ = false;
}

void HeadlessWindowSystem::CoverAndUncover() {
  Add([this](std::deque<Message>&) {
    if (Window* window = OpenWindow()) {
      {
        const std::lock_guard<std::mutex> lock(drawing_lock());
        std::fill(window->screen.pixels.begin(), window->screen.pixels.end(), kCoveredColor);
      }
      Expose(*window);
    }
  });
}

void HeadlessWindowSystem::ResizeByUser(int width, int height) {
  Add([this, width, height](std::deque<Message>&) {
    if (Window* window = OpenWindow()) {
      // Stored before Refresh, so that NativeSize already answers with the new size.
      native_sizes_[window] = Size{width, height};
      Refresh(*window);
    }
  });
}

void HeadlessWindowSystem::Then(std::function<void()> action) {
  Add([action = std::move(action)](std::deque<Message>&) { action(); });
}

bool HeadlessWindowSystem::CreateNativeWindow(Window& window) {
  if (refuse_windows_) return false;
  native_sizes_[&window] = WindowSizeFor(Size{window.screen.width, window.screen.height}, display_);
  return true;
}

Size HeadlessWindowSystem::NativeSize(Window& window) {
  const auto found = native_sizes_.find(&window);
  return found != native_sizes_.end() ? found->second : Size{};
}

void HeadlessWindowSystem::ResizeNativeWindow(Window& window, Size size) {
  native_sizes_[&window] = size;
}

void HeadlessWindowSystem::DestroyNativeWindow(Window&) {}

void HeadlessWindowSystem::Present(Window& window, int, int) {
  if (&window != first_window()) return;
  displayed_ = window.frame;
  ++present_count_;
}

bool HeadlessWindowSystem::CollectInput(std::deque<Message>& queue,
                                        std::chrono::milliseconds wait) {
  if (wait.count() > 0) {
    // The user acts only when the program has nothing else to do, unless told otherwise.
    if (!script_.empty() && !Drawing() &&
        (script_.front().while_busy || !BackgroundWorkUnderWay())) {
      // Taken off the script before it runs, so an action may itself add steps.
      const Step step = std::move(script_.front());
      script_.pop_front();
      step.action(queue);
    } else if (!script_.empty() || BackgroundWorkUnderWay()) {
      std::unique_lock<std::mutex> lock(wake_mutex_);
      // The flag makes a Wake that came before this wait end it at once, and spurious wake-ups are
      // ignored.
      wake_.wait_for(lock, wait, [this] { return woken_; });
      woken_ = false;
    }
  }
  const bool more = !script_.empty() || !queue.empty();
  // The script has run dry only once background work has ended too, as that work may still have
  // results to deliver.
  if (!more && !BackgroundWorkUnderWay()) ran_dry_ = true;
  return more;
}

bool HeadlessWindowSystem::Drawing() {
  const std::lock_guard<std::mutex> lock(drawing_lock());
  // Hidden and destroyed windows do not count, or their dirty flag could hold the script back.
  for (const auto& window : windows()) {
    if (window->dirty && window->visible && !window->destroyed) return true;
  }
  return false;
}

void HeadlessWindowSystem::Wake() {
  {
    const std::lock_guard<std::mutex> lock(wake_mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool HeadlessWindowSystem::ShowNativeMessageBox(Window*, std::string_view text,
                                                std::string_view caption) {
  if (refuse_boxes_) return false;
  boxes_.push_back(ShownBox{std::string(text), std::string(caption)});
  return true;
}

void HeadlessWindowSystem::RaiseNativeWindow(Window&) {}

}  // namespace veltra
