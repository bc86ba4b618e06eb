// Outputs that cannot be created or written: reported, rendered through, no truncated file,
// and an earlier image of the name left as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "image/output.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::Listing;
using testing::OutputRequest;
using Bytes = std::vector<std::uint8_t>;

// A complete 1 x 1 PPM: an 11-byte header and the single pixel "old". A grey render of 0x80 bytes
// can't produce the same content, so an unwanted overwrite shows.
const std::string kEarlierImage = "P6\n1 1\n255\nold";

// Hands over every row of a grey image; returns what CloseOutput returned.
int RenderGrey(OutputState& output, int width, int height, Console& console) {
  // Returning -1 on a refused row skips the close, so callers can tell that from a failure that
  // the close reports.
  for (int y = 0; y < height; ++y) {
    // WriteOutputRow may swap red and blue in the caller's buffer, as it does for BMP and TGA.
    // With three equal bytes per pixel that changes nothing.
    Bytes row(static_cast<std::size_t>(width) * 3, 128);
    if (WriteOutputRow(output, row.data(), y) != 0) return -1;
  }
  return CloseOutput(output, console);
}

struct CreationFailure {
  const char* what;
  int output_type;
  // Name inside the temporary directory, without the extension. Null selects a name of 300
  // characters built in the loop.
  const char* name;
  int width;
  int height;
  const char* message;  // after " Cannot create the image file <path>: "
};

TEST(ImageOutputFailure, UncreatableOutputIsReportedAndTheRenderRunsOn) {
  // "taken" becomes taken.ppm once the extension is added and so meets the directory made below.
  // TGA keeps each dimension in two bytes, which makes 65536 the first width too large.
  const CreationFailure cases[] = {
      {"a directory in the way", kImagePpm, "taken", 4, 4, "Is a directory"},
      {"a missing directory", kImageBmp, "missing/pic", 4, 4, "No such file or directory"},
      {"a name too long for the file system", kImageTga, nullptr, 4, 4, "File name too long"},
      {"a width the TGA sizes cannot hold", kImageTga, "wide", 65536, 1,
       "a 65536 x 1 image does not fit the TGA format"},
      {"an empty image", kImagePng, "empty", 0, 5, "a 0 x 5 image does not fit the PNG format"},
  };
  for (const CreationFailure& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    // Made for every case, not just the first, so that the same directory listing is expected for
    // all of them.
    std::filesystem::create_directory(dir.path() + "/taken.ppm");
    const std::string name = c.name != nullptr ? c.name : std::string(300, 'n');
    Console console = Console::Capturing();
    OutputState output;
    EXPECT_EQ(
        OpenOutput(output, OutputRequest(c.output_type, dir.path() + "/" + name, c.width, c.height),
                   console),
        kExitOutputFailed);
    EXPECT_EQ(console.output(), " Rendering to: " + output.path +
                                    "\n Cannot create the image file " + output.path + ": " +
                                    c.message + "\n");
    // A failed open still leaves the output open, so a render can hand over its rows and reach the
    // close. The empty temporary path shows that no file stands behind it.
    EXPECT_TRUE(output.open);
    EXPECT_TRUE(output.temp_path().empty());
    // Without this, the open's message would still be there and hide whether the close reports a
    // second time.
    console.ClearCaptured();
    // Caps the 65536-pixel row at 24 bytes. The buffer is then shorter than the requested width,
    // so use this shortcut only after a failed open.
    EXPECT_EQ(RenderGrey(output, std::min(c.width, 8), c.height, console), kExitOutputFailed);
    EXPECT_EQ(console.output(), "") << "reported once";
    EXPECT_FALSE(output.open);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"taken.ppm"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/taken.ppm"));
  }
}

TEST(ImageOutputFailure, EarlierImageStaysUntilTheNewOneIsComplete) {
  testing::TempDir dir;
  dir.Write("pic.ppm", kEarlierImage);
  Console console = Console::Capturing();
  {
    // The inner scope destroys the output before the directory is listed, which is what removes
    // the temporary file.
    OutputState output;
    ASSERT_EQ(OpenOutput(output, OutputRequest(kImagePpm, dir.path() + "/pic", 2, 2), console), 0);
    ASSERT_FALSE(output.temp_path().empty());
    // A rename can't cross file systems, so the temporary file has to sit beside its target.
    EXPECT_EQ(std::filesystem::path(output.temp_path()).parent_path(), dir.path());
    EXPECT_TRUE(std::filesystem::exists(output.temp_path()));
    EXPECT_EQ(dir.Read("pic.ppm"), kEarlierImage);
    // Abandoned without a close, as when the render ends with an exception.
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.ppm"});
  EXPECT_EQ(dir.Read("pic.ppm"), kEarlierImage);

  OutputState output;
  ASSERT_EQ(OpenOutput(output, OutputRequest(kImagePpm, dir.path() + "/pic", 2, 2), console), 0);
  EXPECT_EQ(RenderGrey(output, 2, 2, console), 0);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.ppm"});
  // 2 x 2 pixels of 3 bytes give the 12 bytes of value 128.
  EXPECT_EQ(dir.Read("pic.ppm"), "P6\n2 2\n255\n" + std::string(12, '\x80'));
}

TEST(ImageOutputFailure, TargetTakenDuringTheRenderFailsTheClose) {
  testing::TempDir dir;
  Console console = Console::Capturing();
  OutputState output;
  ASSERT_EQ(OpenOutput(output, OutputRequest(kImageBmp, dir.path() + "/late", 3, 3), console), 0);
  std::filesystem::create_directory(dir.path() + "/late.bmp");
  // The entry inside keeps the directory from being removed by a plain remove, so the target stays
  // blocked.
  std::filesystem::create_directory(dir.path() + "/late.bmp/inside");
  console.ClearCaptured();
  EXPECT_EQ(RenderGrey(output, 3, 3, console), kExitOutputFailed);
  EXPECT_EQ(console.output().rfind(" Cannot write the image file " + output.path + ": ", 0), 0u)
      << console.output();
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"late.bmp"});
}

// Runs body in a child process under a file size limit and returns its exit status.
int RunUnderFileSizeLimit(rlim_t limit, int (*body)(const std::string&), const std::string& dir) {
  // The limit and the ignored signal apply to a whole process, so a child takes them and the test
  // process keeps its own settings.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    const rlimit size{limit, limit};
    // _exit skips exit handlers and the flushing of buffers copied from the parent, so test output
    // isn't printed twice. Status 90 matches no expected result.
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(90);
    ::_exit(body(dir));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  // A child killed by a signal has no exit status and also yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit statuses of the child: 10 + where it failed as expected, other values for faults.
constexpr int kFailedAtOpen = 11;
constexpr int kFailedAtClose = 12;

// Runs in the child, where a failed expectation wouldn't reach the parent's results, so the
// outcome travels in the exit status: 20 for a missing message, 21 for an unexpected pair of
// return values.
int WriteLargeImage(const std::string& dir) {
  Console console = Console::Capturing();
  OutputState output;
  const int opened = OpenOutput(output, OutputRequest(kImagePpm, dir + "/pic", 64, 64), console);
  const int closed = RenderGrey(output, 64, 64, console);
  if (console.output().find(" Cannot write the image file " + output.path + ": File too large\n") ==
      std::string::npos) {
    return 20;
  }
  if (opened == kExitOutputFailed && closed == kExitOutputFailed) return kFailedAtOpen;
  if (opened == 0 && closed == kExitOutputFailed) return kFailedAtClose;
  return 21;
}

// The pixels take 64 * 64 * 3 = 12288 bytes, so the limit of 5000 lets the open succeed and is
// exceeded later.
TEST(ImageOutputFailure, WriteFailingPartWayKeepsTheEarlierImage) {
  struct Case {
    rlim_t limit;
    int expected;
  };
  // The header (12 bytes) fails at once under a limit of 10; a 64 x 64 image fails at the end.
  for (const Case& c : {Case{10, kFailedAtOpen}, Case{5000, kFailedAtClose}}) {
    SCOPED_TRACE(c.limit);
    testing::TempDir dir;
    dir.Write("pic.ppm", kEarlierImage);
    EXPECT_EQ(RunUnderFileSizeLimit(c.limit, WriteLargeImage, dir.path()), c.expected);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.ppm"});
    EXPECT_EQ(dir.Read("pic.ppm"), kEarlierImage);
  }
}

}  // namespace
}  // namespace veltra
