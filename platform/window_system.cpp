/*
 * Runs windows, a message loop and drawing in the Win32 manner, and leaves the native work to
 * virtual calls such as CreateNativeWindow, CollectInput and Present. Drawing calls write into a
 * window's screen bitmap and mark the rows they touched; PresentNow later fits those rows into the
 * frame bitmap, lays the overlay on top and hands the result to Present. GetMessageW sets the
 * pace: posted messages first, then a quit, then due presentations, input and paint requests, and
 * last a wait. Screen pixels and the dirty state are guarded by drawing_lock_, posted messages by
 * posted_lock_. A class has to be registered before a window of it is created, and a destroyed
 * window keeps its record in windows_ with a flag set.
 */
#include "platform/window_system.h"

#include <algorithm>
#include <cstdlib>

#include "platform/font.h"

namespace veltra {
namespace {

// The part of a width x height block at (x, y) that lies inside a bitmap; empty when none does.
struct Span {
  // right and bottom are exclusive. A block wholly outside the bitmap gives crossed edges: x -5
  // and width 3 make left 0 and right -2.
  int left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Span ClipToBitmap(const Bitmap& bitmap, int x, int y, int width, int height) {
  // Added as long, so that a block near the end of the int range does not overflow where long is
  // wider. A negative width counts as zero. A block 20 wide at x -5 in a bitmap 10 wide gives left
  // 0 and right 10.
  const long right = static_cast<long>(x) + std::max(width, 0);
  const long bottom = static_cast<long>(y) + std::max(height, 0);
  return {std::max(x, 0), std::max(y, 0), static_cast<int>(std::min<long>(right, bitmap.width)),
          static_cast<int>(std::min<long>(bottom, bitmap.height))};
}

void FillSpan(Bitmap& bitmap, const Span& span, COLORREF color) {
  // Expects a span already cut to the bitmap by ClipToBitmap and adds no bounds check of its own.
  for (int y = span.top; y < span.bottom; ++y) {
    std::fill_n(&bitmap.at(span.left, y), span.right - span.left, color);
  }
}

// Drawing coordinates to a bitmap's own: a block's first pixel, or false for the others.
bool ToBitmapPoint(const Bitmap& bitmap, int& x, int& y) {
  // A bitmap with a step above 1 keeps one pixel of each step x step block. With step 4, (8, 12)
  // becomes (2, 3), while (9, 12) is refused because its pixel is not kept.
  if (bitmap.step > 1) {
    if (x < 0 || y < 0 || x % bitmap.step != 0 || y % bitmap.step != 0) return false;
    x /= bitmap.step;
    y /= bitmap.step;
  }
  // x and y have been converted by now even when the answer is false, so callers that still need
  // the drawing coordinates pass copies.
  return bitmap.Contains(x, y);
}

// A block in drawing coordinates to the bitmap pixels it covers.
void ToBitmapBlock(const Bitmap& bitmap, int& x, int& y, int& width, int& height) {
  if (bitmap.step <= 1) return;
  // The start rounds down and the end rounds up, so a partly covered bitmap pixel counts as
  // covered. With step 4, x 5 and width 6 end at 11 and become x 1 and width 2. A negative start
  // becomes -1, just outside, and the width still reaches to the true right edge.
  const auto down = [&](long v) { return static_cast<int>(v >= 0 ? v / bitmap.step : -1); };
  const auto up = [&](long v) { return static_cast<int>((v + bitmap.step - 1) / bitmap.step); };
  // Taken before x and y are overwritten below.
  const long right = static_cast<long>(x) + width, bottom = static_cast<long>(y) + height;
  x = down(x);
  y = down(y);
  width = up(right) - x;
  height = up(bottom) - y;
}

}  // namespace

void DeviceContext::SetPixel(int x, int y, std::uint32_t rgb) {
  // Goes through the system, which takes the lock and marks the row.
  system_.SetPixel(this, x, y, rgb);
}

void DeviceContext::SetRow(int y, const std::uint32_t* pixels, int width) {
  if (target_ == nullptr) return;
  Bitmap& bitmap = *target_;
  int x0 = 0, row = y;
  // A row between the kept ones is dropped: with step 4, rows 0 and 4 land in bitmap rows 0 and 1,
  // and rows 1 to 3 end here.
  if (!ToBitmapPoint(bitmap, x0, row)) return;
  const std::lock_guard<std::mutex> lock(system_.drawing_lock_);
  COLORREF* out = bitmap.row(row);
  const int step = bitmap.step;
  // Rounded up, because the first pixel of a partial block is kept: a width of 10 with step 4
  // gives 3 pixels, read from 0, 4 and 8. The bitmap's own width caps it.
  const int count = std::min(bitmap.width, (width + step - 1) / step);
  for (int x = 0; x < count; ++x) out[x] = pixels[static_cast<std::size_t>(x) * step] & 0xFFFFFF;
  if (window_ != nullptr) system_.MarkDrawn(*window_, row, row + 1);
}

// The scope becomes part of each instance socket name, so FindWindowW reaches other processes only
// within the same scope.
WindowSystem::WindowSystem(std::string scope) : scope_(std::move(scope)) {}

// The derived part is already gone here, so native windows have to be destroyed in the derived
// class's destructor.
WindowSystem::~WindowSystem() = default;

// ---- Single instance ----------------------------------------------------------------------

Window* WindowSystem::FindWindowW(std::string_view class_name, std::string_view title) {
  // This process's own windows come first. They are matched on instance_title, the title given at
  // creation, so a later SetWindowTextW does not hide them.
  for (const auto& window : windows_) {
    if (!window->destroyed && !window->remote && window->class_name == class_name &&
        window->instance_title == title) {
      return window.get();
    }
  }
  FileDescriptor connection =
      ConnectToInstance(InstanceSocketName(scope_, std::string(class_name), std::string(title)));
  if (!connection.valid()) return nullptr;
  // A connection means that another process listens under this name. The window returned for it is
  // a proxy with no native window or procedure, good only for SetForegroundWindow.
  auto remote = std::make_unique<Window>();
  remote->class_name = class_name;
  remote->title = title;
  remote->remote = true;
  remote->remote_connection = std::move(connection);
  windows_.push_back(std::move(remote));
  return windows_.back().get();
}

bool WindowSystem::SetForegroundWindow(Window* window) {
  if (window == nullptr || window->destroyed) return false;
  if (window->remote) {
    window->destroyed = true;  // the proxy has done its one job
    // The connection is moved out here, so another raise needs a fresh FindWindowW.
    return SendRaiseRequest(std::move(window->remote_connection));
  }
  ++window->raise_count;
  RaiseNativeWindow(*window);
  return true;
}

void WindowSystem::PollInstanceRequests() {
  for (const auto& window : windows_) {
    // Looked at on each turn of the loop that gets past posted messages and quitting. The wait at
    // the end of a turn asks for no more than kIdleWait, which bounds how long an idle loop leaves
    // a request lying.
    if (!window->destroyed && TakeRaiseRequests(window->instance_listener)) {
      SetForegroundWindow(window.get());
    }
  }
}

// ---- Class and window -----------------------------------------------------------------------

Icon* WindowSystem::LoadIconW(WindowSystem*, int) {
  return nullptr;
}

Brush WindowSystem::GetStockObject(int) {
  // The white brush, whatever index is asked for.
  return Brush{kWhite};
}

bool WindowSystem::RegisterClassW(const WindowClass& window_class) {
  for (const WindowClass& known : classes_) {
    // The name is the key: a second registration is refused and the first stays in force.
    if (known.class_name == window_class.class_name) return false;
  }
  classes_.push_back(window_class);
  return true;
}

Window* WindowSystem::CreateWindowExW(unsigned, std::string_view class_name, std::string_view title,
                                      unsigned style, int, int, int, int, Window*, void*,
                                      WindowSystem*, void*) {
  // The position, size and parent arguments are ignored; the native side chooses the size.
  const auto found = std::find_if(classes_.begin(), classes_.end(), [&](const WindowClass& known) {
    return known.class_name == class_name;
  });
  if (found == classes_.end()) return nullptr;
  auto window = std::make_unique<Window>();
  window->class_name = class_name;
  window->title = title;
  window->instance_title = title;
  window->style = style;
  window->procedure = found->procedure;
  window->background = found->background;
  // Made before the window is listed, so on failure the record simply goes away with its pointer.
  if (!CreateNativeWindow(*window)) return nullptr;
  window->instance_listener =
      ListenAsInstance(InstanceSocketName(scope_, window->class_name, window->title));
  // Listed before WM_CREATE, because the procedure may already use the window. windows_ holds
  // pointers, so created stays good even if the procedure creates more windows and the container
  // grows.
  windows_.push_back(std::move(window));
  Window* created = windows_.back().get();
  // A procedure refuses the window by answering -1. It then gets WM_DESTROY as well, through
  // DestroyWindow.
  if (SendMessageW(created, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(created);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(created, SW_SHOW);
  return created;
}

// The show command is ignored, so this call cannot hide a window. The result is whether it was
// visible before.
bool WindowSystem::ShowWindow(Window* window, int) {
  if (window == nullptr || window->destroyed || window->remote) return false;
  const bool was_visible = window->visible;
  if (!was_visible) {
    window->visible = true;
    Expose(*window);
  }
  return was_visible;
}

bool WindowSystem::UpdateWindow(Window* window) {
  if (window == nullptr || window->destroyed || window->remote) return false;
  // Sent straight to the procedure, ahead of whatever is queued; GetMessageW would offer the same
  // paint only after posted messages and input.
  if (window->visible && window->needs_paint) SendMessageW(window, WM_PAINT, 0, 0);
  return true;
}

bool WindowSystem::SetWindowTextW(Window* window, std::string_view title) {
  if (window == nullptr || window->destroyed || window->remote) return false;
  if (window->title == title) return true;
  window->title = title;
  SetNativeTitle(*window);
  return true;
}

void WindowSystem::FlushWindow(Window* window) {
  if (window == nullptr || window->destroyed || window->remote) return;
  const std::lock_guard<std::mutex> lock(drawing_lock_);
  // Shows the pending rows now, without waiting for kPresentInterval to pass.
  if (window->dirty) PresentNow(*window);
}

Bitmap WindowSystem::BitmapFor(int width, int height, COLORREF fill) {
  const int side = std::max(width, height);
  // One step serves both sides, so the proportions hold. If kMaxBitmapSide were 1000, a 2500 x 100
  // picture would get step 3 and a bitmap of 834 x 34.
  const int step = side > kMaxBitmapSide ? (side + kMaxBitmapSide - 1) / kMaxBitmapSide : 1;
  Bitmap bitmap((width + step - 1) / step, (height + step - 1) / step, fill);
  bitmap.step = step;
  return bitmap;
}

bool WindowSystem::SetScreenSize(Window* window, int width, int height) {
  if (window == nullptr || window->destroyed || window->remote || width <= 0 || height <= 0) {
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(drawing_lock_);
    // Assigned in place, so contexts that point at window->screen keep a valid target.
    window->screen = BitmapFor(width, height, window->background.color);
    // The dirty rows noted so far belong to the old height; a stale frame makes PresentNow take
    // all rows instead.
    window->frame_stale = true;
    window->dirty = true;
  }
  // Sized from the picture asked for, not from the bitmap, which may be smaller by its step. The
  // lock is released by now.
  ResizeNativeWindow(*window, WindowSizeFor(Size{width, height}, UsableDisplaySize()));
  Expose(*window);
  return true;
}

void WindowSystem::Expose(Window& window) {
  // Asks the application to draw anew: the next BeginPaint wipes the screen. Refresh, in contrast,
  // shows the kept pixels again without a WM_PAINT.
  window.needs_paint = true;
  window.needs_erase = true;
}

void WindowSystem::Refresh(Window& window) {
  // Takes the lock itself, so it must not be called with drawing_lock_ held: a std::mutex cannot
  // be locked twice by one thread.
  const std::lock_guard<std::mutex> lock(drawing_lock_);
  window.frame_stale = true;
  window.dirty = true;
}

// ---- Message loop -------------------------------------------------------------------------

AcceleratorTable* WindowSystem::LoadAcceleratorsW(WindowSystem*, int) {
  return nullptr;
}

int WindowSystem::GetMessageW(Message& message, Window*, unsigned, unsigned) {
  for (;;) {
    {
      // Held only for the look into the queue, so other threads can post while the rest of the
      // turn runs.
      const std::lock_guard<std::mutex> lock(posted_lock_);
      if (!posted_.empty()) {
        message = posted_.front();
        posted_.pop_front();
        return 1;
      }
    }
    // Reached only once the posted messages have run out. The flag is cleared so that a later loop
    // can start afresh.
    if (quit_) {
      quit_ = false;
      message = Message{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0};
      return 0;
    }
    PresentDueWindows();
    PollInstanceRequests();
    // A wait of zero gathers what has already arrived. A false result means that this source will
    // bring nothing more.
    const bool more_input = CollectInput(input_, std::chrono::milliseconds{0});
    if (!input_.empty()) {
      message = input_.front();
      input_.pop_front();
      return 1;
    }
    for (const auto& window : windows_) {
      if (!window->destroyed && window->visible && window->needs_paint) {
        // Made on the spot, not queued. needs_paint stays set until BeginPaint clears it, so a
        // procedure that handles WM_PAINT without BeginPaint is handed it again and again.
        message = Message{window.get(), WM_PAINT, 0, 0};
        return 1;
      }
    }
    if (!more_input && !BackgroundWorkUnderWay()) {
      // Looked at again under the lock: a worker may have posted its result and ended its work
      // since the check at the top of this turn. Without this, that last message would be lost.
      const std::lock_guard<std::mutex> lock(posted_lock_);
      if (posted_.empty()) {
        // Nothing will ever happen again: end the loop rather than wait for ever.
        message = Message{nullptr, WM_QUIT, static_cast<WPARAM>(-1), 0};
        return 0;
      }
      continue;
    }
    // Sleeps until input, a Wake or the next due presentation. The result can be dropped, because
    // the next turn asks again.
    CollectInput(input_, PresentDueWithin());
  }
}

std::chrono::milliseconds WindowSystem::PresentDueWithin() {
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  milliseconds wait = kIdleWait;
  const std::lock_guard<std::mutex> lock(drawing_lock_);
  for (const auto& window : windows_) {
    // Only a visible window with something to show shortens the wait.
    if (!window->dirty || window->destroyed || !window->visible) continue;
    const auto due = window->last_present + kPresentInterval;
    // Rounded up, so that the loop does not wake just too early: 0.4 ms left becomes 1 ms, where
    // rounding down would give 0 and keep the loop spinning.
    const milliseconds left = std::chrono::ceil<milliseconds>(due - now);
    // An overdue window has a negative rest, which counts as no wait.
    wait = std::min(wait, std::max(left, milliseconds{0}));
  }
  return wait;
}

void WindowSystem::PresentDueWindows() {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(drawing_lock_);
  for (const auto& window : windows_) {
    // At most one presentation per interval comes from here; what is drawn in between gathers in
    // the window's dirty range.
    if (window->dirty && !window->destroyed && now - window->last_present >= kPresentInterval) {
      PresentNow(*window);
    }
  }
}

int WindowSystem::TranslateAcceleratorW(Window*, AcceleratorTable*, const Message&) {
  // Zero says that no accelerator matched, so the usual loop goes on to DispatchMessageW.
  return 0;
}

bool WindowSystem::TranslateMessage(const Message&) {
  return false;
}

LRESULT WindowSystem::DispatchMessageW(const Message& message) {
  // A message for no window, such as WM_QUIT, goes nowhere.
  if (message.window == nullptr) return 0;
  return SendMessageW(message.window, message.message, message.wparam, message.lparam);
}

bool WindowSystem::PostMessageW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam) {
  {
    // The lock ends before Wake, so the loop does not wake only to block on it. The window is not
    // checked here: SendMessageW ignores a null or destroyed one on delivery.
    const std::lock_guard<std::mutex> lock(posted_lock_);
    posted_.push_back(Message{window, message, wparam, lparam});
  }
  Wake();
  return true;
}

void WindowSystem::BeginBackgroundWork() {
  // While the count is above zero, GetMessageW keeps waiting even when no more input can come.
  ++background_work_;
}

void WindowSystem::EndBackgroundWork() {
  // Lowered before the wake-up, so that the loop sees the new count when it looks again.
  --background_work_;
  Wake();
}

// ---- Default handling and shutdown ------------------------------------------------------------

LRESULT WindowSystem::DefWindowProcW(Window* window, unsigned message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PaintInfo paint;
      // The pair clears needs_paint, wipes the screen if asked to and presents it. Without it
      // GetMessageW would offer the same WM_PAINT for ever.
      BeginPaint(window, paint);
      EndPaint(window, paint);
      return 0;
    }
    default:
      return 0;
  }
}

bool WindowSystem::DestroyWindow(Window* window) {
  if (window == nullptr || window->destroyed || window->remote) return false;
  // Set before the procedure runs, so a DestroyWindow called from WM_DESTROY returns false instead
  // of recursing.
  window->destroyed = true;
  window->instance_listener.Reset();
  if (window->procedure) window->procedure(window, WM_DESTROY, 0, 0);
  // After WM_DESTROY, so that the procedure still finds the native window in place.
  DestroyNativeWindow(*window);
  // Messages still waiting for this window are dropped, including those its procedure posted
  // during WM_DESTROY.
  std::erase_if(input_, [&](const Message& message) { return message.window == window; });
  const std::lock_guard<std::mutex> lock(posted_lock_);
  std::erase_if(posted_, [&](const Message& message) { return message.window == window; });
  return true;
}

void WindowSystem::PostQuitMessage(int exit_code) {
  // A flag and not a queued message, so a quit asked for in WM_DESTROY survives the clearing of
  // the queues in DestroyWindow.
  quit_ = true;
  quit_code_ = exit_code;
}

LRESULT WindowSystem::SendMessageW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr || window->remote || !window->procedure) return 0;
  // WM_DESTROY is the one message a destroyed window still takes.
  if (window->destroyed && message != WM_DESTROY) return 0;
  // A copy, so that the procedure may outlive a change to the window's record.
  const WindowProcedure procedure = window->procedure;
  return procedure(window, message, wparam, lparam);
}

// ---- Painting -----------------------------------------------------------------------------

DeviceContext* WindowSystem::BeginPaint(Window* window, PaintInfo& paint) {
  if (window == nullptr || window->destroyed || window->remote) return nullptr;
  // Cleared before any drawing, so an Expose during the painting brings another WM_PAINT.
  window->needs_paint = false;
  if (window->needs_erase) {
    std::lock_guard<std::mutex> lock(drawing_lock_);
    std::fill(window->screen.pixels.begin(), window->screen.pixels.end(), window->background.color);
    MarkDrawn(*window, 0, window->screen.height);
    window->needs_erase = false;
  }
  // The context lives in contexts_ until EndPaint releases it.
  paint.dc = GetDC(window);
  paint.paint = Rect{0, 0, window->screen.width, window->screen.height};
  return paint.dc;
}

bool WindowSystem::GetClientRect(Window* window, Rect& rect) {
  if (window == nullptr || window->destroyed) return false;
  const int step = window->screen.step;
  // Back in drawing coordinates. Since BitmapFor rounds up, this can exceed the size asked for: a
  // width of 10 with step 4 is kept as 3 pixels and reported as 12.
  rect = Rect{0, 0, window->screen.width * step, window->screen.height * step};
  return true;
}

void WindowSystem::DrawGlyph(Bitmap& target, char character, int left, int top, COLORREF color,
                             int scale) {
  const std::uint8_t* rows = GlyphRows(character);
  for (int row = 0; row < kGlyphHeight * scale; ++row) {
    for (int column = 0; column < kGlyphWidth * scale; ++column) {
      // The leftmost column is the highest of a row's kGlyphWidth bits. Dividing by scale repeats
      // each glyph pixel: with scale 2, columns 4 and 5 both read glyph column 2. Clear bits leave
      // the target as it is, so callers fill the background first.
      if ((rows[row / scale] >> (kGlyphWidth - 1 - column / scale) & 1) &&
          target.Contains(left + column, top + row)) {
        target.at(left + column, top + row) = color;
      }
    }
  }
}

int WindowSystem::DrawTextW(DeviceContext* dc, std::string_view text, int count, Rect& rect,
                            unsigned format) {
  if (dc == nullptr || dc->target() == nullptr) return 0;
  // A negative count, or one beyond the end, takes the whole text.
  if (count >= 0 && static_cast<std::size_t>(count) < text.size()) text = text.substr(0, count);
  // One line always: the application draws nothing longer.
  const int width = static_cast<int>(text.size()) * kCellWidth;
  int left = rect.left;
  int top = rect.top;
  Bitmap& target = *dc->target();
  // Text keeps its size in bitmap pixels; only its box is scaled to them.
  int box_width = rect.right - rect.left, box_height = rect.bottom - rect.top;
  ToBitmapBlock(target, left, top, box_width, box_height);
  // Text wider than its box gets a negative offset and hangs over both sides alike: a box of 40
  // and text of 60 shift left by 10. The box places the text but does not cut it; only the
  // bitmap's edges do.
  if (format & DT_CENTER) left += (box_width - width) / 2;
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) top += (box_height - kCellHeight) / 2;
  std::lock_guard<std::mutex> lock(drawing_lock_);
  FillSpan(target, ClipToBitmap(target, left, top, width, kCellHeight), dc->text_background);
  for (std::size_t i = 0; i < text.size(); ++i) {
    DrawGlyph(target, text[i], left + static_cast<int>(i) * kCellWidth, top, dc->text_color);
  }
  if (dc->window() != nullptr) MarkDrawn(*dc->window(), top, top + kCellHeight);
  return kCellHeight;
}

bool WindowSystem::EndPaint(Window* window, const PaintInfo& paint) {
  if (window == nullptr) return false;
  // Releasing the context also presents what was painted.
  ReleaseDC(window, paint.dc);
  return true;
}

bool WindowSystem::BitBlt(DeviceContext* dest, int x, int y, int width, int height,
                          DeviceContext* source, int source_x, int source_y,
                          std::uint32_t operation) {
  if (dest == nullptr || source == nullptr || dest->target() == nullptr ||
      source->target() == nullptr || operation != SRCCOPY) {
    return false;
  }
  std::lock_guard<std::mutex> lock(drawing_lock_);
  Bitmap& to = *dest->target();
  const Bitmap& from = *source->target();
  // Pixels are copied one to one, so both bitmaps must be reduced by the same step.
  if (from.step != to.step) return false;
  ToBitmapBlock(to, source_x, source_y, width, height);
  ToBitmapBlock(to, x, y, width, height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int fx = source_x + column, fy = source_y + row, tx = x + column, ty = y + row;
      // Checked on both sides for each pixel, so a block reaching past either bitmap copies just
      // the part they share.
      if (from.Contains(fx, fy) && to.Contains(tx, ty)) to.at(tx, ty) = from.at(fx, fy);
    }
  }
  if (dest->window() != nullptr) MarkDrawn(*dest->window(), y, y + height);
  return true;
}

// ---- Contexts and bitmaps ---------------------------------------------------------------------

DeviceContext* WindowSystem::GetDC(Window* window) {
  if (window == nullptr || window->destroyed || window->remote) return nullptr;
  contexts_.push_back(std::make_unique<DeviceContext>(*this, window, &window->screen));
  return contexts_.back().get();
}

int WindowSystem::ReleaseDC(Window* window, DeviceContext* dc) {
  // Looked up by address before dc is read, so a null or already released context gives 0. One
  // that belongs to another window is refused too.
  const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                  [&](const auto& known) { return known.get() == dc; });
  if (found == contexts_.end() || dc->window() != window) return 0;
  {
    std::lock_guard<std::mutex> lock(drawing_lock_);
    // Presented at once and not at the next interval, so a finished piece of drawing shows even if
    // the caller does not return to the loop soon.
    if (window != nullptr && window->dirty && !window->destroyed) PresentNow(*window);
  }
  contexts_.erase(found);
  return 1;
}

bool WindowSystem::Rectangle(DeviceContext* dc, int left, int top, int right, int bottom) {
  if (dc == nullptr || dc->target() == nullptr || right <= left || bottom <= top) return false;
  std::lock_guard<std::mutex> lock(drawing_lock_);
  Bitmap& target = *dc->target();
  int width = right - left, height = bottom - top;
  ToBitmapBlock(target, left, top, width, height);
  // The edges again, now in bitmap pixels, as FillSpan and MarkDrawn need them.
  right = left + width;
  bottom = top + height;
  // The outline takes the outermost pixels; right and bottom are exclusive.
  FillSpan(target, ClipToBitmap(target, left, top, right - left, bottom - top), dc->pen);
  // The whole block was filled with the pen, and the brush now covers all but a one-pixel rim: 10
  // x 6 leaves an inside of 8 x 4. At a width or height of 2 or less nothing is left inside, and
  // the block stays in the pen's colour.
  FillSpan(target, ClipToBitmap(target, left + 1, top + 1, right - left - 2, bottom - top - 2),
           dc->brush.color);
  if (dc->window() != nullptr) MarkDrawn(*dc->window(), top, bottom);
  return true;
}

DeviceContext* WindowSystem::CreateCompatibleDC(DeviceContext*) {
  // A new memory context holds a one-pixel bitmap until another is selected.
  bitmaps_.push_back(std::make_unique<Bitmap>(1, 1, kBlack));
  // The null window marks a memory context: SelectObject accepts only these, and drawing into one
  // marks no window dirty.
  contexts_.push_back(std::make_unique<DeviceContext>(*this, nullptr, bitmaps_.back().get()));
  return contexts_.back().get();
}

Bitmap* WindowSystem::CreateCompatibleBitmap(DeviceContext* dc, int width, int height) {
  if (dc == nullptr || width <= 0 || height <= 0) return nullptr;
  // BitmapFor gives it the same step as a screen set to the same size, which BitBlt requires.
  bitmaps_.push_back(std::make_unique<Bitmap>(BitmapFor(width, height, kBlack)));
  return bitmaps_.back().get();
}

Bitmap* WindowSystem::SelectObject(DeviceContext* dc, Bitmap* bitmap) {
  // A window's context stays tied to its screen. For a memory context the previous bitmap is
  // returned, so that the caller can select it again.
  if (dc == nullptr || bitmap == nullptr || dc->window() != nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(drawing_lock_);
  Bitmap* previous = dc->target();
  dc->set_target(bitmap);
  return previous;
}

bool WindowSystem::PatBlt(DeviceContext* dc, int x, int y, int width, int height,
                          std::uint32_t operation) {
  if (dc == nullptr || dc->target() == nullptr) return false;
  COLORREF color = kBlack;
  if (operation == WHITENESS) {
    color = kWhite;
  } else if (operation != BLACKNESS) {
    // Other operations are refused before anything is drawn.
    return false;
  }
  std::lock_guard<std::mutex> lock(drawing_lock_);
  ToBitmapBlock(*dc->target(), x, y, width, height);
  FillSpan(*dc->target(), ClipToBitmap(*dc->target(), x, y, width, height), color);
  if (dc->window() != nullptr) MarkDrawn(*dc->window(), y, y + height);
  return true;
}

// ---- Boxes and pixels -------------------------------------------------------------------------

int WindowSystem::MessageBoxW(Window* window, std::string_view text, std::string_view caption,
                              unsigned) {
  {
    // Pending drawing is shown first, because this loop does not run while the box is open. The
    // lock is released before the box, or other threads could not draw until it is closed.
    std::lock_guard<std::mutex> lock(drawing_lock_);
    if (window != nullptr && window->dirty && !window->destroyed) PresentNow(*window);
  }
  return ShowNativeMessageBox(window, text, caption) ? IDOK : 0;
}

long WindowSystem::SetPixel(DeviceContext* dc, int x, int y, COLORREF color) {
  if (dc == nullptr || dc->target() == nullptr) return -1;
  int bx = x, by = y;
  if (!ToBitmapPoint(*dc->target(), bx, by)) {
    // A point between the kept ones is drawn as far as the caller can tell.
    const Bitmap& target = *dc->target();
    // With step 4 and a bitmap 5 pixels wide, x 9 falls in column 2 and counts as inside: the
    // colour is returned although nothing is stored. Past the edges the answer is -1.
    const bool inside =
        x >= 0 && y >= 0 && x / target.step < target.width && y / target.step < target.height;
    return inside ? static_cast<long>(color & 0xFFFFFF) : -1;
  }
  std::lock_guard<std::mutex> lock(drawing_lock_);
  dc->target()->at(bx, by) = color & 0xFFFFFF;
  if (Window* window = dc->window()) MarkDrawn(*window, by, by + 1);
  return static_cast<long>(color & 0xFFFFFF);
}

bool WindowSystem::SetOverlayText(Window* window, std::string_view text) {
  if (window == nullptr || window->destroyed || window->remote) return false;
  const std::lock_guard<std::mutex> lock(drawing_lock_);
  if (window->overlay == text) return true;
  window->overlay = text;
  // The overlay lives in the frame and not in the screen, so the picture under the old text has to
  // be drawn again.
  window->frame_stale = true;
  window->dirty = true;
  return true;
}

void WindowSystem::MarkDrawn(Window& window, int first_row, int last_row) {
  // Expects the caller to hold drawing_lock_ and takes rows in bitmap pixels, cut to the screen
  // here.
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, window.screen.height);
  if (first_row >= last_row) return;
  if (!window.dirty) {
    window.dirty = true;
    window.dirty_first_row = first_row;
    window.dirty_last_row = last_row;
    // Called only as a window turns dirty, so a long run of pixels does not send a wake-up for
    // each.
    Wake();  // the loop may be waiting for input: the first pixels show at once
  } else {
    // One range covers everything: rows 10 to 12 and then 50 to 51 give 10 to 51. After Refresh
    // the old range may be a leftover, which does no harm because a stale frame is drawn whole.
    window.dirty_first_row = std::min(window.dirty_first_row, first_row);
    window.dirty_last_row = std::max(window.dirty_last_row, last_row);
  }
}

void WindowSystem::PresentNow(Window& window) {
  // Expects drawing_lock_ to be held. The time is noted even when nothing gets shown, so the next
  // try also waits for the interval.
  window.last_present = std::chrono::steady_clock::now();
  if (!window.dirty) return;
  window.dirty = false;
  // A hidden window loses its dirty mark here, but ShowWindow exposes it and so has it drawn
  // again. frame_stale is left as it was.
  if (!window.visible || window.destroyed) return;
  const Size native = NativeSize(window);
  if (native.width <= 0 || native.height <= 0) return;
  if (window.frame.width != native.width || window.frame.height != native.height) {
    // The native window has changed size: the new frame holds no picture yet, so all rows are
    // needed.
    window.frame = Bitmap(native.width, native.height, window.background.color);
    window.frame_stale = true;
  }
  const Size picture{window.screen.width, window.screen.height};
  window.placement = PlacePicture(picture, native);
  int first = window.dirty_first_row, last = window.dirty_last_row;
  // An overlay covers part of the picture and is laid on anew each time, so all rows are drawn
  // beneath it.
  if (window.frame_stale || !window.overlay.empty()) {
    first = 0;
    last = window.screen.height;
  }
  window.frame_stale = false;
  DrawPictureRows(window.screen, window.placement, window.frame, first, last,
                  window.background.color);
  DrawOverlay(window);
  // The frame rows the picture rows cover; the whole frame when the borders were drawn too.
  int frame_first = 0, frame_last = native.height;
  if (first > 0 || last < window.screen.height) {
    const PicturePlacement& at = window.placement;
    // The first row rounds down and the last rounds up. For 300 picture rows shown 600 high from
    // top 20, rows 10 to 12 cover frame rows 40 to 44. The products are long long, since row times
    // height can pass the int range.
    frame_first =
        at.top + static_cast<int>(static_cast<long long>(first) * at.height / window.screen.height);
    frame_last =
        at.top +
        static_cast<int>((static_cast<long long>(last) * at.height + window.screen.height - 1) /
                         window.screen.height);
    // One row of margin on each side, kept inside the frame: 40 to 44 becomes 39 to 45. The lower
    // bound on frame_last keeps the range from running backwards.
    frame_first = std::clamp(frame_first - 1, 0, native.height);
    frame_last = std::clamp(frame_last + 1, frame_first, native.height);
  }
  Present(window, frame_first, frame_last);
}

// The overlay's lines in a box across the bottom of the frame: white text on dark red, in glyphs
// enlarged to stay readable on a large window.
void WindowSystem::DrawOverlay(Window& window) {
  if (window.overlay.empty()) return;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Runs while start is at most the size, so a text ending in a line break gives an empty last
  // line. With no further break, end is the size and the next start lies past it, which ends the
  // loop.
  while (start <= window.overlay.size()) {
    const std::size_t end = std::min(window.overlay.find('\n', start), window.overlay.size());
    lines.push_back(window.overlay.substr(start, end - start));
    start = end + 1;
  }
  Bitmap& frame = window.frame;
  // A frame 240 wide gives 0 and is raised to 1, 960 gives 2, and 3000 gives 6 and is held to 3.
  const int scale = std::clamp(frame.width / 480, 1, 3);
  const int margin = 4 * scale;
  const int line_height = kCellHeight * scale;
  // Never taller than the frame. With too many lines the box starts at the top and the last lines
  // fall off the bottom, where DrawGlyph skips their pixels.
  const int box_height =
      std::min(frame.height, static_cast<int>(lines.size()) * line_height + 2 * margin);
  const int top = frame.height - box_height;
  constexpr COLORREF kOverlayBackground = 0x000080;  // dark red
  FillSpan(frame, ClipToBitmap(frame, 0, top, frame.width, box_height), kOverlayBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int y = top + margin + static_cast<int>(i) * line_height;
    for (std::size_t c = 0; c < lines[i].size(); ++c) {
      const int x = margin + static_cast<int>(c) * kCellWidth * scale;
      // Long lines are cut at the right edge, not wrapped.
      if (x >= frame.width) break;
      DrawGlyph(frame, lines[i][c], x, y, kWhite, scale);
    }
  }
}

std::string DisplayScope() {
  const char* display = std::getenv("DISPLAY");
  // DISPLAY wins when both are set, as in OpenSdlWindowSystem's choice of driver. The prefix keeps
  // the two kinds of name apart: a DISPLAY of :0 gives x11::0. An empty variable counts as unset.
  if (display != nullptr && *display != '\0') return std::string("x11:") + display;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return std::string("wayland:") + wayland;
  return "none";
}

}  // namespace veltra
