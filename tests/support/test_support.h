// Helpers shared by the tests: temporary directories and files, the example gallery, a parse
// fixture over in-memory scripts, and checks for script errors.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "image/output.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory and returns its full path.
  std::string Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs a command with the working directory set to dir; returns its exit status and fills
// output with its standard output and standard error as they came. Given errors, output gets
// only the standard output, and errors the standard error.
int RunCommand(const std::string& dir, const std::string& command, std::string* output = nullptr,
               std::string* errors = nullptr);

// The names of the entries of a directory, sorted.
std::vector<std::string> Listing(const std::string& directory);
// The whole contents of a file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// text, times times over.
std::string Repeat(const std::string& text, int times);

// The names of the example scenes (examples/NAME.vtr), sorted.
std::vector<std::string> ExampleNames();
// Runs scripts/render-small-example.sh: the example name rendered small by the program into dir
// (as dir/NAME.ppm), with these program options when any are given, and with the environment
// settings ("NAME=value ...") when any are given. Returns its exit status and fills output with
// what it printed.
int RenderSmallExample(const TempDir& dir, const std::string& name, const std::string& options,
                       std::string* output, const std::string& environment = "");

// An image file of this type, path (without its extension) and size.
ImageRequest OutputRequest(int type, const std::string& name, int width, int height);

// A scene, a capturing console and a parse context reading scripts from memory.
struct ParseFixture {
  ParseFixture();

  // Makes text the script being read, as if it had been opened as name.
  void Feed(const std::string& text, const std::string& name = "test.vtr");

  Scene scene;
  Console console = Console::Capturing();
  MemorySources files;
  ParseContext context{scene, console, files};
  Scanner& scanner = context.scanner;

 private:
  std::unique_ptr<Source> source_;
};

// Runs action and checks that it fails with a script error of this message on this line.
void ExpectScriptError(const std::function<void()>& action, const std::string& message, int line);

}  // namespace veltra::testing
