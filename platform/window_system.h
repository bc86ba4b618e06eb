// Our own small window system: the handful of the handheld's windowing operations the
// application uses, under their names and with the behaviour the application relies on, over
// a backend that shows the window (a real SDL2 window, or an in-memory one for tests).
//
// Every window starts as a 240 x 320 screen of pixels, the handheld's, and can be given the size of
// a picture; the backend shows the screen fitted to the window the user sees (picture_scaling.h).
// Device contexts draw into a window's screen or into an off-screen bitmap. Messages are queued
// and handed out by GetMessageW in this order: posted messages, the quit message, input from the
// backend, then WM_PAINT for a window that needs painting.
//
// Drawing and PostMessageW may come from any thread; everything else belongs to the thread that
// runs the message loop. While that thread waits for input, it brings pixels drawn by others to
// the display, the first at once and then at most every kPresentInterval.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing.h"
#include "platform/bitmap.h"
#include "platform/instance_socket.h"
#include "platform/picture_scaling.h"

namespace veltra {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// ---- Messages -------------------------------------------------------------------------------
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_KEYUP = 0x0101;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_APP = 0x8000;  // from here on, the application's own messages

// ---- Styles, flags and codes ----------------------------------------------------------------
inline constexpr unsigned CS_VREDRAW = 0x0001;
inline constexpr unsigned CS_HREDRAW = 0x0002;
inline constexpr unsigned WS_VISIBLE = 0x10000000;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
inline constexpr int SW_SHOW = 5;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr unsigned DT_CENTER = 0x0001;
inline constexpr unsigned DT_VCENTER = 0x0004;
inline constexpr unsigned DT_SINGLELINE = 0x0020;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr int IDOK = 1;
inline constexpr COLORREF kWhite = 0xFFFFFF;
inline constexpr COLORREF kBlack = 0x000000;

// The size of a new window's screen, the handheld's.
inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;
// The largest side of a screen or bitmap in its own pixels. A larger picture is kept at every
// step-th pixel of every step-th row (Bitmap::step), so memory stays bounded.
inline constexpr int kMaxBitmapSide = 4096;

// ---- Records --------------------------------------------------------------------------------
struct Window;
class WindowSystem;

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct Message {
  Window* window = nullptr;
  unsigned message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

// Icons and accelerator tables: the program carries no resources, so none is ever loaded.
struct Icon {};
struct AcceleratorTable {};

struct Brush {
  COLORREF color = kWhite;
};

using WindowProcedure = std::function<LRESULT(Window* window, unsigned message, WPARAM, LPARAM)>;

struct WindowClass {
  unsigned style = 0;
  WindowProcedure procedure;
  Icon* icon = nullptr;
  Brush background;
  std::string class_name;
};

// Draws into a window's screen or into the bitmap selected into it. Each context is a drawing
// surface too, so the render draws on it directly.
class DeviceContext final : public DrawingSurface {
 public:
  DeviceContext(WindowSystem& system, Window* window, Bitmap* target)
      : system_(system), window_(window), target_(target) {}
  void SetPixel(int x, int y, std::uint32_t rgb) override;
  void SetRow(int y, const std::uint32_t* pixels, int width) override;

  WindowSystem& system() const { return system_; }
  Window* window() const { return window_; }  // null for a memory context
  Bitmap* target() const { return target_; }
  void set_target(Bitmap* target) { target_ = target; }
  COLORREF pen = kBlack;  // outline of Rectangle
  Brush brush;            // fill of Rectangle
  COLORREF text_color = kBlack;
  COLORREF text_background = kWhite;

 private:
  WindowSystem& system_;
  Window* window_;
  Bitmap* target_;
};

struct PaintInfo {
  DeviceContext* dc = nullptr;
  Rect paint;
};

struct Window {
  std::string class_name;
  std::string title;
  std::string instance_title;  // the title it was created with, which FindWindowW looks for
  unsigned style = 0;
  WindowProcedure procedure;
  Brush background;
  Bitmap screen{kScreenWidth, kScreenHeight, kWhite};
  bool visible = false;
  bool needs_paint = false;  // shown or exposed, and not yet painted
  bool needs_erase = false;  // the next BeginPaint fills the screen with the class background
  bool destroyed = false;
  int raise_count = 0;  // times brought to the front
  // For a window of another process found by FindWindowW: the connection to it.
  bool remote = false;
  FileDescriptor remote_connection;
  FileDescriptor instance_listener;  // answers FindWindowW of other processes
  void* native = nullptr;            // the backend's own window
  // Presentation: the screen fitted to the native window's size, and the screen rows drawn
  // since the frame was last brought to the display.
  Bitmap frame{0, 0, kWhite};
  std::string overlay;  // SetOverlayText's text
  PicturePlacement placement;
  bool dirty = false;
  bool frame_stale = true;  // the whole frame is drawn again at the next presentation
  int dirty_first_row = 0;
  int dirty_last_row = 0;
  std::chrono::steady_clock::time_point last_present{};
};

// ---- The window system ----------------------------------------------------------------------
// One per program run; owns every window, context and bitmap it hands out. Windows, bitmaps and
// memory contexts live as long as the system, so their handles never dangle; a context from
// GetDC or BeginPaint lives until ReleaseDC or EndPaint. Drawing may come from any thread:
// pixels and their presentation are guarded by one lock. PostMessageW may come from any thread.
class WindowSystem {
 public:
  // scope names the group of windows FindWindowW searches, for this user: the display.
  explicit WindowSystem(std::string scope);
  virtual ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Single instance.
  Window* FindWindowW(std::string_view class_name, std::string_view title);
  bool SetForegroundWindow(Window* window);

  // Class and window.
  Icon* LoadIconW(WindowSystem* instance, int resource);
  Brush GetStockObject(int stock);
  bool RegisterClassW(const WindowClass& window_class);
  Window* CreateWindowExW(unsigned ex_style, std::string_view class_name, std::string_view title,
                          unsigned style, int x, int y, int width, int height, Window* parent,
                          void* menu, WindowSystem* instance, void* parameter);
  bool ShowWindow(Window* window, int show_command);
  bool UpdateWindow(Window* window);
  bool SetWindowTextW(Window* window, std::string_view title);
  // Brings what was drawn on the window to the display now, not at the next interval.
  void FlushWindow(Window* window);
  // Gives the window's screen the size of a picture (the pixels are cleared to the class
  // background and the window is painted again) and fits the native window to it on the display.
  bool SetScreenSize(Window* window, int width, int height);
  // The bitmap size and step that hold a picture of width x height (see kMaxBitmapSide).
  static Bitmap BitmapFor(int width, int height, COLORREF fill);

  // Message loop.
  AcceleratorTable* LoadAcceleratorsW(WindowSystem* instance, int resource);
  // Returns 1 with the next message, 0 with WM_QUIT; waits for input when none is pending.
  int GetMessageW(Message& message, Window* window, unsigned min_message, unsigned max_message);
  int TranslateAcceleratorW(Window* window, AcceleratorTable* table, const Message& message);
  bool TranslateMessage(const Message& message);
  LRESULT DispatchMessageW(const Message& message);
  // Queues a message for the loop; from any thread.
  bool PostMessageW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam);
  // Work on other threads that will post to the loop: while some is under way, the loop never
  // ends for lack of input. From any thread; every Begin is matched by one End.
  void BeginBackgroundWork();
  void EndBackgroundWork();
  bool BackgroundWorkUnderWay() const { return background_work_.load() > 0; }

  // Default handling and shutdown.
  LRESULT DefWindowProcW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam);
  bool DestroyWindow(Window* window);
  void PostQuitMessage(int exit_code);
  LRESULT SendMessageW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam);

  // Painting.
  DeviceContext* BeginPaint(Window* window, PaintInfo& paint);
  bool GetClientRect(Window* window, Rect& rect);
  int DrawTextW(DeviceContext* dc, std::string_view text, int count, Rect& rect, unsigned format);
  bool EndPaint(Window* window, const PaintInfo& paint);
  bool BitBlt(DeviceContext* dest, int x, int y, int width, int height, DeviceContext* source,
              int source_x, int source_y, std::uint32_t operation);

  // Preparing the screen and the image surface for a render.
  DeviceContext* GetDC(Window* window);
  int ReleaseDC(Window* window, DeviceContext* dc);
  bool Rectangle(DeviceContext* dc, int left, int top, int right, int bottom);
  DeviceContext* CreateCompatibleDC(DeviceContext* dc);
  Bitmap* CreateCompatibleBitmap(DeviceContext* dc, int width, int height);
  Bitmap* SelectObject(DeviceContext* dc, Bitmap* bitmap);
  bool PatBlt(DeviceContext* dc, int x, int y, int width, int height, std::uint32_t operation);

  // Boxes; returns IDOK once the user has closed the box, or 0 when no box can be shown.
  int MessageBoxW(Window* window, std::string_view text, std::string_view caption, unsigned style);

  // Returns the colour set, or -1 when the point lies outside the context's pixels.
  long SetPixel(DeviceContext* dc, int x, int y, COLORREF color);
  // Lines of text ("\n" between them) shown over the bottom of the window's picture at the
  // display's own scale, until set to empty. From the loop's thread.
  bool SetOverlayText(Window* window, std::string_view text);

  // Interval below which pixels drawn outside painting are not brought to the screen again.
  static constexpr std::chrono::milliseconds kPresentInterval{30};
  // The longest the loop waits for input before it looks for raise requests again.
  static constexpr std::chrono::milliseconds kIdleWait{100};

 protected:
  // ---- What a backend supplies ----
  // Makes the backend's window for a new window; false when it cannot.
  virtual bool CreateNativeWindow(Window& window) = 0;
  virtual void DestroyNativeWindow(Window& window) = 0;
  // The size of the native window's drawing area, in display pixels.
  virtual Size NativeSize(Window& window) = 0;
  // The part of the display a window may take.
  virtual Size UsableDisplaySize() = 0;
  virtual void ResizeNativeWindow(Window& window, Size size) = 0;
  virtual void SetNativeTitle(Window& window) = 0;
  // Brings frame rows [first_row, last_row) of the window's frame to the display. Called with the
  // drawing lock held.
  virtual void Present(Window& window, int first_row, int last_row) = 0;
  // Appends input messages to the queue. Waits up to wait for some input to arrive (or for
  // Wake). Returns false when no input will ever come again.
  virtual bool CollectInput(std::deque<Message>& queue, std::chrono::milliseconds wait) = 0;
  // Ends a wait of CollectInput early; from any thread.
  virtual void Wake() = 0;
  virtual bool ShowNativeMessageBox(Window* owner, std::string_view text,
                                    std::string_view caption) = 0;  // false: no box shown
  virtual void RaiseNativeWindow(Window& window) = 0;

  // Marks a window as covered and uncovered: it is painted again.
  void Expose(Window& window);
  // The native window changed size or lost what it showed: the next presentation draws the
  // whole frame again. Call on the loop's thread.
  void Refresh(Window& window);
  // Guards every window's pixels.
  std::mutex& drawing_lock() { return drawing_lock_; }
  // For a backend: the windows of this system, destroyed ones included.
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }

 private:
  friend class DeviceContext;
  void PresentNow(Window& window);                              // with the lock held
  void MarkDrawn(Window& window, int first_row, int last_row);  // with the lock held
  // How long the loop may wait before some window's drawn pixels are due on the display.
  std::chrono::milliseconds PresentDueWithin();
  void PresentDueWindows();
  void PollInstanceRequests();
  void DrawGlyph(Bitmap& target, char character, int left, int top, COLORREF color, int scale = 1);
  void DrawOverlay(Window& window);  // with the lock held

  std::string scope_;
  std::vector<WindowClass> classes_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<DeviceContext>> contexts_;
  std::vector<std::unique_ptr<Bitmap>> bitmaps_;
  std::mutex posted_lock_;
  std::deque<Message> posted_;  // guarded by posted_lock_
  std::deque<Message> input_;
  std::atomic<int> background_work_{0};
  bool quit_ = false;
  int quit_code_ = 0;
  std::mutex drawing_lock_;
};

// Reads the scope for FindWindowW from the environment: the display the windows appear on.
std::string DisplayScope();

}  // namespace veltra
