#include "app/cli.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace veltra {
namespace {

struct OptionHelp {
  const char* names;
  const char* text;
};

bool ParseThreadCount(const std::string& word, int& threads) {
  if (word.empty() || word.size() > 6) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  threads = std::atoi(word.c_str());
  return threads >= 1;
}

bool ApplyBatch(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.window = WindowMode::kBatch;
  return true;
}

bool ApplyWindow(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.window = WindowMode::kWindow;
  return true;
}

bool ApplyThreads(std::string_view word, const std::string* value, CommandLine& result,
                  std::string& error) {
  if (value == nullptr || !ParseThreadCount(*value, result.threads)) {
    error = std::string(word) + " takes a whole number of threads from 1 to 999999";
    return false;
  }
  return true;
}

bool ApplyStreams(std::string_view, const std::string* value, CommandLine& result,
                  std::string& error) {
  if (value == nullptr || *value != "rows") {
    error = "--streams takes the value rows";
    return false;
  }
  result.streams = StreamMode::kRows;
  return true;
}

bool ApplyStats(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.show_statistics = true;
  return true;
}

bool ApplyPhases(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.show_phases = true;
  return true;
}

bool ApplyWatch(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.watch = true;
  return true;
}

bool ApplyHelp(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.show_help = true;
  return true;
}

bool ApplyVersion(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.show_version = true;
  return true;
}

// Lines of at most 80 columns: the names column is 21 wide, the texts at most 59.
constexpr OptionSpec kOptions[] = {
    {nullptr, "--batch", nullptr, "render without a window: load, render, write the image",
     ApplyBatch},
    {nullptr, "--window", nullptr, "insist on the window: status 1 when none can be opened",
     ApplyWindow},
    {"-j", "--threads", "N",
     "run on N threads (default: every core the process may\n"
     "use): up to six of them read the scene ahead of its\n"
     "parser, one more prepares memory for its records, and\n"
     "all of them render",
     ApplyThreads},
    {nullptr, "--streams", "rows",
     "give each image row its own random stream, so that scenes\n"
     "with smooth shadows, fuzzy reflections, or adaptive\n"
     "sampling with jitter or depth of field, use every core;\n"
     "the image is then the same for any N, but not the image\n"
     "of one stream (which such scenes otherwise keep by\n"
     "rendering on one thread)",
     ApplyStreams},
    {nullptr, "--stats", nullptr, "print the rays traced, on standard error, after the render",
     ApplyStats},
    {nullptr, "--phases", nullptr,
     "print how long the load, build, render and write phases\n"
     "took, on standard error, after a batch run",
     ApplyPhases},
    {nullptr, "--watch", nullptr,
     "after the render, watch the scene and the files it\n"
     "includes: each save renders again (the render in flight\n"
     "is dropped), rewriting the image; errors are shown and\n"
     "the watching goes on until Ctrl-C, SIGTERM or the window\n"
     "is closed",
     ApplyWatch},
    {"-h", "--help", nullptr, "print this help and exit", ApplyHelp},
    {nullptr, "--version", nullptr, "print the version and exit", ApplyVersion},
};

constexpr OptionHelp kEnvironment[] = {
    {"VELTRA_SIMD", "how boxes are tested: sse2 one at a time, avx2 four at a"},
    {"", "time (where the processor has AVX2), empty or unset picks"},
    {"", "by the processor; the image is the same either way"},
};

constexpr OptionHelp kStatuses[] = {
    {"0", "the image was written; or the window was closed before a"},
    {"", "render, or an open veltra window was brought to the front"},
    {"1", "memory ran out while the hierarchy was built or the image"},
    {"", "rendered, on any number of threads (no image is written, an"},
    {"", "earlier one of the name stays); or --window could not open"},
    {"", "a window"},
    {"2", "the scene has no camera, settings or surface block (in a batch"},
    {"", "run; the window shows its error box and waits instead)"},
    {"3", "the image file could not be created or written"},
    {"5", "under mpirun: a rank died or was killed before its rows were"},
    {"", "in (rank 0 names it and the rows lost), or MPI could not start"},
    {"64", "the command line is wrong"},
    {"128 + N", "the render was ended by signal N: 130 for SIGINT, 143 for"},
    {"", "SIGTERM, 129 SIGHUP, 131 SIGQUIT, 141 SIGPIPE, ... (no image"},
    {"", "written, an earlier one of the name stays)"},
    {"255", "the scene script has an error (the report gives its line)"},
};

void AppendRow(std::string& text, std::size_t width, const std::string& names,
               std::string_view line) {
  text += "  " + names + std::string(width - names.size() + 2, ' ');
  text += line;
  text += "\n";
}

// A table of rows, each text on one line.
template <std::size_t N>
void AppendTable(std::string& text, const OptionHelp (&rows)[N]) {
  std::size_t width = 0;
  for (const OptionHelp& row : rows) width = std::max(width, std::string(row.names).size());
  for (const OptionHelp& row : rows) AppendRow(text, width, row.names, row.text);
}

// "-j N, --threads N": each name with the option's value.
std::string NamesColumn(const OptionSpec& option) {
  std::string names;
  for (const char* name : {option.short_name, option.long_name}) {
    if (name == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += name;
    if (option.argument != nullptr) names += std::string(" ") + option.argument;
  }
  return names;
}

// The options, their help texts' later lines under the first with the names column empty.
void AppendOptions(std::string& text) {
  std::size_t width = 0;
  for (const OptionSpec& option : kOptions) width = std::max(width, NamesColumn(option).size());
  for (const OptionSpec& option : kOptions) {
    std::string names = NamesColumn(option);
    std::string_view rest = option.help;
    for (;;) {
      const std::size_t end = rest.find('\n');
      AppendRow(text, width, names, rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      names.clear();
    }
  }
}

const OptionSpec* FindOption(std::string_view word) {
  for (const OptionSpec& option : kOptions) {
    if ((option.short_name != nullptr && word == option.short_name) ||
        (option.long_name != nullptr && word == option.long_name)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::string UsageText() {
  std::string text =
      "Usage: veltra [options] [SCENE]\n"
      "Renders the scene script SCENE (default: scene.vtr in the working directory) by\n"
      "ray tracing and writes the image the script's settings name. Include and output\n"
      "names are relative to the working directory.\n"
      "\n"
      "Without --batch the picture grows in a window sized to the image: a key\n"
      "release or a click starts the render, and the next one ends the program. Where\n"
      "no window can be opened, veltra says so on standard error and runs as with\n"
      "--batch.\n"
      "\nOptions:\n";
  AppendOptions(text);
  text += "\nEnvironment:\n";
  AppendTable(text, kEnvironment);
  text += "\nExit status:\n";
  AppendTable(text, kStatuses);
  return text;
}

std::string VersionText() { return std::string("veltra ") + VELTRA_VERSION + "\n"; }

std::span<const OptionSpec> CommandLineOptions() {
  return kOptions;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& result, std::string& error) {
  bool have_scene = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (const OptionSpec* option = FindOption(word)) {
      const bool takes_value = option->argument != nullptr;
      const std::string* value =
          takes_value && i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
      if (!option->apply(word, value, result, error)) return false;
      if (takes_value) ++i;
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

int UsableCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

RunOptions ResolveOptions(const CommandLine& command_line) {
  RunOptions options;
  options.scene_path = command_line.scene_path;
  options.window = command_line.window;
  options.threads = command_line.threads > 0 ? command_line.threads : UsableCoreCount();
  options.row_streams = command_line.streams == StreamMode::kRows;
  options.show_statistics = command_line.show_statistics;
  options.show_phases = command_line.show_phases;
  options.watch = command_line.watch;
  options.box_width = BoxWidthFromSetting(std::getenv("VELTRA_SIMD"), &options.box_width_unknown);
  return options;
}

}  // namespace veltra
