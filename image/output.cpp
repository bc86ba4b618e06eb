/*
 * Carries one image from request to finished file. OpenOutput picks the format's writer, creates
 * the staged file, sends the header and allocates a zeroed buffer; WriteOutputRow only fills that
 * buffer, and CloseOutput writes the pixels and commits the file. A failure on the way sets the
 * failed flag and gives up the temporary file, after which rows are dropped.
 */
#include "image/output.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/fatal.h"
#include "image/bmp.h"
#include "image/png.h"
#include "image/ppm.h"
#include "image/tga.h"

namespace veltra {
namespace {

// Takes the error as a value because printing and discarding may themselves change errno.
int Fail(OutputState& output, Console& console, const char* what, int error) {
  console.Print(" %s the image file %s: %s\n", what, output.path.c_str(), std::strerror(error));
  DiscardOutput(output);
  output.failed = true;
  return kExitOutputFailed;
}

bool BufferSizeFits(int width, int height) {
  // The row size is the divisor below, so width must be at least 1; StartOutput calls the writer's
  // fits first for that reason.
  const auto row = static_cast<std::size_t>(width) * 3;
  return static_cast<std::size_t>(height) <= std::numeric_limits<std::size_t>::max() / row;
}

int StartOutput(OutputState& output, const ImageRequest& request, Console& console) {
  const int width = request.width;
  const int height = request.height;
  if (output.writer == nullptr) {
    console.Print(" Cannot create the image file %s: unknown output type %d\n", output.path.c_str(),
                  request.type);
    output.failed = true;
    return kExitOutputFailed;
  }
  if (!output.writer->fits(width, height) || !BufferSizeFits(width, height)) {
    console.Print(" Cannot create the image file %s: a %d x %d image does not fit the %s format\n",
                  output.path.c_str(), width, height, output.writer->name);
    output.failed = true;
    return kExitOutputFailed;
  }
  if (const int error = output.file.Create(output.path); error != 0) {
    console.Print(" Cannot create the image file %s: %s\n", output.path.c_str(),
                  DescribeCreateError(output.path, error).c_str());
    DiscardOutput(output);
    output.failed = true;
    return kExitOutputFailed;
  }
  // Flushed at once, so that a file that cannot be written is reported before the render.
  errno = 0;
  std::FILE* file = output.file.file();
  if (!output.writer->write_header(file, width, height) || std::fflush(file) != 0) {
    return Fail(output, console, "Cannot write", errno != 0 ? errno : EIO);
  }
  const std::size_t size = static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height);
  // Zeroed memory leaves rows that are never stored black. The product above cannot overflow,
  // since BufferSizeFits has passed.
  output.buffer.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
  if (output.buffer == nullptr) {
    console.Print(" Cannot create the image file %s: no memory for a %d x %d image\n",
                  output.path.c_str(), width, height);
    DiscardOutput(output);
    output.failed = true;
    return kExitOutputFailed;
  }
  // Set last: WriteOutputRow takes a null bytes pointer as the sign to drop rows, so every earlier
  // return leaves rows dropped.
  output.image = ImagePixels{width, height, output.buffer.get()};
  return 0;
}

}  // namespace

const ImageWriter* WriterFor(int type) {
  switch (type) {
    case kImageTga:
      return &kTgaWriter;
    case kImageBmp:
      return &kBmpWriter;
    case kImagePpm:
      return &kPpmWriter;
    case kImagePng:
      return &kPngWriter;
    default:
      return nullptr;
  }
}

std::string OutputPath(const ImageRequest& request) {
  const ImageWriter* writer = WriterFor(request.type);
  return request.name + (writer != nullptr ? writer->extension : "");
}

int OpenOutput(OutputState& output, const ImageRequest& request, Console& console) {
  DiscardOutput(output);
  // Set even though StartOutput may still fail, so that CloseOutput then returns kExitOutputFailed
  // instead of taking the output for one never opened.
  output.open = true;
  output.failed = false;
  output.writer = WriterFor(request.type);
  output.path = OutputPath(request);
  console.Print(" Rendering to: %s\n", output.path.c_str());
  return StartOutput(output, request, console);
}

int WriteOutputRow(OutputState& output, std::uint8_t* row, int y) {
  if (output.image.bytes == nullptr) return 0;
  if (y < 0 || y >= output.image.height) return -1;
  output.writer->store_row(output.image, row, y);
  return 0;
}

int CloseOutput(OutputState& output, Console& console) {
  if (!output.open) return 0;
  // Cleared before any work, so a second close returns 0 without writing again.
  output.open = false;
  if (output.failed) {
    DiscardOutput(output);
    return kExitOutputFailed;
  }
  // Cleared so that a failure that sets no errno is reported as EIO rather than as some older,
  // unrelated error.
  errno = 0;
  if (!output.writer->write_pixels(output.file.file(), output.image)) {
    return Fail(output, console, "Cannot write", errno != 0 ? errno : EIO);
  }
  if (const int error = output.file.Commit(); error != 0) {
    return Fail(output, console, "Cannot write", error);
  }
  // Commit has already renamed the temporary file and forgotten its path, so this only releases
  // the buffer and leaves the finished image alone.
  DiscardOutput(output);
  return 0;
}

void DiscardOutput(OutputState& output) {
  output.file.Discard();
  output.image = ImagePixels{};
  output.buffer.reset();
}

}  // namespace veltra
