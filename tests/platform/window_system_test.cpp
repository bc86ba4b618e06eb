/*
 * Drives a window system that needs no display through creation, the message queue, drawing,
 * scaling and the lookup of windows by class and title. Drawing goes through a context from GetDC
 * into the window's own screen bitmap, and displayed() is the scaled copy a user would see,
 * compared after a paint, a ReleaseDC or a turn of the loop. What a user would do is queued as a
 * script, which GetMessageW plays when nothing else is waiting; once the script is empty the loop
 * ends with WM_QUIT.
 */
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
  // The window procedure captures this, so a Desk has to stay where it was built: a copy or a move
  // would leave the registered class writing to the old object's list.
  Desk() : system(scope.path()) {
    WindowClass window_class;
    window_class.class_name = kClass;
    window_class.background = system.GetStockObject(WHITE_BRUSH);
    window_class.procedure = [this](Window* window, unsigned message, WPARAM first,
                                    LPARAM second) -> LRESULT {
      received.push_back(message);
      // The code 7 travels into the wparam of WM_QUIT, which lets a test tell a quit caused by a
      // destroyed window from the -1 of a script that ran dry.
      if (message == WM_DESTROY) system.PostQuitMessage(7);
      return system.DefWindowProcW(window, message, first, second);
    };
    system.RegisterClassW(window_class);
  }
  Window* Open(const char* title = "title") {
    return system.CreateWindowExW(0, kClass, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, &system, nullptr);
  }

  // Declared ahead of system because members are built in this order and system takes the
  // directory's path in its constructor.
  testing::TempDir scope;  // a scope of its own, so that no other window is ever found
  HeadlessWindowSystem system;
  std::vector<unsigned> received;
};

// Counts stored pixels. Where a bitmap keeps just one pixel in several, the result is the number
// kept and not the number drawn.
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
  // WM_CREATE is delivered inside CreateWindowExW, before it returns. The first paint is still
  // pending here and is sent by UpdateWindow, or by the loop if that is never called.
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
  // GetMessageW returns 0 for WM_QUIT and 1 for other messages, which is why the loops here go on
  // only while the result is 1.
  EXPECT_EQ(desk.system.GetMessageW(message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wparam, WPARAM{7});
  EXPECT_FALSE(desk.system.script_ran_dry());
  // WM_KEYUP is absent because the test fetched it and never dispatched it: the procedure sees
  // what is sent or dispatched, not what merely leaves the queue.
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
  // wparam is unsigned, so the -1 that marks a dry script shows up as its largest value until it
  // is cast to the signed LPARAM.
  EXPECT_EQ(static_cast<LPARAM>(message.wparam), -1);
  EXPECT_TRUE(desk.system.script_ran_dry());
}

TEST(WindowSystem, PaintingErasesToTheClassBackgroundOnlyWhenExposed) {
  Desk desk;
  Window* window = desk.Open();
  // Clears the paint still pending from creation. Left pending, it would make the BeginPaint below
  // erase the pixel that is meant to survive.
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
  // The message has been fetched but not dispatched, so the spoiled pixels are still there. The
  // erase to white happens in BeginPaint, which DefWindowProcW reaches only through the dispatch
  // below.
  EXPECT_EQ(window->screen.at(3, 4), HeadlessWindowSystem::kCoveredColor);
  desk.system.DispatchMessageW(message);
  EXPECT_EQ(CountColor(window->screen, kWhite), 240 * 320);
  EXPECT_EQ(CountColor(desk.system.displayed(), kWhite), 240 * 320);
}

TEST(WindowSystem, RectangleFramesWithThePenAndFillsWithTheBrush) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  // Starting from black means that each white pixel counted below was put there by the brush: 240
  // x 320 less a one-pixel frame leaves 238 x 318.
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
  // SelectObject hands back the bitmap it replaces, so the caller can put it back later. Selecting
  // first again therefore returns bitmap, and a third call is needed before drawing into it.
  Bitmap* first = desk.system.SelectObject(memory, bitmap);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 1);  // a new memory context holds a one-pixel bitmap
  EXPECT_EQ(desk.system.SelectObject(memory, first), bitmap);
  desk.system.SelectObject(memory, bitmap);
  ASSERT_TRUE(desk.system.PatBlt(memory, 0, 0, 240, 320, WHITENESS));
  EXPECT_EQ(CountColor(*bitmap, kWhite), 240 * 320);

  // SetPixel returns the colour it set, or -1 outside the bitmap. Columns end at 239 and rows at
  // 319, so 240 and 320 are the first positions refused; long holds both a colour and the -1.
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
  // The source block starts on the bitmap's last pixel, so one of its 25 pixels exists. That one
  // lands on (10, 20); (11, 20) would need source column 240 and keeps its old colour.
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
  // The length -1 means that the text runs to its terminating null.
  desk.system.DrawTextW(dc, "Press a key to start!", -1, client,
                        DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  // The bounds start inside out, so the first black pixel sets all four, and right stays at -1 if
  // nothing was drawn.
  int left = 240, right = -1, top = 320, bottom = -1;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (window->screen.at(x, y) != kBlack) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "no text drawn";
  // left + right + 1 is twice the middle of the text: columns 60 to 179 give 240, exactly centred.
  // A tolerance of 6 thus lets the middle be 3 pixels off, and the 4 below allows 2 rows.
  EXPECT_LE(std::abs((left + right + 1) - 240), 6) << left << ".." << right;
  EXPECT_LE(std::abs((top + bottom + 1) - 320), 4) << top << ".." << bottom;
  EXPECT_EQ(bottom - top + 1, 7);  // one line of the 7-pixel font
  desk.system.ReleaseDC(window, dc);
}

TEST(WindowSystem, PixelsDrawnByAnotherThreadReachTheDisplayWhileTheLoopWaits) {
  Desk desk;
  Window* window = desk.Open();
  desk.system.UpdateWindow(window);
  DeviceContext* dc = desk.system.GetDC(window);
  const int before = desk.system.present_count();
  const auto start = std::chrono::steady_clock::now();
  // Announced before the thread exists. If the thread announced it itself, the loop could reach
  // the script step, or the end of the script, before a single row was drawn.
  desk.system.BeginBackgroundWork();
  std::thread painter([&] {
    std::vector<std::uint32_t> row(240);
    for (int y = 0; y < 320; ++y) {
      std::fill(row.begin(), row.end(), static_cast<std::uint32_t>(y * 3));
      dc->SetRow(y, row.data(), 240);
    }
    // Posted while the work still counts as running, so the loop has a message to handle from
    // another thread before the work is declared over.
    desk.system.PostMessageW(window, WM_APP, 0, 0);
    desk.system.EndBackgroundWork();
  });
  bool shown_at_the_end = false;
  desk.system.Then([&] {
    // Played once the work is done and every drawn pixel is on the display.
    shown_at_the_end = desk.system.displayed().pixels == window->screen.pixels;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Never more often than once per interval (plus the first and the last).
    const long intervals = static_cast<long>(elapsed / WindowSystem::kPresentInterval);
    EXPECT_LE(desk.system.present_count() - before, intervals + 2);
    EXPECT_GT(desk.system.present_count(), before);
  });
  Message message;
  while (desk.system.GetMessageW(message, nullptr, 0, 0) == 1) {
    desk.system.DispatchMessageW(message);
  }
  // The thread draws through dc and uses the local variables captured by reference, so it has to
  // be joined before the context is released and the test returns.
  painter.join();
  EXPECT_TRUE(shown_at_the_end);
  EXPECT_EQ(window->screen.at(5, 319), static_cast<COLORREF>(319 * 3));
  desk.system.ReleaseDC(window, dc);
}

// Runs the loop until the script has run dry.
void RunLoop(HeadlessWindowSystem& system) {
  Message message;
  while (system.GetMessageW(message, nullptr, 0, 0) == 1) system.DispatchMessageW(message);
}

TEST(WindowSystem, ScreenTakesThePictureSizeAndTheWindowFitsItToTheDisplay) {
  Desk desk;
  desk.system.SetDisplaySize(1280, 1024);
  Window* window = desk.Open();
  desk.system.UpdateWindow(window);
  // The scale is the largest whole number that fits both ways: 1280 / 240 gives 5 but 1024 / 320
  // gives 3, so 3 is used and the width is 3 x 240 = 720.
  EXPECT_EQ(desk.system.displayed().width, 720) << "the handheld screen, 3 x 3 per pixel";
  ASSERT_TRUE(desk.system.SetScreenSize(window, 320, 240));
  Rect client;
  desk.system.GetClientRect(window, client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  DeviceContext* dc = desk.system.GetDC(window);
  desk.system.SetPixel(dc, 1, 0, 0x112233);
  desk.system.ReleaseDC(window, dc);
  const Bitmap& shown = desk.system.displayed();
  // For 320 x 240 the limits are 1280 / 320 = 4 and 1024 / 240 = 4.27, so the scale is 4 and the
  // display shrinks to 1280 x 960 rather than keeping an empty strip.
  ASSERT_EQ(shown.width, 1280);
  ASSERT_EQ(shown.height, 960);
  // At scale 4, picture pixel (1, 0) fills columns 4 to 7 and rows 0 to 3; the neighbours at
  // columns 3 and 8 and the row below must stay white.
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(shown.at(3, y), kWhite);
    for (int x = 4; x < 8; ++x) EXPECT_EQ(shown.at(x, y), 0x112233u) << x << "," << y;
    EXPECT_EQ(shown.at(8, y), kWhite);
  }
  EXPECT_EQ(shown.at(4, 4), kWhite);
}

TEST(WindowSystem, ResizedByTheUserThePictureIsShownAgainAtTheNewScale) {
  Desk desk;
  Window* window = desk.Open();
  desk.system.SetScreenSize(window, 4, 2);
  desk.system.UpdateWindow(window);
  DeviceContext* dc = desk.system.GetDC(window);
  for (int x = 0; x < 4; ++x) desk.system.SetPixel(dc, x, 0, 0xFF0000);  // blue over white
  desk.system.ReleaseDC(window, dc);
  desk.system.ResizeByUser(13, 9);  // 3 x 3 blocks, a column and three rows of border
  // 13 / 4 and 9 / 2 allow scales 3 and 4, so the picture is 12 x 6. The three spare rows are
  // split one above and two below, and the spare column falls on the right. The blue row therefore
  // covers rows 1 to 3, the white one rows 4 to 6. A failed ASSERT leaves only this lambda, not
  // the test.
  desk.system.Then([&] {
    const Bitmap& shown = desk.system.displayed();
    ASSERT_EQ(shown.width, 13);
    ASSERT_EQ(shown.height, 9);
    for (const auto& [x, y] : {std::pair{0, 0}, {12, 1}, {5, 7}, {5, 8}}) {
      EXPECT_EQ(shown.at(x, y), kWhite) << "border at " << x << "," << y;
    }
    EXPECT_EQ(shown.at(0, 1), 0xFF0000u);
    EXPECT_EQ(shown.at(11, 3), 0xFF0000u);
    EXPECT_EQ(shown.at(11, 4), kWhite) << "the second row of the picture";
  });
  desk.system.ResizeByUser(2, 2);  // shrunk to 2 x 1: each pixel the mean of a 2 x 2 block
  desk.system.Then([&] {
    const Bitmap& shown = desk.system.displayed();
    ASSERT_EQ(shown.width, 2);
    // COLORREF keeps blue in its high byte. Blue is 255 in both rows and stays 0xFF; green and red
    // are 0 in one row and 255 in the other, and their mean of 127.5 is rounded up to 0x80.
    EXPECT_EQ(shown.at(0, 0), 0xFF8080u) << "half blue, half white";
    EXPECT_EQ(shown.at(1, 0), 0xFF8080u);
    EXPECT_EQ(shown.at(0, 1), kWhite) << "below the shrunk picture";
  });
  // The resizes and checks above were only queued. They are played here in order, so each check
  // sees the size set just before it.
  RunLoop(desk.system);
}

TEST(WindowSystem, PictureTooLargeToHoldIsKeptAtEveryStepthPixel) {
  Desk desk;
  Window* window = desk.Open();
  ASSERT_TRUE(desk.system.SetScreenSize(window, 10000, 50));
  // With a step of 3, columns 0, 3, ... 9999 and rows 0, 3, ... 48 are kept. The sizes round up:
  // 10000 / 3 gives 3334 and 50 / 3 gives 17.
  EXPECT_EQ(window->screen.step, 3);
  EXPECT_EQ(window->screen.width, 3334);
  EXPECT_EQ(window->screen.height, 17);
  DeviceContext* dc = desk.system.GetDC(window);
  // Callers go on using picture coordinates: (3, 3) is stored at (1, 1), and the range check is
  // made against the 10000 x 50 picture, not the smaller bitmap.
  EXPECT_EQ(desk.system.SetPixel(dc, 3, 3, 0x0000FF), 0xFF);
  EXPECT_EQ(desk.system.SetPixel(dc, 4, 3, 0x00FF00), 0xFF00) << "drawn, though not kept";
  EXPECT_EQ(desk.system.SetPixel(dc, 10002, 3, 0x00FF00), -1) << "outside";
  EXPECT_EQ(window->screen.at(1, 1), 0x0000FFu);
  EXPECT_EQ(CountColor(window->screen, 0x00FF00), 0);
  std::vector<std::uint32_t> row(10000, 0x00FF00);
  // Row 6 is a multiple of the step, so it is kept, as stored row 2, with every third of its 10000
  // values.
  dc->SetRow(6, row.data(), 10000);
  EXPECT_EQ(CountColor(window->screen, 0x00FF00), 3334);
  desk.system.ReleaseDC(window, dc);
}

TEST(WindowSystem, OverlayTextShowsOverThePictureWithoutTouchingIt) {
  Desk desk;
  desk.system.SetDisplaySize(480, 480);
  Window* window = desk.Open();
  desk.system.SetScreenSize(window, 100, 100);
  desk.system.UpdateWindow(window);
  const std::vector<COLORREF> picture = window->screen.pixels;
  desk.system.SetOverlayText(window, "line one\nline two");
  // Nothing is drawn through this context. Taking and releasing it is enough to have the display
  // brought up to date with the new overlay.
  desk.system.ReleaseDC(window, desk.system.GetDC(window));
  const Bitmap& shown = desk.system.displayed();
  ASSERT_EQ(shown.height, 400);
  int text = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (shown.at(x, y) == kWhite && y >= 400 - 24) ++text;
      // The picture is shown at scale 4, 400 x 400, and is white throughout, so a darker pixel can
      // only belong to the overlay. The box has to stay within the bottom 24 rows.
      if (y < 400 - 24) {
        ASSERT_EQ(shown.at(x, y), kWhite) << "above the box, at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(text, 40) << "white letters in the box";
  EXPECT_NE(shown.at(399, 399), kWhite) << "the box across the bottom";
  EXPECT_EQ(window->screen.pixels, picture);
  desk.system.SetOverlayText(window, "");
  desk.system.ReleaseDC(window, desk.system.GetDC(window));
  EXPECT_EQ(CountColor(desk.system.displayed(), kWhite), 400 * 400);
}

TEST(WindowSystem, RetitledWindowIsStillFoundByTheTitleItWasMadeWith) {
  Desk desk;
  Window* window = desk.Open("veltraMOB");
  ASSERT_TRUE(desk.system.SetWindowTextW(window, "scene.vtr - 42%"));
  EXPECT_EQ(window->title, "scene.vtr - 42%");
  EXPECT_EQ(desk.system.FindWindowW(kClass, "veltraMOB"), window);
  // A second system on the same directory plays the part of another process, since that directory
  // is what the two have in common.
  HeadlessWindowSystem other(desk.scope.path());
  Window* remote = other.FindWindowW(kClass, "veltraMOB");
  ASSERT_NE(remote, nullptr) << "another process finds it too";
  EXPECT_TRUE(other.SetForegroundWindow(remote));
}

TEST(WindowSystem, DrawingFromManyThreadsKeepsEveryPixel) {
  Desk desk;
  Window* window = desk.Open();
  DeviceContext* dc = desk.system.GetDC(window);
  std::vector<std::thread> threads;
  // Each thread has 80 rows to itself, so no pixel is written twice and the result does not depend
  // on timing. The colour is the row number, which exposes a row that is lost or misplaced.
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
  // The directory decides which windows are visible to each other: first and second share one,
  // while this one gets a path of its own.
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
  // The key gives the loop a place to stop. Fetching messages is what picks up the raise request,
  // and leaving at WM_KEYUP avoids running on until the script is dry.
  while (first.GetMessageW(message, nullptr, 0, 0) == 1 && message.message != WM_KEYUP) {
    first.DispatchMessageW(message);
  }
  EXPECT_EQ(window->raise_count, 1);
}

}  // namespace
}  // namespace veltra
