/*
 * Turns the words of a command line into the options of a run, and builds the help from the same
 * table that drives the parsing. ParseCommandLine walks the words, SplitOption finds the table
 * entry and cuts off a joined value, and the entry's apply function checks the value and stores it
 * in the CommandLine. An apply function that returns false has set the error text and ends the
 * parse. Settings given as options gather in the overrides as one text. ResolveOptions runs last
 * and fills in from the machine and the environment what the words left open.
 */
#include "app/cli.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "scene/settings.h"
#include "scene/settings_block.h"

namespace veltra {
namespace {

// A row of a plain help table. Each row prints as one line, so a longer text goes on in further
// rows whose names are empty.
struct OptionHelp {
  const char* names;
  const char* text;
};

// Six digits at most keep the number well inside an int, so atoi cannot overflow. Signs and blanks
// are refused, leading zeros are not: "007" gives 7. A zero is refused only after threads has been
// overwritten with it, so threads means nothing after false.
bool ParseThreadCount(const std::string& word, int& threads) {
  if (word.empty() || word.size() > 6) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  threads = std::atoi(word.c_str());
  return threads >= 1;
}

// The Apply functions share the signature the option table calls through: the option's name as
// typed, its value or null when it takes none, the result to change, and the error text to fill
// before returning false. This one and ApplyWindow write the same field, so the later option on
// the line wins.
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
    error = std::string(word) + " takes a whole number of threads from 1 to 999999, not '" +
            (value != nullptr ? *value : "") + "'";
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

// Adds a settings parameter to the overrides' text, a blank between each two.
void AddOverride(CommandLine& result, const std::string& parameter) {
  // Parameters stand in the order the options were given: "-s 320x240 --aa none" leaves the text:
  // resolution 320 240 antialiasing "none".
  std::string& text = result.overrides.text;
  if (!text.empty()) text += ' ';
  text += parameter;
}

// The digit limit is checked before atoi runs. Callers pass 9, and 999999999 still fits a 32-bit
// int, where a tenth digit could overflow it. As with the thread count, a zero returns false after
// number has been set.
bool ParseWholeNumber(const std::string& word, int most_digits, int& number) {
  if (word.empty() || word.size() > static_cast<std::size_t>(most_digits)) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  number = std::atoi(word.c_str());
  return number >= 1;
}

bool ApplyOutput(std::string_view, const std::string* value, CommandLine& result,
                 std::string& error) {
  const struct {
    const char* extension;
    int type;
  } kTypes[] = {
      {".png", kOutputPng}, {".ppm", kOutputPpm}, {".bmp", kOutputBmp}, {".tga", kOutputTga}};
  const std::string name = value != nullptr ? *value : "";
  for (const auto& [extension, type] : kTypes) {
    const std::string ending = extension;
    // Something must be left of the file name once the extension is cut: "pic.png" gives the name
    // pic and kOutputPng, and "a.b.png" gives a.b, but ".png" and "out/.png" are refused. The
    // comparison heeds case, so "pic.PNG" matches no row.
    if (name.size() > ending.size() && name.ends_with(ending) &&
        name[name.size() - ending.size() - 1] != '/') {
      result.overrides.output_name = name.substr(0, name.size() - ending.size());
      result.overrides.output_type = type;
      return true;
    }
  }
  error = "-o/--output takes a file name ending in .png, .ppm, .bmp or .tga, not '" + name + "'";
  return false;
}

bool ApplySize(std::string_view, const std::string* value, CommandLine& result,
               std::string& error) {
  const std::string size = value != nullptr ? *value : "";
  // Splits at the first x: "320x240" has it at 3, giving "320" and "240". In "320x240x2" the
  // second part is "240x2", which fails the digit check, and a capital X is not found at all.
  const std::size_t x = size.find('x');
  int width = 0;
  int height = 0;
  if (x == std::string::npos || !ParseWholeNumber(size.substr(0, x), 9, width) ||
      !ParseWholeNumber(size.substr(x + 1), 9, height)) {
    error = "-s/--size takes WIDTHxHEIGHT in pixels, each at least 1 (such as 320x240), not '" +
            size + "'";
    return false;
  }
  AddOverride(result, "resolution " + std::to_string(width) + " " + std::to_string(height));
  return true;
}

bool ApplyAa(std::string_view, const std::string* value, CommandLine& result, std::string& error) {
  const std::string mode = value != nullptr ? *value : "";
  // Only these three words get past here, so the quotes put around the mode below cannot be upset
  // by the value.
  if (mode != "none" && mode != "quick" && mode != "adaptive") {
    error = "--aa takes none, quick or adaptive, not '" + mode + "'";
    return false;
  }
  AddOverride(result, "antialiasing \"" + mode + "\"");
  return true;
}

bool ApplySet(std::string_view, const std::string* value, CommandLine& result, std::string& error) {
  const std::string parameter = value != nullptr ? *value : "";
  // Cuts out the first word to check it as the keyword. For "  background 0 0 0" start is 2 and
  // the next blank is at 12, so 10 characters are taken. With no blank after the keyword the
  // length comes out larger than the string, and substr stops at its end. A missing or blank value
  // gives an empty keyword.
  const std::size_t start = parameter.find_first_not_of(" \t");
  const std::string keyword =
      start == std::string::npos
          ? ""
          : parameter.substr(start, parameter.find_first_of(" \t", start) - start);
  if (!IsSettingsParameter(keyword)) {
    error = "--set takes a settings parameter and its values, such as 'resolution 64 48'; '" +
            keyword + "' is no settings parameter";
    return false;
  }
  // A newline or a comment would make the text mean more than one parameter.
  if (parameter.find_first_of("\n\r[;") != std::string::npos) {
    error = "--set takes one settings parameter on one line, without comments";
    return false;
  }
  // The parameter goes in as typed; its values are not checked here, only its keyword and the
  // characters above.
  AddOverride(result, parameter);
  return true;
}

bool ApplyIncludeDir(std::string_view, const std::string* value, CommandLine& result,
                     std::string& error) {
  const std::string dir = value != nullptr ? *value : "";
  struct stat info {};
  // stat follows symbolic links, so a link to a directory counts as one. A relative name is looked
  // up from the working directory at the time of parsing.
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // Appended in place: GCC 12 with profile feedback warns falsely on assigning the sum.
    error.assign("-I takes a directory to search for include files; '")
        .append(dir)
        .append("' is none");
    return false;
  }
  // Repeated -I options add up, in the order given.
  result.include_dirs.push_back(dir);
  return true;
}

bool ApplyQuiet(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.quiet = true;
  return true;
}

bool ApplyVerbose(std::string_view, const std::string*, CommandLine& result, std::string&) {
  result.verbose = true;
  return true;
}

bool ApplyProgress(std::string_view, const std::string* value, CommandLine& result,
                   std::string& error) {
  if (value == nullptr || *value != "json") {
    error = "--progress takes the value json";
    return false;
  }
  result.progress_json = true;
  return true;
}

bool ApplyDiagnostics(std::string_view, const std::string* value, CommandLine& result,
                      std::string& error) {
  const std::string form = value != nullptr ? *value : "";
  if (form != "text" && form != "json") {
    error = "--diagnostics takes text or json, not '" + form + "'";
    return false;
  }
  // Because text is accepted as well as json, a later option can undo an earlier one.
  result.diagnostics.format = form == "json" ? DiagnosticFormat::kJson : DiagnosticFormat::kText;
  return true;
}

bool ApplyWarnings(std::string_view, const std::string* value, CommandLine& result,
                   std::string& error) {
  const std::string mode = value != nullptr ? *value : "";
  // The mode is replaced, not combined, so the last -W on the line decides.
  if (mode == "error") {
    result.diagnostics.warnings = WarningMode::kError;
  } else if (mode == "none") {
    result.diagnostics.warnings = WarningMode::kNone;
  } else {
    error = "-W takes error or none, not '" + mode + "'";
    return false;
  }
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

bool ApplyAllowPath(std::string_view word, const std::string* value, CommandLine& result,
                    std::string& error) {
  // Unlike -I, this does not look at the disk: only a missing or empty name is refused here, and a
  // directory that does not exist is accepted.
  if (value == nullptr || value->empty()) {
    error.assign(word).append(" takes a directory");
    return false;
  }
  result.allowed_paths.push_back(*value);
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

// Lines of at most 80 columns: the names column is 22 wide, the texts at most 54.
constexpr OptionSpec kOptions[] = {
    {nullptr, "--batch", nullptr, "render without a window: load, render, write the\nimage",
     ApplyBatch},
    {nullptr, "--window", nullptr, "insist on the window: status 1 when none can be\nopened",
     ApplyWindow},
    {"-o", "--output", "FILE",
     "write the image to FILE, of the type its extension\n"
     "names (.png, .ppm, .bmp, .tga), not the scene's",
     ApplyOutput},
    {"-s", "--size", "WxH", "render W x H pixels, not the scene's resolution", ApplySize},
    {nullptr, "--aa", "MODE", "anti-aliasing none, quick or adaptive", ApplyAa},
    {nullptr, "--set", "'KEY VALUES'",
     "one settings parameter, as if written at the end of\n"
     "the settings block (--set 'background 0 0 0')",
     ApplySet},
    {"-I", nullptr, "DIR",
     "search DIR for include and mesh files after the\n"
     "working directory (may be given more than once)",
     ApplyIncludeDir},
    {"-j", "--threads", "N",
     "run on N threads (default: every core the process may\n"
     "use): up to six of them read the scene ahead of its\n"
     "parser, one more prepares memory for its records, and\n"
     "all of them render",
     ApplyThreads},
    {nullptr, "--streams", "rows",
     "give each image row its own random stream, so that\n"
     "scenes with smooth shadows, fuzzy reflections, or\n"
     "adaptive sampling with jitter or depth of field, use\n"
     "every core; the image is then the same for any N, but\n"
     "not the image of one stream (which such scenes\n"
     "otherwise keep by rendering on one thread)",
     ApplyStreams},
    {"-q", "--quiet", nullptr, "print nothing on standard output but errors", ApplyQuiet},
    {"-v", "--verbose", nullptr,
     "print the summary line (file, size, time, threads,\n"
     "rays per second) on standard error even when it is\n"
     "no terminal",
     ApplyVerbose},
    {nullptr, "--progress", "json",
     "report each phase (load, build, render, write) and the\n"
     "rows done, the seconds taken and an estimate of those\n"
     "left, as JSON lines on standard error (with\n"
     "--diagnostics json, warnings and errors come so too)",
     ApplyProgress},
    {nullptr, "--diagnostics", "FORM",
     "show script errors and warnings on standard error as\n"
     "text (FILE:LINE:COLUMN: error: ..., the default) or\n"
     "as json (one object per line)",
     ApplyDiagnostics},
    {"-W", nullptr, "error|none", "make warnings errors (status 255), or show none", ApplyWarnings},
    {nullptr, "--stats", nullptr, "print the rays traced, on standard error, after the\nrender",
     ApplyStats},
    {nullptr, "--phases", nullptr,
     "print how long the load, build, render and write\n"
     "phases took, on standard error, after a batch run;\n"
     "with --watch in the window, how long after each save\n"
     "the preview and the image were done; under mpirun,\n"
     "rank 0 prints every rank's",
     ApplyPhases},
    {nullptr, "--watch", nullptr,
     "after the render, watch the scene and the files it\n"
     "includes: each save renders again (the render in\n"
     "flight is dropped), rewriting the image; errors are\n"
     "shown and the watching goes on until Ctrl-C, SIGTERM\n"
     "or the window is closed",
     ApplyWatch},
    {nullptr, "--allow-path", "DIR",
     "let the scene include files and meshes from DIR and\n"
     "write its image there (repeatable); by default only\n"
     "the working directory, the scene file's and the -I\n"
     "ones, with what lies below them, are allowed",
     ApplyAllowPath},
    {"-h", "--help", nullptr, "print this help and exit", ApplyHelp},
    {nullptr, "--version", nullptr, "print the version and exit", ApplyVersion},
};

// AppendTable prints these rows one by one without wrapping them, so each text has to be broken by
// hand to fit the line.
constexpr OptionHelp kEnvironment[] = {
    {"VELTRA_SIMD", "how boxes are tested: sse2 one at a time, avx2 four at a"},
    {"", "time (where the processor has AVX2), empty or unset picks"},
    {"", "by the processor; the image is the same either way"},
};

// These texts are written by hand and not derived from the exit status constants, so a change to a
// status has to be made here too.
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
    {"255", "the scene script has an error (the report gives its line), or"},
    {"", "a warning with -W error"},
};

// names must be no longer than width: the difference is unsigned and would wrap round to an
// enormous count of blanks. With width 22, "--batch" is followed by 15 + 2 blanks, so the text
// starts after 2 + 7 + 17 = 26 characters, and 54 more fill the 80 columns.
void AppendRow(std::string& text, std::size_t width, const std::string& names,
               std::string_view line) {
  text += "  " + names + std::string(width - names.size() + 2, ' ');
  text += line;
  text += "\n";
}

// A table of rows, each text on one line.
template <std::size_t N>
void AppendTable(std::string& text, const OptionHelp (&rows)[N]) {
  // The width is that of the longest name, measured over all rows before the first is written,
  // which keeps AppendRow's padding from going below zero.
  std::size_t width = 0;
  for (const OptionHelp& row : rows) width = std::max(width, std::string(row.names).size());
  for (const OptionHelp& row : rows) AppendRow(text, width, row.names, row.text);
}

// "-j N, --threads N": each name with the option's value.
std::string NamesColumn(const OptionSpec& option) {
  std::string names;
  for (const char* name : {option.short_name, option.long_name}) {
    // An option may have only one of the two names, and the comma goes in only once a name is
    // there: -I gives "-I DIR", while --output gives "-o FILE, --output FILE", 22 characters.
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
    // Writes one row for each line of the help text. On the last line find gives npos, so substr
    // takes all that is left and the loop ends after writing it. names is cleared after the first
    // row, which leaves the names column blank on the later ones.
    for (;;) {
      const std::size_t end = rest.find('\n');
      AppendRow(text, width, names, rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      names.clear();
    }
  }
}

// Matches whole names only: neither a shortened name nor one with a value joined to it is found.
// The null checks must come first, since comparing a string_view with a null pointer would read
// through it. The pointer returned leads into kOptions and stays valid for the whole run.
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
      "Renders the scene script SCENE (default: scene.vtr in the working directory; -:\n"
      "the standard input) by ray tracing and writes the image the script's settings\n"
      "name. Include and output names are relative to the working directory, and\n"
      "must stay inside it, the scene file's directory, or a -I or --allow-path one.\n"
      "\n"
      "Without --batch the picture grows in a window sized to the image: a key\n"
      "release or a click starts the render, and the next one ends the program. Where\n"
      "no window can be opened, veltra says so on standard error and runs as with\n"
      "--batch.\n"
      "\nOptions:\n";
  // The options come from the table the parser uses, so an entry added there shows up in the help
  // without a change here.
  AppendOptions(text);
  text += "\nEnvironment:\n";
  AppendTable(text, kEnvironment);
  text += "\nExit status:\n";
  AppendTable(text, kStatuses);
  return text;
}

std::string VersionText() {
  return std::string("veltra ") + VELTRA_VERSION + "\n";
}

// The span refers to the constant table itself, so callers may keep it.
std::span<const OptionSpec> CommandLineOptions() {
  return kOptions;
}

// The option a word names and the value joined to it, if any: "--threads=4", "-j4".
const OptionSpec* SplitOption(const std::string& word, std::string& joined, bool& has_joined) {
  // joined is written only when a value is attached, so callers go by has_joined. That also tells
  // "--threads=", with an empty value, from "--threads", whose value is the next word.
  has_joined = false;
  if (word.starts_with("--")) {
    // Only the first equals sign splits: "--output=a=b.png" has the value "a=b.png". Without one,
    // substr(0, npos) looks up the whole word.
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      joined = word.substr(equals + 1);
      has_joined = true;
    }
    return FindOption(word.substr(0, equals));
  }
  // The whole word is tried first, then its first two characters with the rest as the value: "-j4"
  // is -j with "4", and "-Werror" is -W with "error". The short option must take a value, so "-qv"
  // is not read as -q and -v but is unknown.
  if (const OptionSpec* whole = FindOption(word)) return whole;
  const OptionSpec* option = FindOption(word.substr(0, 2));
  if (option == nullptr || option->argument == nullptr) return nullptr;
  joined = word.substr(2);
  has_joined = true;
  return option;
}

// Options take effect as they are met, so after false the result holds those before the faulty
// word. With no words at all it returns true and leaves the result as it came.
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& result,
                      std::string& error) {
  bool have_scene = false;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!options_done && word == "--") {
      options_done = true;
      continue;
    }
    // A lone "-" and an empty word count as the scene, and so does anything after "--", which lets
    // a scene's name begin with a dash. SplitOption therefore gets words of at least two
    // characters.
    if (options_done || word.empty() || word[0] != '-' || word == "-") {
      if (have_scene) {
        error = "only one scene may be given, not also " + word;
        return false;
      }
      result.scene_path = word;
      have_scene = true;
      continue;
    }
    std::string joined;
    bool has_joined = false;
    const OptionSpec* option = SplitOption(word, joined, has_joined);
    if (option == nullptr) {
      error = "unknown option " + word + " (see --help)";
      return false;
    }
    // Takes the joined value off the end for use in messages: "--threads=4" leaves "--threads=",
    // whose equals sign is dropped at the apply call, and "-j4" leaves "-j".
    const std::string name = word.substr(0, has_joined ? word.size() - joined.size() : word.size());
    // An empty joined value is refused as well, so "--quiet=" fails just as "--quiet=1" does.
    if (option->argument == nullptr && has_joined) {
      error = "option " + word.substr(0, word.find('=')) + " takes no value";
      return false;
    }
    const std::string* value = nullptr;
    if (has_joined) {
      value = &joined;
    } else if (option->argument != nullptr) {
      if (i + 1 >= arguments.size()) {
        error = word + " needs a value: " + option->argument;
        return false;
      }
      // The next word is taken whatever it looks like, even "--" or another option's name. Moving
      // i past it keeps it from being read again as an option or as the scene.
      value = &arguments[++i];
    }
    if (!option->apply(name.ends_with("=") ? name.substr(0, name.size() - 1) : name, value, result,
                       error)) {
      return false;
    }
  }
  return true;
}

int UsableCoreCount() {
  // Counts the processors this process may run on, not those of the machine: bound to 4 of 16, it
  // gets 4. The call can fail, for one when the kernel's mask is larger than cpu_set_t. The count
  // then comes from hardware_concurrency, which may be 0 when unknown, hence the lower bound of 1.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Reads the process's affinity and environment as well as the command line, so equal command lines
// can give different options.
RunOptions ResolveOptions(const CommandLine& command_line) {
  RunOptions options;
  options.scene_path = command_line.scene_path;
  options.window = command_line.window;
  // A count given with -j is at least 1, so zero can stand for none given.
  options.threads = command_line.threads > 0 ? command_line.threads : UsableCoreCount();
  options.row_streams = command_line.streams == StreamMode::kRows;
  options.show_statistics = command_line.show_statistics;
  options.show_phases = command_line.show_phases;
  options.watch = command_line.watch;
  // getenv gives null when the variable is unset, and that null is handed on as it is.
  options.box_width = BoxWidthFromSetting(std::getenv("VELTRA_SIMD"), &options.box_width_unknown);
  options.diagnostics = command_line.diagnostics;
  options.overrides = command_line.overrides;
  options.include_dirs = command_line.include_dirs;
  options.quiet = command_line.quiet;
  options.verbose = command_line.verbose;
  options.progress_json = command_line.progress_json;
  // Set for every command line; no option turns it off, and --allow-path only adds directories to
  // the list.
  options.confine_paths = true;
  options.allowed_paths = command_line.allowed_paths;
  return options;
}

}  // namespace veltra
