// The output file: a path, a format and a size, written row by row, completed at the close.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/console.h"
#include "image/staged_file.h"
#include "image/writer.h"

namespace veltra {

// The image formats, numbered as a script's settings number them.
enum ImageType : int { kImageTga = 0, kImageBmp = 1, kImagePpm = 2, kImagePng = 3 };

// The image file to write.
struct ImageRequest {
  std::string name;      // the file's path without the format's extension
  int type = kImageTga;  // an ImageType; any other number is refused when the file is opened
  int width = 0;         // in pixels
  int height = 0;
};

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// The open output file and its image buffer, from OpenOutput to CloseOutput. The image is
// written to a temporary file beside its target; destroying an output that was not closed
// removes that file and leaves any earlier image of the name untouched.
struct OutputState {
  bool open = false;    // between OpenOutput and CloseOutput
  bool failed = false;  // creation, allocation or a write failed (reported); rows are dropped
  const ImageWriter* writer = nullptr;
  std::string path;  // the request's name with the format's extension
  StagedFile file;
  ImagePixels image;  // points into buffer
  std::unique_ptr<std::uint8_t, FreeBytes> buffer;

  // The file being written, for the interrupt handler; empty when there is none.
  const std::string& temp_path() const { return file.temp_path(); }
};

// Opens the file of the request's name plus its type's extension and prints
// " Rendering to: %s\n". Returns 0, or kExitOutputFailed when it cannot be created (reported on
// console).
int OpenOutput(OutputState& output, const ImageRequest& request, Console& console);
// Takes finished row y (width pixels of red, green, blue). The row's bytes may be reordered.
// Returns 0 (also while the output has failed: the row is dropped), or -1 for a y outside
// the image. Calls for different rows may run on different threads at once.
int WriteOutputRow(OutputState& output, std::uint8_t* row, int y);
// Writes and closes the file. Returns 0, or kExitOutputFailed when writing failed (reported).
int CloseOutput(OutputState& output, Console& console);
// Gives the output up without writing it: the temporary file goes, an earlier image stays.
void DiscardOutput(OutputState& output);

// The writer of an image type, or nullptr for any other number.
const ImageWriter* WriterFor(int type);
// The file name OpenOutput writes for this request.
std::string OutputPath(const ImageRequest& request);

}  // namespace veltra
