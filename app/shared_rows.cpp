/*
 * Packs finished image rows into a flat byte message and unpacks them again. The unpacked rows
 * point into the message, so it must outlive them unchanged.
 */
#include "app/shared_rows.h"

#include <cstddef>

namespace veltra {

void AppendRow(std::vector<std::uint8_t>& message, const std::uint8_t* pixels, int width, int y) {
  // Widening through a signed type keeps a negative y negative at the other end, where the range
  // check refuses it.
  const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(y));
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  message.insert(message.end(), pixels, pixels + 3 * static_cast<std::size_t>(width));
}

bool RowsOfMessage(const std::vector<std::uint8_t>& message, int width, int height,
                   std::vector<RowInMessage>& rows) {
  rows.clear();
  if (width <= 0) return false;
  const std::size_t row_size = 8 + 3 * static_cast<std::size_t>(width);
  // At width 2 a row takes 8 + 6 = 14 bytes: 28 bytes hold two rows, 30 are refused, and an empty
  // message passes with none.
  if (message.size() % row_size != 0) return false;
  for (std::size_t at = 0; at < message.size(); at += row_size) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{message[at + i]} << (8 * i);
    const auto y = static_cast<std::int64_t>(bits);
    if (y < 0 || y >= height) {
      rows.clear();
      return false;
    }
    rows.push_back(RowInMessage{static_cast<int>(y), message.data() + at + 8});
  }
  return true;
}

}  // namespace veltra
