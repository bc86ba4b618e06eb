// The image writers byte for byte, their row order and padding, and the output file names.
#include "image/output.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::Listing;
using testing::OutputRequest;
using Bytes = std::vector<std::uint8_t>;

// Copies by length, so zero bytes inside the text survive. Unsigned elements let 0x80 and above
// compare as 128 to 255.
Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The test picture: every pixel different, every channel telling x and y apart.
Bytes PatternRow(int width, int y) {
  // Pixel x = 2, y = 1 is 91, 72, 229. In the 5 x 3 picture the largest red is 10 + 160 + 2 = 172
  // and the smallest blue 250 - 36 - 6 = 208, so no value wraps. A much wider picture would wrap
  // red from x = 7 on.
  Bytes row;
  for (int x = 0; x < width; ++x) {
    row.push_back(static_cast<std::uint8_t>(10 + x * 40 + y));
    row.push_back(static_cast<std::uint8_t>(y * 70 + x));
    row.push_back(static_cast<std::uint8_t>(250 - x * 9 - y * 3));
  }
  return row;
}

// Writes the pattern through the output, handing the rows over from the bottom up, and
// returns the file's bytes.
Bytes RenderPattern(const testing::TempDir& dir, int output_type, int width, int height) {
  // Uses EXPECT throughout because the ASSERT macros return without a value and can't stand in a
  // function that returns one.
  Console console = Console::Capturing();
  OutputState output;
  EXPECT_EQ(OpenOutput(output, OutputRequest(output_type, dir.path() + "/pattern", width, height),
                       console),
            0);
  for (int y = height - 1; y >= 0; --y) {
    // Built anew for each row, since the writer may reorder the bytes in place.
    Bytes row = PatternRow(width, y);
    EXPECT_EQ(WriteOutputRow(output, row.data(), y), 0);
  }
  EXPECT_EQ(CloseOutput(output, console), 0);
  EXPECT_EQ(console.output(), " Rendering to: " + output.path + "\n");
  // dir.Read takes a name relative to the directory, while output.path includes the directory.
  return ToBytes(dir.Read(std::filesystem::path(output.path).filename().string()));
}

// Reads a little-endian number from its highest byte down: 64, 1 with size 2 gives 1 * 256 + 64 =
// 320. at() throws on a file that is too short, which fails the test instead of reading past the
// end. Four bytes is the most the result can hold.
std::uint32_t Little(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

// Minimal readers for the test's own check of each layout, written from the formats' layouts.
Bytes DecodeBmp(const Bytes& file, int& width, int& height) {
  width = static_cast<int>(Little(file, 18, 4));
  height = static_cast<int>(Little(file, 22, 4));
  const std::size_t offset = Little(file, 10, 4);
  // Rounds the row up to a multiple of four: width 5 gives (15 + 3) / 4 * 4 = 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  EXPECT_EQ(file.size(), offset + stride * static_cast<std::size_t>(height));
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    // BMP stores the bottom row first. With 3 rows, a stride of 16 and pixels from byte 54, the
    // top row starts at 54 + 16 * 2 = 86.
    const std::size_t start = offset + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::size_t at = start + static_cast<std::size_t>(x) * 3;
      // Stored as blue, green, red; turned round so that all decoders return red first.
      pixels.insert(pixels.end(), {file.at(at + 2), file.at(at + 1), file.at(at)});
    }
    // One byte for width 5, at position 15 of the row. Widths divisible by four have no padding
    // and skip the loop.
    for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) {
      EXPECT_EQ(file.at(start + pad), 0) << "padding of row " << y;
    }
  }
  return pixels;
}

Bytes DecodeTga(const Bytes& file, int& width, int& height) {
  EXPECT_EQ(file.at(2), 2);
  EXPECT_EQ(file.at(16), 24);
  // This descriptor bit puts the first stored row at the top, so the loop below needs no flip,
  // unlike the BMP reader.
  EXPECT_EQ(file.at(17), 0x20);
  width = static_cast<int>(Little(file, 12, 2));
  height = static_cast<int>(Little(file, 14, 2));
  // TGA rows carry no padding: 5 x 3 pixels make 18 + 45 = 63 bytes.
  EXPECT_EQ(file.size(),
            18 + static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
  Bytes pixels;
  // The bound covers the whole pixel, so the unchecked indexing stays inside the file even if its
  // size isn't a whole number of pixels.
  for (std::size_t at = 18; at + 2 < file.size(); at += 3) {
    pixels.insert(pixels.end(), {file[at + 2], file[at + 1], file[at]});
  }
  return pixels;
}

Bytes DecodePpm(const Bytes& file, int& width, int& height) {
  // sscanf needs terminated text, which the raw bytes don't guarantee. %n stores the count of
  // characters read but isn't part of the return value, hence 3.
  const std::string text(file.begin(), file.end());
  int max_value = 0;
  int header_size = 0;
  // One whitespace byte after the maximum value; the pixels may begin with more.
  EXPECT_EQ(std::sscanf(text.c_str(), "P6\n%d %d\n%d%n", &width, &height, &max_value, &header_size),
            3);
  EXPECT_EQ(max_value, 255);
  EXPECT_EQ(text.at(static_cast<std::size_t>(header_size)), '\n');
  // For "P6\n5 3\n255\n" header_size is 10 and the pixels start at 11. The pattern's first red
  // value is 10, itself a newline, so skipping whitespace freely would swallow it.
  return Bytes(file.begin() + header_size + 1, file.end());
}

Bytes DecodePng(const Bytes& file, int& width, int& height) {
  png_image png;
  // libpng requires a cleared structure with the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) {
    ADD_FAILURE() << "libpng cannot read the file: " << png.message;
    // Width and height keep the caller's values, zero in the round trip, so its size checks fail
    // as well.
    return {};
  }
  // Must come after the begin call, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on the format chosen here.
  png.format = PNG_FORMAT_RGB;
  Bytes pixels(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for tightly packed rows, top row first, the layout the other decoders
  // return.
  EXPECT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0) << png.message;
  width = static_cast<int>(png.width);
  height = static_cast<int>(png.height);
  png_image_free(&png);
  return pixels;
}

struct RoundTrip {
  int output_type;
  const char* extension;
  // Returns red, green, blue with the top row first whatever the file's order, so one expected
  // picture serves all formats.
  Bytes (*decode)(const Bytes& file, int& width, int& height);
};

// 5 pixels make a BMP row of 15 bytes padded to 16; rows handed over from the bottom up show
// that each format puts them in its own order whatever the order of arrival.
TEST(ImageOutput, EveryFormatReadsBackAsWritten) {
  const RoundTrip cases[] = {
      {kImageTga, ".tga", DecodeTga},
      {kImageBmp, ".bmp", DecodeBmp},
      {kImagePpm, ".ppm", DecodePpm},
      {kImagePng, ".png", DecodePng},
  };
  for (const RoundTrip& format : cases) {
    SCOPED_TRACE(format.extension);
    testing::TempDir dir;
    const int width = 5;
    const int height = 3;
    const Bytes file = RenderPattern(dir, format.output_type, width, height);
    // Exactly one entry also proves that no temporary file remains after the close.
    EXPECT_EQ(Listing(dir.path()),
              std::vector<std::string>{std::string("pattern") + format.extension});
    int read_width = 0;
    int read_height = 0;
    const Bytes pixels = format.decode(file, read_width, read_height);
    EXPECT_EQ(read_width, width);
    EXPECT_EQ(read_height, height);
    // Rebuilt from PatternRow because the rows handed over may have been changed by the writer.
    Bytes expected;
    for (int y = 0; y < height; ++y) {
      const Bytes row = PatternRow(width, y);
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_EQ(pixels, expected);
  }
}

struct TinyImage {
  int output_type;
  Bytes file;
  Bytes row_after;  // the caller's row once handed over
};

// A red and a blue pixel.
TEST(ImageOutput, TwoByOneFilesByteForByte) {
  const Bytes red_blue = {255, 0, 0, 0, 0, 255};
  const Bytes blue_red = {0, 0, 255, 255, 0, 0};
  // File size 62 is the 54-byte header plus one row of 6 bytes padded to 8; that 8 appears again
  // as the image data size at byte 34.
  const Bytes bmp_header_start = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0, 0, 0, 2,
                                  0,   0,   0,  1, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  8, 0, 0, 0};
  Bytes bmp(54, 0);  // the rest of the 54-byte header is zero
  std::copy(bmp_header_start.begin(), bmp_header_start.end(), bmp.begin());
  // Red and blue in blue, green, red order, then two bytes of padding.
  bmp.insert(bmp.end(), {0, 0, 255, 255, 0, 0, 0, 0});
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20, 0, 0, 255, 255, 0, 0};
  Bytes ppm = ToBytes("P6\n2 1\n255\n");
  ppm.insert(ppm.end(), red_blue.begin(), red_blue.end());
  const TinyImage cases[] = {
      {kImageBmp, bmp, blue_red},
      {kImageTga, tga, blue_red},
      {kImagePpm, ppm, red_blue},
  };
  for (const TinyImage& tiny : cases) {
    SCOPED_TRACE(tiny.output_type);
    testing::TempDir dir;
    Console console = Console::Capturing();
    OutputState output;
    ASSERT_EQ(
        OpenOutput(output, OutputRequest(tiny.output_type, dir.path() + "/tiny", 2, 1), console),
        0);
    Bytes row = red_blue;
    EXPECT_EQ(WriteOutputRow(output, row.data(), 0), 0);
    // BMP and TGA swap the channels in the caller's own buffer, so a caller can't reuse the row as
    // it was. PPM leaves it alone.
    EXPECT_EQ(row, tiny.row_after);
    EXPECT_EQ(CloseOutput(output, console), kExitOk);
    EXPECT_FALSE(output.open);
    EXPECT_EQ(ToBytes(dir.Read(std::filesystem::path(output.path).filename().string())), tiny.file);
  }
}

TEST(ImageOutput, HeadersOfA320By240Image) {
  testing::TempDir dir;
  Bytes bmp;
  Bytes tga;
  Bytes ppm;
  // No rows are handed over, so the sizes checked below show that the file gets its full length
  // regardless.
  for (auto [type, file] : {std::pair{kImageBmp, &bmp}, {kImageTga, &tga}, {kImagePpm, &ppm}}) {
    Console console = Console::Capturing();
    OutputState output;
    ASSERT_EQ(OpenOutput(output, OutputRequest(type, dir.path() + "/big", 320, 240), console), 0);
    ASSERT_EQ(CloseOutput(output, console), 0);
    *file = ToBytes(dir.Read(std::filesystem::path(output.path).filename().string()));
  }
  // 320 * 240 * 3 = 230400 bytes of pixels plus 54 of header. A row of 960 bytes is already a
  // multiple of four and needs no padding.
  ASSERT_EQ(bmp.size(), 230454u);
  EXPECT_EQ(Little(bmp, 2, 4), 230454u);
  EXPECT_EQ(Little(bmp, 18, 4), 320u);
  EXPECT_EQ(Little(bmp, 22, 4), 240u);
  EXPECT_EQ(Little(bmp, 34, 4), 230400u);
  ASSERT_EQ(tga.size(), 230418u);
  // Width and height, low byte first: 64 + 1 * 256 = 320 and 240.
  EXPECT_EQ(Bytes(tga.begin() + 12, tga.begin() + 16), (Bytes{64, 1, 240, 0}));
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 15), "P6\n320 240\n255\n");
  EXPECT_EQ(ppm.size(), 15u + 230400u);
}

// The extension is added even when the name already ends in it, so pic.bmp becomes pic.bmp.bmp.
TEST(ImageOutput, NameGetsTheExtension) {
  struct Case {
    int output_type;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {kImagePpm, "image", "image.ppm"},
      {kImageBmp, "pic.bmp", "pic.bmp.bmp"},
      {kImageTga, "shots/day/first", "shots/day/first.tga"},
      {kImagePng, "shots/last", "shots/last.png"},
  };
  testing::TempDir dir;
  // Opening an output doesn't create missing directories, so they have to exist beforehand.
  std::filesystem::create_directories(dir.path() + "/shots/day");
  for (const Case& c : cases) {
    Console console = Console::Capturing();
    OutputState output;
    EXPECT_EQ(
        OpenOutput(output, OutputRequest(c.output_type, dir.path() + "/" + c.name, 1, 1), console),
        0);
    EXPECT_EQ(console.output(), " Rendering to: " + dir.path() + "/" + c.path + "\n");
    EXPECT_EQ(CloseOutput(output, console), 0);
    EXPECT_TRUE(dir.Exists(c.path)) << c.path;
  }
}

TEST(ImageOutput, RowsOutsideTheImageAreRefused) {
  testing::TempDir dir;
  Console console = Console::Capturing();
  OutputState output;
  ASSERT_EQ(OpenOutput(output, OutputRequest(kImagePpm, dir.path() + "/rows", 1, 2), console), 0);
  Bytes row = {1, 2, 3};
  // Valid rows run from 0 to height - 1, so -1 and 2 are the nearest values outside. A refusal
  // leaves the output usable: the next row and the close still succeed.
  EXPECT_EQ(WriteOutputRow(output, row.data(), -1), -1);
  EXPECT_EQ(WriteOutputRow(output, row.data(), 2), -1);
  EXPECT_EQ(WriteOutputRow(output, row.data(), 1), 0);
  // The expected text below is given the length 17, an 11-byte header and two 3-byte rows, because
  // its zero bytes would otherwise end the string early.
  EXPECT_EQ(CloseOutput(output, console), 0);
  // The row never handed over stays black.
  EXPECT_EQ(ToBytes(dir.Read("rows.ppm")), ToBytes(std::string("P6\n1 2\n255\n\0\0\0\1\2\3", 17)));
}

}  // namespace
}  // namespace veltra
