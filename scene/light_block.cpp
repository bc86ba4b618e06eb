/*
 * Turns the text of one light block into a record on the scene's light list. Parameter values
 * gather in a local LightFields, with the target and a tally of some parameters kept beside it,
 * until the closing brace. Only then are the rules that span several parameters checked, so
 * parameters may come in any order. A refused block throws before the record is made and leaves
 * the list as it was.
 */
#include "scene/light_block.h"

#include <cmath>
#include <new>

#include "core/constants.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

// What a block has given so far, beside the light's own fields.
struct LightBlockCounts {
  // Color and position must end at exactly 1, so a repeat is refused like an absence; radius and
  // samples are held to that for smooth shadows only.
  int color = 0;
  int position = 0;
  int radius = 0;
  int samples = 0;
  int target = 0;
};

// The cosine of half a full opening angle given in degrees.
double HalfAngleCosine(double degrees) {
  // An opening of 10 degrees gives cos 5, about 0.9962, which equals the default inner cone.
  return std::cos(degrees * 0.5 * kDegreesToRadians);
}

constexpr TextChoice kLightTypes[] = {{"point", kLightPoint}, {"spot", kLightSpot}};
constexpr TextChoice kShadowTypes[] = {{"sharp", kShadowSharp}, {"smooth", kShadowSmooth}};
constexpr TextChoice kAttenuationTypes[] = {
    {"none", kAttenuationNone}, {"d", kAttenuationLinear}, {"d2", kAttenuationSquare}};

// Reads the value of the parameter in token_code into the light.
void ReadLightParameter(Scanner& scanner, LightFields& light, Vector& target,
                        LightBlockCounts& counts) {
  switch (scanner.token_code) {
    case kTokenPosition:
      light.position = ReadVectorValue(scanner);
      ++counts.position;
      break;
    case kTokenTarget:
      target = ReadVectorValue(scanner);
      ++counts.target;
      break;
    case kTokenColor: {
      ReadColor(scanner);
      const Color& c = scanner.last_color;
      // Written as "all above 0" so that a NaN component is refused too.
      if (!(c.red > 0.0 && c.green > 0.0 && c.blue > 0.0))
        ParseError(scanner, " invalid color component(s)");
      light.color = c;
      ++counts.color;
      break;
    }
    // Both keywords raise the same count, so a smooth light that gives each of them once reaches 2
    // and is refused.
    case kTokenSamples:
    case kTokenLightSamples:
      ReadInteger(scanner);
      if (scanner.last_integer <= 0)
        ParseError(scanner, " smooth light samples must be greater than 0");
      light.samples = scanner.last_integer;
      ++counts.samples;
      break;
    case kTokenRadius:
      ReadDecimal(scanner);
      if (!(scanner.last_decimal > 0.0))
        ParseError(scanner, " smooth light radius must be greater than 0");
      light.radius = scanner.last_decimal;
      ++counts.radius;
      break;
    case kTokenLightType:
      // The types and angles are not counted: a repeated one replaces the earlier value, and an
      // absent one keeps its LightFields default.
      light.light_type = ReadChoice(scanner, kLightTypes, " invalid light type specified");
      break;
    case kTokenShadowType:
      light.shadow_type = ReadChoice(scanner, kShadowTypes, " invalid shadow type specified");
      break;
    case kTokenAttenuationType:
      light.attenuation_type =
          ReadChoice(scanner, kAttenuationTypes, " invalid light attenuation type specified");
      break;
    case kTokenMinAngle:
      light.cos_min_angle = HalfAngleCosine(ReadDecimalValue(scanner));
      break;
    case kTokenMaxAngle:
      light.cos_max_angle = HalfAngleCosine(ReadDecimalValue(scanner));
      break;
    default:
      // The end of the script inside an open block also lands here, which ends the reading loop.
      ParseError(scanner, " Unkown parameter in light structure");
  }
}

// The checks made at the closing "}", in their order. A target is needed by spot lights only;
// the target check is made only when a position exists to compare it with.
void CheckLightBlock(const Scanner& scanner, LightFields& light, const Vector& target,
                     const LightBlockCounts& counts) {
  // Position (0,0,5) and target (0,0,0) give (0,0,-5) here; CreateLight later scales it to
  // (0,0,-1).
  if (counts.target > 0 && counts.position > 0) {
    light.direction = target - light.position;
    if (LengthSquared(light.direction) == 0.0)
      ParseError(scanner, " Error in light structure - invalid target");
  }
  const char* missing = " Error in light structure - missing parameters";
  if (counts.color != 1 || counts.position != 1) ParseError(scanner, missing);
  if (light.shadow_type == kShadowSmooth && (counts.radius != 1 || counts.samples != 1)) {
    ParseError(scanner, missing);
  }
  if (light.light_type == kLightSpot && counts.target == 0) ParseError(scanner, missing);
}

}  // namespace

void ParseLight(ParseContext& context) {
  Scanner& scanner = context.scanner;
  LightFields light;
  Vector target;
  LightBlockCounts counts;
  ExpectOpenBrace(scanner);
  while (NextToken(scanner) != kTokenCloseBrace) ReadLightParameter(scanner, light, target, counts);
  CheckLightBlock(scanner, light, target, counts);
  CreateLight(context.scene.lists, context.console, light);
  ++context.counts.light;
}

Light* CreateLight(ObjectLists& lists, Console& console, const LightFields& fields) {
  Light* light = nullptr;
  try {
    // Caught here because a bad_alloc that reached LoadScene would end the whole load.
    light = lists.store.Make<Light>();
  } catch (const std::bad_alloc&) {
    console.Write(" Memory allocation for light failed. Light not added to scene.");
    return nullptr;
  }
  light->kind = KIND_LIGHT;
  // Assigns only the LightFields part, so the kind set above and the rest of the SceneObject part
  // stay untouched.
  static_cast<LightFields&>(*light) = fields;
  // Without a target the direction is zero and has no length to divide by, so it stays zero.
  if (LengthSquared(light->direction) > 0.0) Normalize(light->direction);
  PushObject(lists.lights, light);
  return light;
}

}  // namespace veltra
