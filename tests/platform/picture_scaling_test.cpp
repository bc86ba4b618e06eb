/*
 * Checks how a picture is fitted to a window or frame, drawn there and mapped back from frame
 * points. PlacePicture works out factor, size and offset once, and both drawing and point mapping
 * rely on that placement, so they must be given the one made for the same picture and frame. A
 * factor of 1 or more repeats pixels as blocks; a factor of 0 means the picture is shrunk by
 * averaging.
 */
#include "platform/picture_scaling.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(PictureScaling, WindowTakesTheLargestWholeFactorThatFitsOrShrinksToFit) {
  // The factor is the smaller of the two whole quotients: for 240 x 320 the width allows 5 and the
  // height 3, giving 720 x 960. At 1281 x 960 no whole factor fits, and 960 * 1280 / 1281 = 959.25
  // becomes 959.
  const struct {
    Size picture, usable, window;
  } cases[] = {
      {{320, 240}, {1280, 1024}, {1280, 960}},  // 4 x 4 blocks
      {{640, 480}, {1280, 1024}, {1280, 960}},
      {{1280, 960}, {1280, 1024}, {1280, 960}},  // exactly as it is
      {{240, 320}, {1280, 1024}, {720, 960}},    // the height limits
      {{1281, 960}, {1280, 1024}, {1280, 959}},  // a pixel too wide: shrunk, proportions kept
      {{4000, 1000}, {1280, 1024}, {1280, 320}},
      {{1000, 4000}, {1280, 1024}, {256, 1024}},
      {{100000, 1}, {1280, 1024}, {1280, 1}},  // never thinner than a pixel
      {{1, 1}, {1280, 1024}, {1024, 1024}},
  };
  for (const auto& c : cases) {
    const Size window = WindowSizeFor(c.picture, c.usable);
    EXPECT_EQ(window.width, c.window.width) << c.picture.width << "x" << c.picture.height;
    EXPECT_EQ(window.height, c.window.height) << c.picture.width << "x" << c.picture.height;
  }
}

TEST(PictureScaling, PictureSitsCentredInALargerFrame) {
  // 250 / 40 allows 6 but 100 / 30 only 3. The spare space is halved: (250 - 120) / 2 = 65 and
  // (100 - 90) / 2 = 5.
  const PicturePlacement placement = PlacePicture(Size{40, 30}, Size{250, 100});
  EXPECT_EQ(placement.factor, 3);
  EXPECT_EQ(placement.width, 120);
  EXPECT_EQ(placement.height, 90);
  EXPECT_EQ(placement.left, 65);
  EXPECT_EQ(placement.top, 5);
  // A frame without width must give an empty placement.
  const PicturePlacement empty = PlacePicture(Size{40, 30}, Size{0, 100});
  EXPECT_EQ(empty.width, 0);
}

// A 4 x 2 picture of distinct colours, the fixture of the drawing tests.
Bitmap SmallPicture() {
  Bitmap picture(4, 2, 0);
  for (int y = 0; y < 2; ++y) {
    // The values run from 0x10 to 0x80, none of them 0, so a pixel copied from the wrong place or
    // left blank shows.
    for (int x = 0; x < 4; ++x) picture.at(x, y) = static_cast<COLORREF>(0x10 * (y * 4 + x + 1));
  }
  return picture;
}

TEST(PictureScaling, WholeFactorsShowEachPixelAsABlockWithTheBorderAround) {
  const Bitmap picture = SmallPicture();
  // The fill colour is neither in the picture nor the border, so a frame pixel left undrawn fails
  // the comparison.
  Bitmap frame(10, 5, 0xABCDEF);
  const PicturePlacement placement = PlacePicture(Size{4, 2}, Size{10, 5});
  ASSERT_EQ(placement.factor, 2);
  constexpr COLORREF kBorder = 0x777777;
  DrawPictureRows(picture, placement, frame, 0, 2, kBorder);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 10; ++x) {
      // The 8 x 4 image leaves one column on each side. The single spare row goes below, since
      // half of 1 rounds down to 0.
      const bool inside = x >= 1 && x < 9 && y >= 0 && y < 4;
      const COLORREF expected = inside ? picture.at((x - 1) / 2, y / 2) : kBorder;
      ASSERT_EQ(frame.at(x, y), expected) << x << "," << y;
    }
  }
}

TEST(PictureScaling, OnlyTheRowsAskedForAreDrawnAgain) {
  Bitmap picture = SmallPicture();
  Bitmap frame(8, 4, 0);
  const PicturePlacement placement = PlacePicture(Size{4, 2}, Size{8, 4});
  DrawPictureRows(picture, placement, frame, 0, 2, 0);
  picture.at(0, 0) = picture.at(0, 1) = 0x123456;
  // The end row is exclusive, so only picture row 1 is drawn, which covers frame rows 2 and 3.
  // Both rows were changed, yet frame row 0 must keep its old colour.
  DrawPictureRows(picture, placement, frame, 1, 2, 0);
  EXPECT_EQ(frame.at(0, 0), 0x10u) << "row 0 was not asked for";
  EXPECT_EQ(frame.at(1, 3), 0x123456u);
}

TEST(PictureScaling, ShrinkingAveragesThePixelsEachFramePixelCovers) {
  // 4 x 4 to 2 x 2: each frame pixel the rounded mean of a 2 x 2 block, per channel.
  Bitmap picture(4, 4, 0);
  picture.at(0, 0) = 0x0000FF;  // red 255
  picture.at(1, 0) = 0x000001;  // red 1
  picture.at(2, 2) = 0x00FF00;
  picture.at(3, 3) = 0xFF0000;
  Bitmap frame(2, 2, 0xABCDEF);
  const PicturePlacement placement = PlacePicture(Size{4, 4}, Size{2, 2});
  ASSERT_EQ(placement.factor, 0);
  DrawPictureRows(picture, placement, frame, 0, 4, 0);
  // Red is the lowest byte of a COLORREF: (255 + 1 + 0 + 0) / 4 = 64.
  EXPECT_EQ(frame.at(0, 0), 64u) << "(255 + 1) / 4 reds";
  EXPECT_EQ(frame.at(1, 0), 0u);
  EXPECT_EQ(frame.at(0, 1), 0u);
  // Green and blue each average 255 / 4 = 63.75, which rounds up to 64; cutting off the fraction
  // would give 63.
  EXPECT_EQ(frame.at(1, 1), (64u << 8) | (64u << 16));
}

TEST(PictureScaling, FramePointsMapToThePicturePixelBeneathAndClampOutside) {
  const PicturePlacement placement = PlacePicture(Size{40, 30}, Size{250, 100});  // 3x at 65,5
  const struct {
    // Offsets are removed before dividing: x = 184 gives (184 - 65) / 3 = 39, the last column. At
    // x = 249 the quotient is 61, which is clamped to 39.
    int x, y, picture_x, picture_y;
  } cases[] = {{65, 5, 0, 0},     {67, 7, 0, 0}, {68, 8, 1, 1},
               {184, 94, 39, 29}, {0, 0, 0, 0},  {249, 99, 39, 29}};
  for (const auto& c : cases) {
    // Starting at -1, which no case expects, exposes a result that was never written.
    int px = -1, py = -1;
    FramePointToPicture(placement, Size{40, 30}, c.x, c.y, px, py);
    EXPECT_EQ(px, c.picture_x) << c.x << "," << c.y;
    EXPECT_EQ(py, c.picture_y) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace veltra
