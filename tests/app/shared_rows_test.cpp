// Rows as a rank sends them to rank 0: many to a message, of any width, read back as written.
#include "app/shared_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace veltra {
namespace {

// Pixels that differ from row to row and byte to byte.
std::vector<std::uint8_t> RowPixels(int width, int y) {
  std::vector<std::uint8_t> pixels(3 * static_cast<std::size_t>(width));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + y);
  return pixels;
}

// Widths whose rows are a whole number of words and widths whose rows are not.
TEST(SharedRows, RowsComeBackInTheirOrderForEveryWidth) {
  for (const int width : {1, 8, 23, 40, 61, 2560}) {
    const std::vector<int> ys = {5, 0, 6, 299};
    std::vector<std::uint8_t> message;
    for (const int y : ys) AppendRow(message, RowPixels(width, y).data(), width, y);
    std::vector<RowInMessage> rows;
    ASSERT_TRUE(RowsOfMessage(message, width, 300, rows)) << "width " << width;
    ASSERT_EQ(rows.size(), ys.size());
    for (std::size_t i = 0; i < ys.size(); ++i) {
      EXPECT_EQ(rows[i].y, ys[i]) << "width " << width;
      const std::vector<std::uint8_t> expected = RowPixels(width, ys[i]);
      EXPECT_EQ(std::vector<std::uint8_t>(rows[i].pixels, rows[i].pixels + expected.size()),
                expected)
          << "width " << width << ", row " << ys[i];
    }
  }
}

TEST(SharedRows, MessagesThatAreNotWholeRowsAreRefused) {
  const int width = 23;
  std::vector<std::uint8_t> message;
  AppendRow(message, RowPixels(width, 1).data(), width, 1);
  AppendRow(message, RowPixels(width, 2).data(), width, 2);
  std::vector<RowInMessage> rows;
  std::vector<std::uint8_t> short_one(message.begin(), message.end() - 1);
  EXPECT_FALSE(RowsOfMessage(short_one, width, 10, rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(RowsOfMessage(message, width + 1, 10, rows));  // another width
  EXPECT_FALSE(RowsOfMessage(message, width, 2, rows));       // row 2 of 2 rows
  EXPECT_TRUE(rows.empty());
  std::vector<std::uint8_t> negative;
  AppendRow(negative, RowPixels(width, 0).data(), width, -1);
  EXPECT_FALSE(RowsOfMessage(negative, width, 10, rows));
  EXPECT_TRUE(RowsOfMessage({}, width, 10, rows));  // no rows: nothing to take
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace veltra
