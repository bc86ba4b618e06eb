// Finished rows as a rank of a shared render sends them to rank 0: any number in one message,
// each its index as an 8-byte little-endian word, then its red, green and blue bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace veltra {

struct RowInMessage {
  int y = 0;
  const std::uint8_t* pixels = nullptr;  // width x 3 bytes, inside the message
};

// Adds row y, width pixels, to the message.
void AppendRow(std::vector<std::uint8_t>& message, const std::uint8_t* pixels, int width, int y);

// The rows of a message of rows width pixels wide, in their order; false, with none, when the
// message is not whole rows of that width or names a row outside 0 to height - 1.
bool RowsOfMessage(const std::vector<std::uint8_t>& message, int width, int height,
                   std::vector<RowInMessage>& rows);

}  // namespace veltra
