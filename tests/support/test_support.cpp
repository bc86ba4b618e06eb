#include "support/test_support.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltra::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veltra-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
  const std::filesystem::path full = std::filesystem::path(path_) / name;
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

int RunCommand(const std::string& dir, const std::string& command, std::string* output) {
  const std::string full = "cd '" + dir + "' && " + command + " 2>&1";
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ParseFixture::ParseFixture() = default;

void ParseFixture::Feed(const std::string& text, const std::string& name) {
  source_ = std::make_unique<Source>(name, text);
  scanner.source = source_.get();
}

void ExpectScriptError(const std::function<void()>& action, const std::string& message, int line) {
  try {
    action();
    ADD_FAILURE() << "expected the script error \"" << message << "\"";
  } catch (const ScriptError& error) {
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.line(), line) << "for \"" << message << "\"";
  }
}

}  // namespace veltra::testing
