#include "scene/settings_block.h"

#include <string>

#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr TextChoice kOutputTypes[] = {
    {"tga", kOutputTga}, {"bmp", kOutputBmp}, {"ppm", kOutputPpm}, {"png", kOutputPng}};
constexpr TextChoice kJitterChoices[] = {{"yes", 1}, {"no", 0}};
constexpr TextChoice kAaTypes[] = {
    {"none", kAaNone}, {"quick", kAaQuick}, {"adaptive", kAaAdaptive}};

struct SettingsCounts {
  int output_type = 0;
  int output_name = 0;
};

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
  if (settings.width < 1 || settings.height < 1) {
    ParseError(scanner, " image width and height must be at least 1");
  }
  if (settings.output_type == kOutputTga &&
      (settings.width > kMaxTgaSide || settings.height > kMaxTgaSide)) {
    ParseError(scanner, " image too large for a TGA file (at most 65535 pixels each way)");
  }
  if (settings.output_type == kOutputPng &&
      (settings.width > kMaxPngSide || settings.height > kMaxPngSide)) {
    ParseError(scanner, " image too large for a PNG file (at most 1000000 pixels each way)");
  }
  // Divided rather than multiplied, so that no product of two large sides can overflow.
  if (settings.width > kMaxImageBytes / 3 / settings.height)
    ParseError(scanner, " image too large (more than 2147483648 bytes of pixels)");
}

}  // namespace

void ParseSettings(ParseContext& context) {
  Scanner& scanner = context.scanner;
  RenderSettings& settings = context.scene.settings;
  ExpectOpenBrace(scanner);
  settings = RenderSettings{};
  SettingsCounts counts;
  while (NextToken(scanner) != kTokenCloseBrace) ReadSettingsParameter(scanner, settings, counts);
  if (counts.output_type != 1 || counts.output_name != 1) {
    ParseError(scanner, " error in settings structure declaration");
  }
  CheckImageSize(scanner, settings);
}

}  // namespace veltra
