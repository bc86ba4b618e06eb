// A window system without a display: windows are screens in memory, and the user is a script of
// steps, each played when the program waits for input, has brought every drawn pixel to the
// display and has no background work under way (so everything the program does in reply to one
// step, painting and renders included, happens before the next). A step given after WhileBusy()
// does not wait for background work. Used by the tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace veltra {

class HeadlessWindowSystem final : public WindowSystem {
 public:
  explicit HeadlessWindowSystem(std::string scope);
  ~HeadlessWindowSystem() override;

  // ---- The script; every step goes to the first open window ----
  void KeyUp(WPARAM key = 'A');
  void Tap(int x, int y);
  void Command(WPARAM command);
  // Another window covers this one and goes away: the pixels beneath are spoiled, and the window
  // is exposed.
  void CoverAndUncover();
  // Runs action at this point of the script.
  void Then(std::function<void()> action);
  // The user drags the window's edges to a new size.
  void ResizeByUser(int width, int height);
  // The next step plays even while background work is under way.
  HeadlessWindowSystem& WhileBusy() {
    next_while_busy_ = true;
    return *this;
  }
  // The display's usable area, 240 x 320 unless set (before the window is made).
  void SetDisplaySize(int width, int height) { display_ = Size{width, height}; }
  // From now on no box can be shown, as on a display without the fonts boxes need.
  void RefuseBoxes() { refuse_boxes_ = true; }
  // From now on no window can be made, as when the display refuses one.
  void RefuseWindows() { refuse_windows_ = true; }

  // ---- What the program did ----
  struct ShownBox {
    std::string text;
    std::string caption;
  };
  const std::vector<ShownBox>& boxes() const { return boxes_; }
  // The first window created, or null.
  Window* first_window() const;
  // What the display last showed of the first window (its frame at the native window's size),
  // and how often it was brought there.
  const Bitmap& displayed() const { return displayed_; }
  int present_count() const { return present_count_; }
  // True when the loop ended because the script had run out.
  bool script_ran_dry() const { return ran_dry_; }

  // The colour CoverAndUncover leaves beneath the covering window.
  static constexpr COLORREF kCoveredColor = 0x00FF00;

 protected:
  bool CreateNativeWindow(Window& window) override;
  void DestroyNativeWindow(Window& window) override;
  Size NativeSize(Window& window) override;
  Size UsableDisplaySize() override { return display_; }
  void ResizeNativeWindow(Window& window, Size size) override;
  void SetNativeTitle(Window&) override {}
  void Present(Window& window, int first_row, int last_row) override;
  bool CollectInput(std::deque<Message>& queue, std::chrono::milliseconds wait) override;
  void Wake() override;
  bool ShowNativeMessageBox(Window* owner, std::string_view text,
                            std::string_view caption) override;
  void RaiseNativeWindow(Window& window) override;

 private:
  Window* OpenWindow() const;
  // Drawn pixels not yet on the display.
  bool Drawing();
  void Add(std::function<void(std::deque<Message>&)> action);

  struct Step {
    std::function<void(std::deque<Message>&)> action;
    bool while_busy = false;
  };
  std::deque<Step> script_;
  bool next_while_busy_ = false;
  Size display_{kScreenWidth, kScreenHeight};
  std::map<const Window*, Size> native_sizes_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::vector<ShownBox> boxes_;
  Bitmap displayed_{kScreenWidth, kScreenHeight, kBlack};
  int present_count_ = 0;
  bool ran_dry_ = false;
  bool refuse_boxes_ = false;
  bool refuse_windows_ = false;
};

}  // namespace veltra
