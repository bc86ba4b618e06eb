/*
 * Turns the body of a surface block into the current surface of the parse context. One loop
 * fetches a parameter keyword, and a switch on its code reads the value behind it into a local
 * surface, until the closing brace. Parameters may come in any order; a repeated one overwrites
 * the earlier value and an omitted one keeps its default.
 */
#include "scene/surface_block.h"

#include "scene/parse_context.h"

namespace veltra {
namespace {

// Both ends count as inside; NaN fails both comparisons and so is outside.
bool InUnitRange(double value) {
  return value >= 0.0 && value <= 1.0;
}

constexpr TextChoice kReflectionTypes[] = {{"sharp", kReflectionSharp},
                                           {"fuzzy", kReflectionFuzzy}};

void ReadSurfaceParameter(ParseContext& context, Surface& surface) {
  Scanner& scanner = context.scanner;
  switch (scanner.token_code) {
    case kTokenReflection:
      surface.reflection = ReadDecimalValue(scanner);
      break;
    case kTokenRefraction:
      surface.refraction = ReadDecimalValue(scanner);
      break;
    case kTokenAmbient:
      surface.ambient = ReadDecimalValue(scanner);
      break;
    case kTokenBrilliance:
      surface.brilliance = ReadDecimalValue(scanner);
      break;
    case kTokenRoughness:
      surface.roughness = ReadDecimalValue(scanner);
      break;
    case kTokenDiffuse:
      surface.diffuse = ReadDecimalValue(scanner);
      break;
    case kTokenSpecular:
      surface.specular = ReadDecimalValue(scanner);
      break;
    case kTokenReflectionRadius:
      surface.reflection_radius = ReadDecimalValue(scanner);
      break;
    case kTokenRefractionIndex:
      surface.refraction_index = ReadDecimalValue(scanner);
      // Unlike a bad colour, a low index is only reported and raised: 0.8 becomes 1.0 and parsing
      // goes on.
      if (surface.refraction_index < 1.0) {
        context.console.Write(" indice of refraction cannot be lower than 1.0");
        surface.refraction_index = 1.0;
      }
      break;
    case kTokenColor:
      surface.color = ReadColorValue(scanner);
      if (!InUnitRange(surface.color.red) || !InUnitRange(surface.color.green) ||
          !InUnitRange(surface.color.blue)) {
        ParseError(scanner, " invalid color component(s)");
      }
      break;
    case kTokenReflectionType:
      surface.reflection_type =
          ReadChoice(scanner, kReflectionTypes, " invalid reflection type specified");
      break;
    case kTokenReflectionSamples:
      surface.reflection_samples = ReadIntegerValue(scanner);
      break;
    default:
      // The end of the file also lands here when the closing brace is missing, since the loop
      // stops at that brace alone.
      ParseError(scanner, " Unkown parameter in surface structure");
  }
}

}  // namespace

void ParseSurface(ParseContext& context) {
  // Begins from the defaults, so nothing carries over from the previous surface block.
  Surface surface;
  ExpectOpenBrace(context.scanner);
  while (NextToken(context.scanner) != kTokenCloseBrace) ReadSurfaceParameter(context, surface);
  context.current_surface = surface;
  // The objects that follow need a stored copy of this surface, not the previous one's.
  context.shared_surface = nullptr;
  ++context.counts.surface;
}

}  // namespace veltra
