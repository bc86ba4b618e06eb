// A window system without a display: windows are screens in memory, and the user is a script of
// steps, each played when the program waits for input (so everything the program does in reply
// to one step, painting included, happens before the next). Used by the tests.
#pragma once

#include <functional>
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
  // What the display last showed of the first window, and how often it was brought there.
  const Bitmap& displayed() const { return displayed_; }
  int present_count() const { return present_count_; }
  // True when the loop ended because the script had run out.
  bool script_ran_dry() const { return ran_dry_; }

  // The colour CoverAndUncover leaves beneath the covering window.
  static constexpr COLORREF kCoveredColor = 0x00FF00;

 protected:
  bool CreateNativeWindow(Window& window) override;
  void DestroyNativeWindow(Window& window) override;
  void Present(Window& window) override;
  bool CollectInput(std::deque<Message>& queue, bool wait) override;
  bool ShowNativeMessageBox(Window* owner, std::string_view text,
                            std::string_view caption) override;
  void RaiseNativeWindow(Window& window) override;

 private:
  Window* OpenWindow() const;

  std::deque<std::function<void(std::deque<Message>&)>> script_;
  std::vector<ShownBox> boxes_;
  Bitmap displayed_{kScreenWidth, kScreenHeight, kBlack};
  int present_count_ = 0;
  bool ran_dry_ = false;
  bool refuse_boxes_ = false;
  bool refuse_windows_ = false;
};

}  // namespace veltra
