// The command line: veltra [options] [SCENE]. One table of options feeds both the parser and
// --help; the words are parsed into a CommandLine, which ResolveOptions turns into the
// RunOptions the rest of the program reads.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hierarchy/scene_index.h"
#include "scene/diagnostic.h"
#include "scene/parse_context.h"

namespace veltra {

enum class WindowMode { kAuto, kBatch, kWindow };
enum class StreamMode { kSingle, kRows };

// The words of the command line, as given.
struct CommandLine {
  std::string scene_path = "scene.vtr";  // relative to the working directory; "-": standard input
  WindowMode window = WindowMode::kAuto;
  int threads = 0;  // 0: every core the process may use
  StreamMode streams = StreamMode::kSingle;
  bool show_statistics = false;            // --stats: rays traced, on standard error
  bool show_phases = false;                // --phases: each phase's time, on standard error
  bool watch = false;                      // --watch: render again after every save
  DiagnosticOptions diagnostics;           // --diagnostics, -W: how errors and warnings are shown
  SettingsOverrides overrides;             // -o, -s, --aa, --set
  std::vector<std::string> include_dirs;   // -I, in the order given
  bool quiet = false;                      // -q: nothing on standard output but errors
  bool verbose = false;                    // -v: the summary line even when stderr is no terminal
  bool progress_json = false;              // --progress json: JSON lines on standard error
  std::vector<std::string> allowed_paths;  // --allow-path: more directories a scene may use
  bool show_help = false;
  bool show_version = false;
};

// ---- The option table ---------------------------------------------------------------------

// One option: its names, the word it takes, its --help text and what it does.
struct OptionSpec {
  const char* short_name;  // "-j", or nullptr
  const char* long_name;   // "--threads", or nullptr
  const char* argument;    // the value's name in --help ("N"), or nullptr for none
  // The --help text: lines of at most 59 columns, separated by '\n'.
  const char* help;
  // Applies the option. value is the word after it, or nullptr when the option takes none or
  // the command line ends first. word is the name as given, for the message. Returns false and
  // sets error to one line when the value is wrong.
  bool (*apply)(std::string_view word, const std::string* value, CommandLine& result,
                std::string& error);
};

// Every option, in the order --help lists them.
std::span<const OptionSpec> CommandLineOptions();

// Parses argv[1..]. Returns false and sets error to one line when the words are off. A value
// follows its option as the next word, or joined to it: "--threads=4", "-j4". After "--"
// every word is the scene.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& result,
                      std::string& error);

// The --help text, aligned.
std::string UsageText();
std::string VersionText();

// ---- The options of a run -----------------------------------------------------------------

// What a run reads of the command line, each choice settled once.
struct RunOptions {
  std::string scene_path = "scene.vtr";  // relative to the working directory; "-": standard input
  WindowMode window = WindowMode::kAuto;
  int threads = 1;               // at least 1: loading, building and rendering
  bool row_streams = false;      // each image row draws from its own random stream
  bool show_statistics = false;  // --stats: rays traced, on standard error after the render
  bool show_phases = false;      // --phases: each phase's time, on standard error after the run
  bool watch = false;            // --watch: after a render, render again whenever a file changes
  // How the search tests boxes, from the VELTRA_SIMD environment variable (the image is the
  // same either way); an unknown setting is taken as kAuto and noted before the build.
  BoxWidth box_width = BoxWidth::kAuto;
  bool box_width_unknown = false;
  DiagnosticOptions diagnostics;
  SettingsOverrides overrides;            // applied at the end of every settings block
  std::vector<std::string> include_dirs;  // searched for include files after the working one
  bool quiet = false;
  bool verbose = false;
  bool progress_json = false;
  // Keep the scene's includes and image inside the working directory, the scene's directory
  // and allowed_paths (the command line always does; a RunOptions made in code need not).
  bool confine_paths = false;
  std::vector<std::string> allowed_paths;
};

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCoreCount();

// Settles the command line's choices: a thread count of 0 becomes every usable core.
RunOptions ResolveOptions(const CommandLine& command_line);

}  // namespace veltra
