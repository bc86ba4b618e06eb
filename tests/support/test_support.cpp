/*
 * Gives the tests files on disk, shell commands to run and scripts to parse from memory. A TempDir
 * owns its directory for as long as the object lives. RunCommand builds one shell line and
 * collects what it prints, and RenderSmallExample uses it to run the rendering script inside a
 * TempDir. ParseFixture::Feed puts a text before the scanner, and ExpectScriptError checks the
 * error thrown by an action.
 */
#include "support/test_support.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace veltra::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veltra-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the path is taken from pattern only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
  const std::filesystem::path full = std::filesystem::path(path_) / name;
  // Lets name contain subdirectories that do not exist yet.
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << contents;
  return full.string();
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(path_) / name);
}

int RunCommand(const std::string& dir, const std::string& command, std::string* output,
               std::string* errors) {
  // The standard error goes to a file outside dir, so that dir holds only what the command made.
  std::string errors_path;
  if (errors != nullptr) {
    char name[] = "/tmp/veltra-errors-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return -1;
    ::close(fd);
    errors_path = name;
  }
  const std::string redirect = errors != nullptr ? " 2>'" + errors_path + "'" : " 2>&1";
  // The braces make the redirection cover the whole command: "a; b" becomes { a; b ; } 2>&1, not
  // just b's errors. If the cd fails, the command does not run.
  const std::string full = "cd '" + dir + "' && { " + command + " ; }" + redirect;
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  // pclose waits for the shell to end, so the pipe is emptied first; a command stuck on a full
  // pipe would never finish.
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  if (errors != nullptr) {
    *errors = ReadBytes(errors_path);
    std::filesystem::remove(errors_path);
  }
  // A shell ended by a signal has no exit status and gives -1, the same as a failure to start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  const std::filesystem::path examples = std::filesystem::path(VELTRA_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() == ".vtr") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int RenderSmallExample(const TempDir& dir, const std::string& name, const std::string& options,
                       std::string* output, const std::string& environment) {
  const std::filesystem::path script =
      std::filesystem::path(VELTRA_SOURCE_DIR) / "scripts/render-small-example.sh";
  std::string command = (environment.empty() ? "" : "env " + environment + " ") + "bash '" +
                        script.string() + "' '" + VELTRA_BINARY + "' " + name + " '" + dir.path() +
                        "'";
  // Options go in unquoted so that the shell splits them into separate arguments.
  if (!options.empty()) command += " " + options;
  return RunCommand(dir.path(), command, output);
}

ImageRequest OutputRequest(int type, const std::string& name, int width, int height) {
  return ImageRequest{.name = name, .type = type, .width = width, .height = height};
}

ParseFixture::ParseFixture() = default;

void ParseFixture::Feed(const std::string& text, const std::string& name) {
  // The fixture owns the source and the scanner has only a pointer to it. A second Feed destroys
  // the earlier source, so the pointer is set anew straight away.
  source_ = std::make_unique<Source>(name, text);
  scanner.source = source_.get();
}

void ExpectScriptError(const std::function<void()>& action, const std::string& message, int line) {
  try {
    action();
    // Reached only when action returns without throwing. Exceptions other than ScriptError pass
    // through to the caller.
    ADD_FAILURE() << "expected the script error \"" << message << "\"";
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.line(), line) << "for \"" << message << "\"";
  }
}

}  // namespace veltra::testing
