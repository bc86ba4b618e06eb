// The command line: veltra [options] [SCENE].
#pragma once

#include <string>
#include <vector>

namespace veltra {

enum class WindowMode { kAuto, kBatch, kWindow };
enum class StreamMode { kSingle, kRows };

struct CommandLine {
  std::string scene_path = "scene.vtr";  // relative to the working directory
  WindowMode window = WindowMode::kAuto;
  int threads = 0;                        // 0: every core the process may use
  StreamMode streams = StreamMode::kSingle;
  bool show_statistics = false;         // --stats: rays traced, on standard error
  bool show_help = false;
  bool show_version = false;
};

// Parses argv[1..]. Returns false and sets error to one line when the words are off.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& result, std::string& error);

// The --help text, aligned.
std::string UsageText();
std::string VersionText();

}  // namespace veltra
