#include "app/cli.h"

#include <cstdlib>

namespace veltra {
namespace {

struct OptionHelp {
  const char* names;
  const char* text;
};

// Lines of at most 80 columns: the names column is 21 wide, the texts at most 59.
constexpr OptionHelp kOptions[] = {
    {"--batch", "render without a window: load, render, write the image"},
    {"--window", "insist on the window: status 1 when none can be opened"},
    {"-j N, --threads N", "run on N threads (default: every core the process may"},
    {"", "use): up to six of them read the scene ahead of its"},
    {"", "parser, one more prepares memory for its records, and"},
    {"", "all of them render"},
    {"--streams rows", "give each image row its own random stream, so that scenes"},
    {"", "with smooth shadows, fuzzy reflections, or adaptive"},
    {"", "sampling with jitter or depth of field, use every core;"},
    {"", "the image is then the same for any N, but not the image"},
    {"", "of one stream (which such scenes otherwise keep by"},
    {"", "rendering on one thread)"},
    {"--stats", "print the rays traced, on standard error, after the render"},
    {"-h, --help", "print this help and exit"},
    {"--version", "print the version and exit"},
};

constexpr OptionHelp kStatuses[] = {
    {"0", "the image was written; or the window was closed before a"},
    {"", "render, or an open veltra window was brought to the front"},
    {"1", "the hierarchy build or the search ran out of memory, or"},
    {"", "--window could not open a window"},
    {"2", "the scene has no camera, settings or surface block (in a batch"},
    {"", "run; the window shows its error box and waits instead)"},
    {"3", "the image file could not be created or written"},
    {"64", "the command line is wrong"},
    {"130, 143", "the render was interrupted by SIGINT or SIGTERM"},
    {"255", "the scene script has an error (the report gives its line)"},
};

template <std::size_t N>
void AppendTable(std::string& text, const OptionHelp (&rows)[N]) {
  std::size_t width = 0;
  for (const OptionHelp& row : rows) width = std::max(width, std::string(row.names).size());
  for (const OptionHelp& row : rows) {
    std::string names = row.names;
    text += "  " + names + std::string(width - names.size() + 2, ' ') + row.text + "\n";
  }
}

bool ParseThreadCount(const std::string& word, int& threads) {
  if (word.empty() || word.size() > 6) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  threads = std::atoi(word.c_str());
  return threads >= 1;
}

}  // namespace

std::string UsageText() {
  std::string text =
      "Usage: veltra [options] [SCENE]\n"
      "Renders the scene script SCENE (default: scene.vtr in the working directory) by\n"
      "ray tracing and writes the image the script's settings name. Include and output\n"
      "names are relative to the working directory.\n"
      "\n"
      "Without --batch the picture grows in a 240 x 320 window: a key release or a\n"
      "click starts the render, and the next one ends the program. Where no window\n"
      "can be opened, veltra says so on standard error and runs as with --batch.\n"
      "\nOptions:\n";
  AppendTable(text, kOptions);
  text += "\nExit status:\n";
  AppendTable(text, kStatuses);
  return text;
}

std::string VersionText() { return std::string("veltra ") + VELTRA_VERSION + "\n"; }

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& result, std::string& error) {
  bool have_scene = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (word == "-h" || word == "--help") {
      result.show_help = true;
    } else if (word == "--version") {
      result.show_version = true;
    } else if (word == "--stats") {
      result.show_statistics = true;
    } else if (word == "--batch") {
      result.window = WindowMode::kBatch;
    } else if (word == "--window") {
      result.window = WindowMode::kWindow;
    } else if (word == "-j" || word == "--threads") {
      if (!has_value || !ParseThreadCount(arguments[i + 1], result.threads)) {
        error = word + " takes a whole number of threads from 1 to 999999";
        return false;
      }
      ++i;
    } else if (word == "--streams") {
      if (!has_value || arguments[i + 1] != "rows") {
        error = "--streams takes the value rows";
        return false;
      }
      result.streams = StreamMode::kRows;
      ++i;
    } else if (!word.empty() && word[0] == '-' && word != "-") {
      error = "unknown option " + word + " (see --help)";
      return false;
    } else if (have_scene) {
      error = "only one scene may be given, not also " + word;
      return false;
    } else {
      result.scene_path = word;
      have_scene = true;
    }
  }
  return true;
}

}  // namespace veltra
