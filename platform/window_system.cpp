#include "platform/window_system.h"

#include <algorithm>
#include <cstdlib>

#include "platform/font.h"

namespace veltra {
namespace {

// The part of a width x height block at (x, y) that lies inside a bitmap; empty when none does.
struct Span {
  int left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Span ClipToBitmap(const Bitmap& bitmap, int x, int y, int width, int height) {
  const long right = static_cast<long>(x) + std::max(width, 0);
  const long bottom = static_cast<long>(y) + std::max(height, 0);
  return {std::max(x, 0), std::max(y, 0), static_cast<int>(std::min<long>(right, bitmap.width)),
          static_cast<int>(std::min<long>(bottom, bitmap.height))};
}

void FillSpan(Bitmap& bitmap, const Span& span, COLORREF color) {
  for (int y = span.top; y < span.bottom; ++y) {
    std::fill_n(&bitmap.at(span.left, y), span.right - span.left, color);
  }
}

constexpr int kMaxBitmapSide = 4096;

}  // namespace

void DeviceContext::SetPixel(int x, int y, std::uint32_t rgb) {
  system_.SetPixel(this, x, y, rgb);
}

WindowSystem::WindowSystem(std::string scope) : scope_(std::move(scope)) {}

WindowSystem::~WindowSystem() = default;

// ---- Single instance ----------------------------------------------------------------------

Window* WindowSystem::FindWindowW(std::string_view class_name, std::string_view title) {
  for (const auto& window : windows_) {
    if (!window->destroyed && !window->remote && window->class_name == class_name &&
        window->title == title) {
      return window.get();
    }
  }
  FileDescriptor connection =
      ConnectToInstance(InstanceSocketName(scope_, std::string(class_name), std::string(title)));
  if (!connection.valid()) return nullptr;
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
    return SendRaiseRequest(std::move(window->remote_connection));
  }
  ++window->raise_count;
  RaiseNativeWindow(*window);
  return true;
}

void WindowSystem::PollInstanceRequests() {
  for (const auto& window : windows_) {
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
  return Brush{kWhite};
}

bool WindowSystem::RegisterClassW(const WindowClass& window_class) {
  for (const WindowClass& known : classes_) {
    if (known.class_name == window_class.class_name) return false;
  }
  classes_.push_back(window_class);
  return true;
}

Window* WindowSystem::CreateWindowExW(unsigned, std::string_view class_name, std::string_view title,
                                      unsigned style, int, int, int, int, Window*, void*,
                                      WindowSystem*, void*) {
  const auto found = std::find_if(classes_.begin(), classes_.end(), [&](const WindowClass& known) {
    return known.class_name == class_name;
  });
  if (found == classes_.end()) return nullptr;
  auto window = std::make_unique<Window>();
  window->class_name = class_name;
  window->title = title;
  window->style = style;
  window->procedure = found->procedure;
  window->background = found->background;
  if (!CreateNativeWindow(*window)) return nullptr;
  window->instance_listener =
      ListenAsInstance(InstanceSocketName(scope_, window->class_name, window->title));
  windows_.push_back(std::move(window));
  Window* created = windows_.back().get();
  if (SendMessageW(created, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(created);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(created, SW_SHOW);
  return created;
}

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
  if (window->visible && window->needs_paint) SendMessageW(window, WM_PAINT, 0, 0);
  return true;
}

void WindowSystem::Expose(Window& window) {
  window.needs_paint = true;
  window.needs_erase = true;
}

// ---- Message loop -------------------------------------------------------------------------

AcceleratorTable* WindowSystem::LoadAcceleratorsW(WindowSystem*, int) {
  return nullptr;
}

int WindowSystem::GetMessageW(Message& message, Window*, unsigned, unsigned) {
  for (;;) {
    if (!posted_.empty()) {
      message = posted_.front();
      posted_.pop_front();
      return 1;
    }
    if (quit_) {
      quit_ = false;
      message = Message{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0};
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(drawing_lock_);
      for (const auto& window : windows_) {
        if (window->dirty && !window->destroyed) PresentNow(*window);
      }
    }
    PollInstanceRequests();
    const bool more_input = CollectInput(posted_, false);
    if (!posted_.empty()) continue;
    for (const auto& window : windows_) {
      if (!window->destroyed && window->visible && window->needs_paint) {
        message = Message{window.get(), WM_PAINT, 0, 0};
        return 1;
      }
    }
    if (!more_input) {
      // Nothing will ever happen again: end the loop rather than wait for ever.
      message = Message{nullptr, WM_QUIT, static_cast<WPARAM>(-1), 0};
      return 0;
    }
    CollectInput(posted_, true);
  }
}

int WindowSystem::TranslateAcceleratorW(Window*, AcceleratorTable*, const Message&) {
  return 0;
}

bool WindowSystem::TranslateMessage(const Message&) {
  return false;
}

LRESULT WindowSystem::DispatchMessageW(const Message& message) {
  if (message.window == nullptr) return 0;
  return SendMessageW(message.window, message.message, message.wparam, message.lparam);
}

// ---- Default handling and shutdown ------------------------------------------------------------

LRESULT WindowSystem::DefWindowProcW(Window* window, unsigned message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PaintInfo paint;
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
  window->destroyed = true;
  window->instance_listener.Reset();
  if (window->procedure) window->procedure(window, WM_DESTROY, 0, 0);
  DestroyNativeWindow(*window);
  std::erase_if(posted_, [&](const Message& message) { return message.window == window; });
  return true;
}

void WindowSystem::PostQuitMessage(int exit_code) {
  quit_ = true;
  quit_code_ = exit_code;
}

LRESULT WindowSystem::SendMessageW(Window* window, unsigned message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr || window->remote || !window->procedure) return 0;
  if (window->destroyed && message != WM_DESTROY) return 0;
  // A copy, so that the procedure may outlive a change to the window's record.
  const WindowProcedure procedure = window->procedure;
  return procedure(window, message, wparam, lparam);
}

// ---- Painting -----------------------------------------------------------------------------

DeviceContext* WindowSystem::BeginPaint(Window* window, PaintInfo& paint) {
  if (window == nullptr || window->destroyed || window->remote) return nullptr;
  window->needs_paint = false;
  if (window->needs_erase) {
    std::lock_guard<std::mutex> lock(drawing_lock_);
    std::fill(window->screen.pixels.begin(), window->screen.pixels.end(), window->background.color);
    window->dirty = true;
    window->needs_erase = false;
  }
  paint.dc = GetDC(window);
  paint.paint = Rect{0, 0, kScreenWidth, kScreenHeight};
  return paint.dc;
}

bool WindowSystem::GetClientRect(Window* window, Rect& rect) {
  if (window == nullptr || window->destroyed) return false;
  rect = Rect{0, 0, window->screen.width, window->screen.height};
  return true;
}

void WindowSystem::DrawGlyph(Bitmap& target, char character, int left, int top, COLORREF color) {
  const std::uint8_t* rows = GlyphRows(character);
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int column = 0; column < kGlyphWidth; ++column) {
      if ((rows[row] >> (kGlyphWidth - 1 - column) & 1) &&
          target.Contains(left + column, top + row)) {
        target.at(left + column, top + row) = color;
      }
    }
  }
}

int WindowSystem::DrawTextW(DeviceContext* dc, std::string_view text, int count, Rect& rect,
                            unsigned format) {
  if (dc == nullptr || dc->target() == nullptr) return 0;
  if (count >= 0 && static_cast<std::size_t>(count) < text.size()) text = text.substr(0, count);
  // One line always: the application draws nothing longer.
  const int width = static_cast<int>(text.size()) * kCellWidth;
  int left = rect.left;
  int top = rect.top;
  if (format & DT_CENTER) left = rect.left + (rect.right - rect.left - width) / 2;
  if ((format & DT_VCENTER) && (format & DT_SINGLELINE)) {
    top = rect.top + (rect.bottom - rect.top - kCellHeight) / 2;
  }
  std::lock_guard<std::mutex> lock(drawing_lock_);
  Bitmap& target = *dc->target();
  FillSpan(target, ClipToBitmap(target, left, top, width, kCellHeight), dc->text_background);
  for (std::size_t i = 0; i < text.size(); ++i) {
    DrawGlyph(target, text[i], left + static_cast<int>(i) * kCellWidth, top, dc->text_color);
  }
  if (dc->window() != nullptr) dc->window()->dirty = true;
  return kCellHeight;
}

bool WindowSystem::EndPaint(Window* window, const PaintInfo& paint) {
  if (window == nullptr) return false;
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
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int fx = source_x + column, fy = source_y + row, tx = x + column, ty = y + row;
      if (from.Contains(fx, fy) && to.Contains(tx, ty)) to.at(tx, ty) = from.at(fx, fy);
    }
  }
  if (dest->window() != nullptr) dest->window()->dirty = true;
  return true;
}

// ---- Contexts and bitmaps ---------------------------------------------------------------------

DeviceContext* WindowSystem::GetDC(Window* window) {
  if (window == nullptr || window->destroyed || window->remote) return nullptr;
  contexts_.push_back(std::make_unique<DeviceContext>(*this, window, &window->screen));
  return contexts_.back().get();
}

int WindowSystem::ReleaseDC(Window* window, DeviceContext* dc) {
  const auto found = std::find_if(contexts_.begin(), contexts_.end(),
                                  [&](const auto& known) { return known.get() == dc; });
  if (found == contexts_.end() || dc->window() != window) return 0;
  {
    std::lock_guard<std::mutex> lock(drawing_lock_);
    if (window != nullptr && window->dirty && !window->destroyed) PresentNow(*window);
  }
  contexts_.erase(found);
  return 1;
}

bool WindowSystem::Rectangle(DeviceContext* dc, int left, int top, int right, int bottom) {
  if (dc == nullptr || dc->target() == nullptr || right <= left || bottom <= top) return false;
  std::lock_guard<std::mutex> lock(drawing_lock_);
  Bitmap& target = *dc->target();
  // The outline takes the outermost pixels; right and bottom are exclusive.
  FillSpan(target, ClipToBitmap(target, left, top, right - left, bottom - top), dc->pen);
  FillSpan(target, ClipToBitmap(target, left + 1, top + 1, right - left - 2, bottom - top - 2),
           dc->brush.color);
  if (dc->window() != nullptr) dc->window()->dirty = true;
  return true;
}

DeviceContext* WindowSystem::CreateCompatibleDC(DeviceContext*) {
  // A new memory context holds a one-pixel bitmap until another is selected.
  bitmaps_.push_back(std::make_unique<Bitmap>(1, 1, kBlack));
  contexts_.push_back(std::make_unique<DeviceContext>(*this, nullptr, bitmaps_.back().get()));
  return contexts_.back().get();
}

Bitmap* WindowSystem::CreateCompatibleBitmap(DeviceContext* dc, int width, int height) {
  if (dc == nullptr || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
      height > kMaxBitmapSide)
    return nullptr;
  bitmaps_.push_back(std::make_unique<Bitmap>(width, height, kBlack));
  return bitmaps_.back().get();
}

Bitmap* WindowSystem::SelectObject(DeviceContext* dc, Bitmap* bitmap) {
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
    return false;
  }
  std::lock_guard<std::mutex> lock(drawing_lock_);
  FillSpan(*dc->target(), ClipToBitmap(*dc->target(), x, y, width, height), color);
  if (dc->window() != nullptr) dc->window()->dirty = true;
  return true;
}

// ---- Boxes and pixels -------------------------------------------------------------------------

int WindowSystem::MessageBoxW(Window* window, std::string_view text, std::string_view caption,
                              unsigned) {
  {
    std::lock_guard<std::mutex> lock(drawing_lock_);
    if (window != nullptr && window->dirty && !window->destroyed) PresentNow(*window);
  }
  return ShowNativeMessageBox(window, text, caption) ? IDOK : 0;
}

long WindowSystem::SetPixel(DeviceContext* dc, int x, int y, COLORREF color) {
  if (dc == nullptr || dc->target() == nullptr || !dc->target()->Contains(x, y)) return -1;
  std::lock_guard<std::mutex> lock(drawing_lock_);
  dc->target()->at(x, y) = color & 0xFFFFFF;
  if (Window* window = dc->window()) {
    // No message is handled while a render draws, so the pixels must reach the screen from here.
    window->dirty = true;
    if (std::chrono::steady_clock::now() - window->last_present >= kPresentInterval) {
      PresentNow(*window);
    }
  }
  return static_cast<long>(color & 0xFFFFFF);
}

void WindowSystem::PresentNow(Window& window) {
  if (window.visible && !window.destroyed) Present(window);
  window.dirty = false;
  window.last_present = std::chrono::steady_clock::now();
}

std::string DisplayScope() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return std::string("x11:") + display;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return std::string("wayland:") + wayland;
  return "none";
}

}  // namespace veltra
