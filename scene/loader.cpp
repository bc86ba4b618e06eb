#include "scene/loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "core/memory_giver.h"
#include "core/page_warmer.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/mesh_block.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/camera_block.h"
#include "scene/declarations.h"
#include "scene/light_block.h"
#include "scene/parse_context.h"
#include "scene/scene_checks.h"
#include "scene/script_messages.h"
#include "scene/settings_block.h"
#include "scene/source.h"
#include "scene/surface_block.h"

namespace veltra {
namespace {

void ParseInclude(ParseContext& context);

// What a top-level keyword starts, and the block count it raises (if any). A block named by a
// word the keyword table does not hold has the code of a plain word and its text.
struct TopLevelEntry {
  int code;
  void (*parse)(ParseContext& context);
  long LoadCounts::*block_count;
  std::string_view word = {};
};

constexpr TopLevelEntry kTopLevel[] = {
    {kTokenInclude, ParseInclude, nullptr},
    {kTokenDeclare, ParseDeclaration, nullptr},
    {kTokenCamera, ParseCamera, &LoadCounts::camera_count},
    {kTokenLight, ParseLight, &LoadCounts::light_block_count},
    {kTokenSettings, ParseSettings, &LoadCounts::settings_count},
    {kTokenSurface, ParseSurface, &LoadCounts::surface_block_count},
    {kTokenPlane, ParsePlane, nullptr},
    {kTokenSphere, ParseSphere, nullptr},
    {kTokenCone, ParseCone, nullptr},
    {kTokenRing, ParseRing, nullptr},
    {kTokenDisc, ParseDisc, nullptr},
    {kTokenPolygon, ParsePolygon, nullptr},
    {kTokenCylinder, ParseCylinder, nullptr},
    {kTokenTriangle, ParseTriangle, nullptr},
    {kTokenPatch, ParsePatch, nullptr},
    {kTokenSmoothTriangle, ParsePatch, nullptr},
    {kTokenWord, ParseMesh, nullptr, "mesh"},
};

const TopLevelEntry* FindTopLevelEntry(int code, std::string_view text) {
  for (const TopLevelEntry& entry : kTopLevel) {
    if (entry.code == code && (code != kTokenWord || entry.word == text)) return &entry;
  }
  return nullptr;
}

// Makes a script the one being read for as long as it lives, and the chain of open scripts
// one longer; both are restored however the reading ends.
class OpenScript {
 public:
  OpenScript(ParseContext& context, const std::string& path, const std::string& identity,
             Source& source)
      : context_(context), outer_(context.scanner.source) {
    context_.open_files.push_back(path);
    context_.open_identities.push_back(identity);
    context_.open_sources.push_back(&source);
    context_.scanner.source = &source;
  }
  ~OpenScript() {
    // The last token's text lies in the script that closes.
    context_.scanner.token_text = {};
    context_.scanner.source = outer_;
    context_.open_files.pop_back();
    context_.open_identities.pop_back();
    context_.open_sources.pop_back();
  }
  OpenScript(const OpenScript&) = delete;
  OpenScript& operator=(const OpenScript&) = delete;

 private:
  ParseContext& context_;
  Source* outer_;
};

// Refuses a script that is already being read (an include cycle) or one nested too deep.
void CheckIncludeChain(const ParseContext& context, const std::string& name,
                       const std::string& identity) {
  for (const std::string& open : context.open_identities) {
    if (open == identity) ParseError(context.scanner, " Scene file: " + name + " includes itself");
  }
  if (context.open_files.size() >= kMaxIncludeDepth) {
    ParseError(context.scanner, " Scene file: " + name + " nested deeper than 64 included files");
  }
}

// Why the system refuses to open path, as its error text says.
std::string OpenFailureReason(const std::string& path) {
  if (path == "-") return "the standard input cannot be read";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return "it cannot be read";
}

[[noreturn]] void FailToOpen(const ParseContext& context, const std::string& shown_name,
                             const std::string& path, ErrorCause cause) {
  std::string report = "\n Scene file: " + shown_name + " could no be opened\n";
  ErrorFacts facts = FactsAt(context.scanner, cause);
  facts.found_text = shown_name;
  if (cause == ErrorCause::kCannotOpen) facts.reason = OpenFailureReason(path);
  throw ScriptError(context.scanner.line, report, report, std::move(facts));
}

// Where offset lies in the script at path; line 1, column 1 when it cannot be read again.
ScriptPlace PlaceIn(ParseContext& context, const std::string& path, std::uint64_t offset) {
  const std::unique_ptr<TextStream> text = context.files.Reread(path);
  if (text == nullptr) return {};
  return LocateOffset(*text, offset);
}

// Gives an error found in the script at path its diagnostic, placed at the script's last
// token; or, for one found in a script it includes, adds this script's include line.
void PlaceError(ParseContext& context, ScriptError& error, const std::string& shown_name,
                const std::string& path, const Source& source) {
  if (error.placed()) return;
  const ScriptPlace place = PlaceIn(context, path, source.LastTokenOffset());
  if (error.diagnostic()) {
    error.diagnostic()->included_from.push_back({ShownScriptName(shown_name), place.line});
    return;
  }
  const ErrorFacts& facts = error.facts();
  int block_line = 0;
  if (facts.block_code != 0) block_line = PlaceIn(context, path, facts.block_offset).line;
  Diagnostic diagnostic;
  diagnostic.file = ShownScriptName(shown_name);
  diagnostic.message = DescribeScriptError(error, context.declarations, block_line);
  PlaceDiagnostic(diagnostic, place);
  error.diagnostic() = std::move(diagnostic);
}

// Reads the top-level blocks of the script being read, up to its end.
void ParseTopLevel(ParseContext& context) {
  Scanner& scanner = context.scanner;
  while (NextToken(scanner) != kTokenEnd) {
    const TopLevelEntry* entry = FindTopLevelEntry(scanner.token_code, scanner.token_text);
    if (entry == nullptr) {
      context.console.Print("\n Scene parser returned error: %d '%s'\n", scanner.token_code,
                            std::string(scanner.token_text).c_str());
      ParseError(scanner, " Unkown term");
    }
    scanner.block_code = entry->code;
    scanner.block_offset = scanner.source->LastTokenOffset();
    scanner.parameter_code = 0;
    KeptPlace surface_place;
    if (entry->code == kTokenSurface) KeepBlockPlace(context, surface_place);
    if (entry->code == kTokenCamera) KeepBlockPlace(context, context.notes.camera);
    entry->parse(context);
    if (entry->code == kTokenSurface) CheckSurfaceTerms(context, surface_place);
    scanner.block_code = 0;
    if (entry->block_count != nullptr) ++(context.counts.*entry->block_count);
  }
}

// Reads the script named shown_name in the messages, opened as path.
void ReadScript(ParseContext& context, const std::string& shown_name, const std::string& path) {
  const std::string identity = context.files.IdentityOf(path);
  CheckIncludeChain(context, shown_name, identity);
  const std::unique_ptr<Source> source = context.files.Open(path, shown_name);
  if (source == nullptr) FailToOpen(context, shown_name, path, ErrorCause::kCannotOpen);
  source->LendThreads(context.lex_threads);
  OpenScript open(context, std::filesystem::path(path).lexically_normal().string(), identity,
                  *source);
  context.console.Print("\n Parsing %s", shown_name.c_str());
  try {
    try {
      ParseTopLevel(context);
    } catch (const SourceReadError&) {
      FailToOpen(context, shown_name, path, ErrorCause::kCannotRead);
    }
  } catch (ScriptError& error) {
    PlaceError(context, error, shown_name, path, *source);
    throw;
  }
}

// The name is a handheld path: "\" separates its directories.
void ParseInclude(ParseContext& context) {
  ReadString(context.scanner);
  const std::string name = context.scanner.last_string;
  if (++context.include_openings > kMaxIncludeOpenings) {
    ParseError(context.scanner, " Scene file: " + name + " is one include too many (at most " +
                                    std::to_string(kMaxIncludeOpenings) + " in one load)");
  }
  const std::string path = FindInIncludeDirs(context, ToLocalPath(name));
  if (!MayRead(context.path_policy, path)) {
    const std::string report = "\n Scene file: " + name + " is outside the scene's directories\n";
    throw ScriptError(context.scanner.line, report, report);
  }
  ReadScript(context, name, path);
}

void ReportMissingBlock(ParseContext& context, const std::string& scene_name, const char* report,
                        const char* block) {
  context.console.Write(report);
  Diagnostic diagnostic;
  diagnostic.file = ShownScriptName(scene_name);
  diagnostic.message = std::string("the scene has no ") + block + " block";
  EmitDiagnostic(context.console, context.diagnostics.format, diagnostic);
}

// Returns false after printing the message of the first block the scene lacks.
bool CheckRequiredBlocks(ParseContext& context, const std::string& scene_name) {
  const LoadCounts& counts = context.counts;
  if (counts.camera_count == 0) {
    ReportMissingBlock(context, scene_name, " Missing camera!", "camera");
    return false;
  }
  if (counts.settings_count == 0) {
    ReportMissingBlock(context, scene_name, " Missing settings!", "settings");
    return false;
  }
  if (counts.surface_block_count == 0) {
    ReportMissingBlock(context, scene_name, " Missing surface!", "surface");
    return false;
  }
  if (counts.light_block_count == 0)
    context.console.Write(" Warning: scene doesn't contain any light.");
  return true;
}

void PrintStatistics(ParseContext& context) {
  const LoadCounts& counts = context.counts;
  Console& console = context.console;
  console.Print("\n\n Number of sphere(s):\t\t%ld\n", counts.sphere);
  console.Print(" Number of ring(s):\t\t%ld\n", counts.ring);
  console.Print(" Number of plane(s):\t\t%ld\n", counts.plane);
  console.Print(" Number of cone(s):\t\t%ld\n", counts.cone);
  console.Print(" Number of cylinder(s):\t\t%ld\n", counts.cylinder);
  console.Print(" Number of disc(s):\t\t%ld\n", counts.disc);
  console.Print(" Number of polygon(s):\t\t%ld\n", counts.polygon);
  console.Print(" Number of triangle(s):\t\t%ld\n", counts.triangle);
  console.Print(" Number of patch(es):\t\t%ld\n", counts.patch);
  console.Print(" Number of surface(s):\t\t%ld\n", counts.surface);
  console.Print(" Number of light(s):\t\t%ld\n", counts.light);
}

// While a load runs, and when it has more spare threads than its scripts lex on, one of them
// faults the store's large blocks in ahead of the parser.
class StoreWarming {
 public:
  explicit StoreWarming(ParseContext& context) : context_(context) {
    if (context.lex_threads.spare <= Source::kMostHelpers) return;
    --context.lex_threads.spare;
    took_thread_ = true;
    warmer_.emplace();
    context.scene.lists.store.set_warmer(&*warmer_);
  }
  ~StoreWarming() {
    Stop();
    if (took_thread_) ++context_.lex_threads.spare;
  }
  StoreWarming(const StoreWarming&) = delete;
  StoreWarming& operator=(const StoreWarming&) = delete;

  // Ends the warming (the store then frees the block it made ahead); false when none ran.
  bool Stop() {
    if (!warmer_) return false;
    context_.scene.lists.store.set_warmer(nullptr);
    warmer_.reset();
    return true;
  }

 private:
  ParseContext& context_;
  bool took_thread_ = false;
  std::optional<PageWarmer> warmer_;
};

// When an allocation of the parser fails, the scripts being read stop lexing ahead and give
// their helpers' memory back, and the allocation is tried again: a load on many threads runs
// out of memory where it would on one.
class LookAheadMemory final : public MemoryGiver {
 public:
  explicit LookAheadMemory(ParseContext& context) : context_(context) {}
  bool GiveBack() override {
    context_.lex_threads.short_of_memory = true;
    bool gave = false;
    for (Source* source : context_.open_sources) gave = source->LexAlone() || gave;
    return gave;
  }

 private:
  ParseContext& context_;
};

// What the store may have back when a block cannot be had: the warming, then the look-ahead.
// Only the store asks for the warming: a block is never being warmed or handed over then.
class LoadMemory final : public MemoryGiver {
 public:
  LoadMemory(ParseContext& context, StoreWarming& warming)
      : context_(context), warming_(warming), look_ahead_(context), giving_(look_ahead_) {
    context_.scene.lists.store.set_memory_giver(this);
  }
  ~LoadMemory() override { context_.scene.lists.store.set_memory_giver(nullptr); }
  LoadMemory(const LoadMemory&) = delete;
  LoadMemory& operator=(const LoadMemory&) = delete;

  bool GiveBack() override {
    const bool stopped = warming_.Stop();
    return look_ahead_.GiveBack() || stopped;
  }

 private:
  ParseContext& context_;
  StoreWarming& warming_;
  LookAheadMemory look_ahead_;
  GivingBackOnThisThread giving_;  // the parser's other allocations
};

}  // namespace

int ParseSceneFile(ParseContext& context, const std::string& name) {
  ReadScript(context, name, name);
  return 0;
}

int LoadScene(ParseContext& context, const std::string& name) {
  context.counts = LoadCounts{};
  context.include_openings = 0;
  context.lex_threads.short_of_memory = false;
  // A load that failed while opening a script may have left part of its chain.
  context.open_files.clear();
  context.open_identities.clear();
  context.open_sources.clear();
  context.notes = LoadNotes{};
  context.scanner.block_code = 0;
  context.scanner.parameter_code = 0;
  context.scanner.token_text = {};
  context.current_surface = Surface{};
  context.shared_surface = nullptr;
  try {
    try {
      StoreWarming warming(context);
      const LoadMemory memory(context, warming);
      if (ParseSceneFile(context, name) != 0) return -1;
      // The patches' normals are all in: their lookup goes, and the table takes only its size.
      if (context.scene.lists.patch_normals != nullptr) context.scene.lists.patch_normals->Finish();
    } catch (const std::bad_alloc&) {
      ParseError(context.scanner, " memory allocation failed");
    }
  } catch (ScriptError& error) {
    // An error outside every script: the scene file itself cannot be opened, or memory ran out.
    if (!error.diagnostic()) {
      Diagnostic diagnostic;
      diagnostic.message = DescribeScriptError(error, context.declarations, 0);
      error.diagnostic() = std::move(diagnostic);
    }
    EmitDiagnostic(context.console, context.diagnostics.format, *error.diagnostic());
    throw;
  }
  if (!CheckRequiredBlocks(context, name)) return -1;
  CheckLoadedScene(context, name);
  ReportUnshownWarnings(context, name);
  if (context.diagnostics.warnings == WarningMode::kError && context.notes.warnings > 0) {
    throw FatalError(kExitScriptError, FatalStream::kError,
                     "veltra: warnings are errors (-W error): the scene is not rendered\n");
  }
  PrintStatistics(context);
  context.current_surface = Surface{};
  context.shared_surface = nullptr;
  context.declarations.Clear();
  return 0;
}

}  // namespace veltra
