/*
 * Fills the scene's render settings from a script's settings block, lays the command line's
 * parameters over them and checks the outcome. ParseSettings drives this: both sources go through
 * ReadSettingsParameter, which takes one keyword and its values from the shared scanner.
 * SettingsCounts travels beside the settings to track the two required parameters. The counts and
 * the image size are checked last, so they are judged on the final values, whichever source gave
 * them.
 */
#include "scene/settings_block.h"

#include <string>

#include "scene/keywords.h"
#include "scene/parse_context.h"
#include "scene/script_messages.h"

namespace veltra {
namespace {

constexpr TextChoice kOutputTypes[] = {
    {"tga", kOutputTga}, {"bmp", kOutputBmp}, {"ppm", kOutputPpm}, {"png", kOutputPng}};
constexpr TextChoice kJitterChoices[] = {{"yes", 1}, {"no", 0}};
constexpr TextChoice kAaTypes[] = {
    {"none", kAaNone}, {"quick", kAaQuick}, {"adaptive", kAaAdaptive}};

// Times each required parameter was given. ParseSettings accepts exactly 1, so a missing one (0)
// and a repeated one (2) both fail; other parameters are not counted, and a later value overwrites
// an earlier one.
struct SettingsCounts {
  int output_type = 0;
  int output_name = 0;
};

// Expects the keyword to be the current token. The end of the script inside the block, or a
// closing brace in the command line's text, matches no case and is reported by the default one.
void ReadSettingsParameter(Scanner& scanner, RenderSettings& settings, SettingsCounts& counts) {
  switch (scanner.token_code) {
    case kTokenBackground:
      settings.background = ReadColorValue(scanner);
      break;
    case kTokenResolution:
      settings.width = ReadIntegerValue(scanner);
      settings.height = ReadIntegerValue(scanner);
      break;
    case kTokenOutputType:
      settings.output_type =
          ReadChoice(scanner, kOutputTypes, " invalid output file type specified");
      ++counts.output_type;
      break;
    case kTokenOutputName:
      ReadString(scanner);
      settings.output_name = scanner.last_string;
      ++counts.output_name;
      break;
    case kTokenJitter:
      settings.jitter = ReadChoice(scanner, kJitterChoices, " jitter must be either 'yes' or 'no'");
      break;
    case kTokenAntialiasing:
      settings.aa_type = ReadChoice(scanner, kAaTypes, " invalid anti-aliasing type specified");
      break;
    case kTokenAaDistance:
      settings.aa_distance = ReadIntegerValue(scanner);
      break;
    case kTokenHazeColor:
      settings.haze_color = ReadColorValue(scanner);
      break;
    case kTokenHazeFactor:
      settings.haze_factor = ReadDecimalValue(scanner);
      break;
    case kTokenJpegQuality:
      break;  // accepted for old scenes; it takes no value
    default:
      ParseError(scanner, " Unkown parameter in settings structure");
  }
}

// The image must exist, fit the header fields of its format and leave its buffer size in range.
void CheckImageSize(const Scanner& scanner, const RenderSettings& settings) {
  // Must precede the division by height below, which a zero would break.
  if (settings.width < 1 || settings.height < 1) {
    ParseError(scanner, " image width and height must be at least 1");
  }
  if (settings.output_type == kOutputTga &&
      (settings.width > kMaxTgaSide || settings.height > kMaxTgaSide)) {
    ParseError(scanner, " image too large for a TGA file (at most 65535 pixels each way)");
  }
  // For a PNG 1080 pixels high the byte limit below is the tighter one: 2147483648 / 3 / 1080
  // allows a width of at most 662803.
  if (settings.output_type == kOutputPng &&
      (settings.width > kMaxPngSide || settings.height > kMaxPngSide)) {
    ParseError(scanner, " image too large for a PNG file (at most 1000000 pixels each way)");
  }
  // Divided rather than multiplied, so that no product of two large sides can overflow.
  if (settings.width > kMaxImageBytes / 3 / settings.height)
    ParseError(scanner, " image too large (more than 2147483648 bytes of pixels)");
}

// Reads the command line's settings parameters from their own source, as if they stood at the
// end of the block. An error in them is placed in that text, named "command line".
void ApplyOverrides(ParseContext& context, RenderSettings& settings, SettingsCounts& counts) {
  const SettingsOverrides& overrides = context.overrides;
  Scanner& scanner = context.scanner;
  if (!overrides.text.empty()) {
    Source text("command line", overrides.text);
    Source* const block_source = scanner.source;
    scanner.source = &text;
    // Counted apart from the block: an output type once there and once here leaves 1, not 2, while
    // twice here leaves 2 and fails in ParseSettings.
    SettingsCounts given;
    try {
      while (NextToken(scanner) != kTokenEnd) ReadSettingsParameter(scanner, settings, given);
    } catch (ScriptError& error) {
      StringStream reread(overrides.text);
      Diagnostic diagnostic;
      diagnostic.file = "command line";
      diagnostic.message = DescribeScriptError(error, context.declarations, 0);
      PlaceDiagnostic(diagnostic, LocateOffset(reread, text.LastTokenOffset()));
      error.diagnostic() = std::move(diagnostic);
      error.MarkPlaced();
      // The rethrow skips the restore below, and text is destroyed on the way out, so the scanner
      // must let go of it here too.
      scanner.source = block_source;
      scanner.token_text = {};
      throw;
    }
    scanner.source = block_source;
    scanner.token_text = {};
    // A parameter given again replaces the block's rather than repeating it.
    if (given.output_type > 0) counts.output_type = given.output_type;
    if (given.output_name > 0) counts.output_name = given.output_name;
  }
  // Applied last, so it wins over the block and the text above. Setting both counts to 1 accepts a
  // script that omits or repeats either parameter.
  if (overrides.output_given()) {
    settings.output_name = overrides.output_name;
    settings.output_type = overrides.output_type;
    counts.output_name = 1;
    counts.output_type = 1;
  }
}

}  // namespace

// Covers the keywords ReadSettingsParameter handles, except kTokenJpegQuality, which yields false.
bool IsSettingsParameter(std::string_view word) {
  switch (FindKeywordCode(word)) {
    case kTokenBackground:
    case kTokenResolution:
    case kTokenOutputType:
    case kTokenOutputName:
    case kTokenJitter:
    case kTokenAntialiasing:
    case kTokenAaDistance:
    case kTokenHazeColor:
    case kTokenHazeFactor:
      return true;
    default:
      return false;
  }
}

void ParseSettings(ParseContext& context) {
  Scanner& scanner = context.scanner;
  RenderSettings& settings = context.scene.settings;
  ExpectOpenBrace(scanner);
  settings = RenderSettings{};
  SettingsCounts counts;
  while (NextToken(scanner) != kTokenCloseBrace) ReadSettingsParameter(scanner, settings, counts);
  // A 70000 x 100 TGA block passes if the command line turns it into a PNG.
  ApplyOverrides(context, settings, counts);
  if (counts.output_type != 1 || counts.output_name != 1) {
    ParseError(scanner, " error in settings structure declaration");
  }
  CheckImageSize(scanner, settings);
}

}  // namespace veltra
