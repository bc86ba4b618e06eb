#include "platform/window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless_window_system.h"
#include "platform/instance_socket.h"
#include "support/test_support.h"

namespace veltra {
namespace {

constexpr char kClass[] = "test class";

// A headless system with one registered class whose procedure records the messages it gets
// and leaves everything else to DefWindowProcW.
struct Desk {
  Desk() : system(scope.path()) {
    WindowClass window_class;
    window_class.class_name = kClass;
    window_class.background = system.GetStockObject(WHITE_BRUSH);
    window_class.procedure = [this](Window* window, unsigned message, WPARAM first,
                                    LPARAM second) -> LRESULT {
      received.push_back(message);
      if (message == WM_DESTROY) system.PostQuitMessage(7);
      return system.DefWindowProcW(window, message, first, second);
    };
    system.RegisterClassW(window_class);
  }
  Window* Open(const char* title = "title") {
    return system.CreateWindowExW(0, kClass, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, &system, nullptr);
  }

  testing::TempDir scope;  // a scope of its own, so that no other window is ever found
  HeadlessWindowSystem system;
  std::vector<unsigned> received;
};

int CountColor(const Bitmap& bitmap, COLORREF color) {
  int count = 0;
  for (COLORREF pixel : bitmap.pixels) count += pixel == color;
  return count;
}

TEST(WindowSystem, WindowIsTheHandheldScreenAndGetsCreateThenPaint) {
  Desk desk;
  Window* window = desk.Open();
  ASSERT_NE(window, nullptr);
  Rect client;
  ASSERT_TRUE(desk.system.GetClientRect(window, client));
  EXPECT_EQ(client.right - client.left, 240);
  EXPECT_EQ(client.bottom - client.top, 320);
  EXPECT_EQ(desk.received, std::vector<unsigned>{WM_CREATE});
  EXPECT_TRUE(desk.system.UpdateWindow(window));
  EXPECT_EQ(desk.received, (std::vector<unsigned>{WM_CREATE, WM_PAINT}));
  EXPECT_FALSE(window->needs_paint);
  EXPECT_EQ(desk.system.CreateWindowExW(0, "no such class", "t", WS_VISIBLE, 0, 0, 0, 0, nullptr,
                                        nullptr, &desk.system, nullptr),
            nullptr);
}

TEST(WindowSystem, MessagesComePostedThenQuitThenPaintThenScript) {
  Desk desk;
  Window* window = desk.Open();
  desk.system.KeyUp('Q');
  desk.system.SendMessageW(window, WM_COMMAND, 5, 0);  // sent: handled at once, never queued
  Message message;
  // The window is new, so it needs painting before the script's key comes.
  ASSERT_EQ(desk.system.GetMessageW(message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.message, WM_PAINT);
  desk.system.DispatchMessageW(message);
  ASSERT_EQ(desk.system.GetMessageW(message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.message, WM_KEYUP);
  EXPECT_EQ(message.wparam, WPARAM{'Q'});
  EXPECT_EQ(message.window, window);
  // WM_CLOSE goes to DestroyWindow by default; WM_DESTROY posts the quit message with its code.
  desk.system.SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(window->destroyed);
  EXPECT_EQ(desk.system.GetMessageW(message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wparam, WPARAM{7});
  EXPECT_FALSE(desk.system.script_ran_dry());
  EXPECT_EQ(desk.received,
            (std::vector<unsigned>{WM_CREATE, WM_COMMAND, WM_PAINT, WM_CLOSE, WM_DESTROY}));
}

TEST(WindowSystem, LoopEndsWhenTheScriptRunsDry) {
  Desk desk;
  desk.Open();
  Message message;
  while (desk.system.GetMessageW(message, nullptr, 0, 0) == 1)
    desk.system.DispatchMessageW(message);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(static_cast<LPARAM>(message.wparam), -1);
  EXPECT_TRUE(desk.system.script_ran_dry());
}

TEST(WindowSystem, PaintingErasesToTheClassBackgroundOnlyWhenExposed) {
  Desk desk;
  Window* window = desk.Open();
  desk.system.UpdateWindow(window);
  DeviceContext* dc = desk.system.GetDC(window);
  desk.system.SetPixel(dc, 3, 4, 0x123456);
  desk.system.ReleaseDC(window, dc);
  // Painting without exposure keeps the pixels; covering the window spoils them and asks for a
  // paint that starts from the white background.
  PaintInfo paint;
  desk.system.BeginPaint(window, paint);
  desk.system.EndPaint(window, paint);
  EXPECT_EQ(window->screen.at(3, 4), 0x123456u);
  desk.system.CoverAndUncover();
  Message message;
  ASSERT_EQ(desk.system.GetMessageW(message, nullptr, 0, 0), 1);
  ASSERT_EQ(message.message, WM_PAINT);
  EXPECT_EQ(window->screen.at(3, 4), HeadlessWindowSystem::kCoveredColor);
  desk.system.DispatchMessageW(message);
  EXPECT_EQ(CountColor(window->screen, kWhite), 240 * 320);
  EXPECT_EQ(CountColor(desk.system.displayed(), kWhite), 240 * 320);
}

TEST(WindowSystem, RectangleFramesWithThePenAndFillsWithTheBrush) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  desk.system.PatBlt(dc, 0, 0, 240, 320, BLACKNESS);
  ASSERT_TRUE(desk.system.Rectangle(dc, 0, 0, 240, 320));
  const Bitmap& screen = window->screen;
  // Right and bottom are exclusive: the frame takes columns 0 and 239, rows 0 and 319.
  for (int x : {0, 239}) EXPECT_EQ(screen.at(x, 100), kBlack) << x;
  for (int y : {0, 319}) EXPECT_EQ(screen.at(100, y), kBlack) << y;
  EXPECT_EQ(screen.at(1, 1), kWhite);
  EXPECT_EQ(screen.at(238, 318), kWhite);
  EXPECT_EQ(CountColor(screen, kWhite), 238 * 318);
  desk.system.ReleaseDC(window, dc);
}

TEST(WindowSystem, MemoryContextDrawsIntoTheSelectedBitmapAndBlitsWithClipping) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* screen = desk.system.GetDC(window);
  DeviceContext* memory = desk.system.CreateCompatibleDC(screen);
  Bitmap* bitmap = desk.system.CreateCompatibleBitmap(screen, 240, 320);
  ASSERT_NE(bitmap, nullptr);
  Bitmap* first = desk.system.SelectObject(memory, bitmap);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 1);  // a new memory context holds a one-pixel bitmap
  EXPECT_EQ(desk.system.SelectObject(memory, first), bitmap);
  desk.system.SelectObject(memory, bitmap);
  ASSERT_TRUE(desk.system.PatBlt(memory, 0, 0, 240, 320, WHITENESS));
  EXPECT_EQ(CountColor(*bitmap, kWhite), 240 * 320);

  struct {
    int x, y;
    long result;
  } const pixels[] = {
      {0, 0, 0x0000FF}, {239, 319, 0x0000FF}, {240, 0, -1}, {0, 320, -1}, {-1, 5, -1}};
  for (const auto& pixel : pixels) {
    EXPECT_EQ(desk.system.SetPixel(memory, pixel.x, pixel.y, 0x0000FF), pixel.result)
        << pixel.x << "," << pixel.y;
  }
  EXPECT_EQ(bitmap->at(239, 319), 0x0000FFu);
  EXPECT_EQ(window->screen.at(0, 0), kWhite) << "a memory context leaves the screen alone";

  // A blit larger than the screen copies what both share and nothing else.
  ASSERT_TRUE(desk.system.BitBlt(screen, 0, 0, 1000, 1000, memory, 0, 0, SRCCOPY));
  EXPECT_EQ(window->screen.pixels, bitmap->pixels);
  ASSERT_TRUE(desk.system.BitBlt(screen, 10, 20, 5, 5, memory, 239, 319, SRCCOPY));
  EXPECT_EQ(window->screen.at(10, 20), 0x0000FFu);
  EXPECT_EQ(window->screen.at(11, 20), kWhite);
  desk.system.ReleaseDC(window, screen);
}

TEST(WindowSystem, CentredSingleLineTextSitsInTheMiddle) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  Rect client;
  desk.system.GetClientRect(window, client);
  desk.system.DrawTextW(dc, "Press a key to start!", -1, client,
                        DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  int left = 240, right = -1, top = 320, bottom = -1;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (window->screen.at(x, y) != kBlack) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "no text drawn";
  EXPECT_LE(std::abs((left + right + 1) - 240), 6) << left << ".." << right;
  EXPECT_LE(std::abs((top + bottom + 1) - 320), 4) << top << ".." << bottom;
  EXPECT_EQ(bottom - top + 1, 7);  // one line of the 7-pixel font
  desk.system.ReleaseDC(window, dc);
}

TEST(WindowSystem, PixelsOnTheWindowReachTheDisplayWithoutAnyMessage) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  const int before = desk.system.present_count();
  const auto start = std::chrono::steady_clock::now();
  desk.system.SetPixel(dc, 0, 0, 0x010203);
  EXPECT_EQ(desk.system.displayed().at(0, 0), 0x010203u) << "the first pixel shows at once";
  int drawn = 0;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x, ++drawn) desk.system.SetPixel(dc, x, y, 0x0A0B0C);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Never more often than once per interval (plus the first).
  const long intervals = static_cast<long>(elapsed / WindowSystem::kPresentInterval);
  EXPECT_LE(desk.system.present_count() - before, intervals + 1) << drawn << " pixels";
  desk.system.ReleaseDC(window, dc);
  EXPECT_EQ(desk.system.displayed().pixels, window->screen.pixels)
      << "releasing the context shows the rest";
}

TEST(WindowSystem, DrawingFromManyThreadsKeepsEveryPixel) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  std::vector<std::thread> threads;
  for (int band = 0; band < 4; ++band) {
    threads.emplace_back([&, band] {
      for (int y = band * 80; y < (band + 1) * 80; ++y) {
        for (int x = 0; x < 240; ++x) dc->SetPixel(x, y, static_cast<COLORREF>(y));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  desk.system.ReleaseDC(window, dc);
  for (int y = 0; y < 320; ++y)
    ASSERT_EQ(desk.system.displayed().at(239, y), static_cast<COLORREF>(y));
}

TEST(WindowSystem, FindWindowFindsOwnWindowsByClassAndTitle) {
  Desk desk;
  Window* window = desk.Open("one");
  EXPECT_EQ(desk.system.FindWindowW(kClass, "one"), window);
  EXPECT_EQ(desk.system.FindWindowW(kClass, "two"), nullptr);
  EXPECT_EQ(desk.system.FindWindowW("other", "one"), nullptr);
  EXPECT_TRUE(desk.system.SetForegroundWindow(window));
  EXPECT_EQ(window->raise_count, 1);
  desk.system.DestroyWindow(window);
  EXPECT_EQ(desk.system.FindWindowW(kClass, "one"), nullptr);
}

TEST(WindowSystem, FindWindowFindsAnotherSystemsWindowAndRaisesIt) {
  testing::TempDir scope;
  HeadlessWindowSystem first(scope.path());
  HeadlessWindowSystem second(scope.path());
  HeadlessWindowSystem elsewhere(scope.path() + "/other");
  WindowClass window_class;
  window_class.class_name = kClass;
  window_class.procedure = [&](Window* w, unsigned m, WPARAM a, LPARAM b) {
    return first.DefWindowProcW(w, m, a, b);
  };
  first.RegisterClassW(window_class);
  Window* window = first.CreateWindowExW(0, kClass, "shown", WS_VISIBLE, 0, 0, 0, 0, nullptr,
                                         nullptr, &first, nullptr);
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(elsewhere.FindWindowW(kClass, "shown"), nullptr) << "another scope is another display";
  EXPECT_EQ(second.FindWindowW(kClass, "hidden"), nullptr);
  Window* found = second.FindWindowW(kClass, "shown");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(second.SetForegroundWindow(found));
  EXPECT_FALSE(second.SetForegroundWindow(found)) << "a found window is raised once";

  // The request is taken when the first system next looks for messages.
  first.KeyUp();
  Message message;
  while (first.GetMessageW(message, nullptr, 0, 0) == 1 && message.message != WM_KEYUP) {
    first.DispatchMessageW(message);
  }
  EXPECT_EQ(window->raise_count, 1);
}

}  // namespace
}  // namespace veltra
