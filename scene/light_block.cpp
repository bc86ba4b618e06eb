#include "scene/light_block.h"

#include <cmath>
#include <new>

#include "core/constants.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

// What a block has given so far, beside the light's own fields.
struct LightBlockCounts {
  int color = 0;
  int position = 0;
  int radius = 0;
  int samples = 0;
  int target = 0;
};

// The cosine of half a full opening angle given in degrees.
double HalfAngleCosine(double degrees) {
  return std::cos(degrees * 0.5 * kDegreesToRadians);
}

int ReadLightType(Scanner& scanner) {
  ReadString(scanner);
  if (scanner.last_string == "point") return kLightPoint;
  if (scanner.last_string == "spot") return kLightSpot;
  ParseError(scanner, " invalid light type specified");
}

int ReadShadowType(Scanner& scanner) {
  ReadString(scanner);
  if (scanner.last_string == "sharp") return kShadowSharp;
  if (scanner.last_string == "smooth") return kShadowSmooth;
  ParseError(scanner, " invalid shadow type specified");
}

int ReadAttenuationType(Scanner& scanner) {
  ReadString(scanner);
  if (scanner.last_string == "none") return kAttenuationNone;
  if (scanner.last_string == "d") return kAttenuationLinear;
  if (scanner.last_string == "d2") return kAttenuationSquare;
  ParseError(scanner, " invalid light attenuation type specified");
}

// Reads the value of the parameter in token_code into the light.
void ReadLightParameter(Scanner& scanner, LightFields& light, Vector& target,
                        LightBlockCounts& counts) {
  switch (scanner.token_code) {
    case kTokenPosition:
      ReadVector(scanner);
      light.position = scanner.last_vector;
      ++counts.position;
      break;
    case kTokenTarget:
      ReadVector(scanner);
      target = scanner.last_vector;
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
      light.light_type = ReadLightType(scanner);
      break;
    case kTokenShadowType:
      light.shadow_type = ReadShadowType(scanner);
      break;
    case kTokenAttenuationType:
      light.attenuation_type = ReadAttenuationType(scanner);
      break;
    case kTokenMinAngle:
      ReadDecimal(scanner);
      light.cos_min_angle = HalfAngleCosine(scanner.last_decimal);
      break;
    case kTokenMaxAngle:
      ReadDecimal(scanner);
      light.cos_max_angle = HalfAngleCosine(scanner.last_decimal);
      break;
    default:
      ParseError(scanner, " Unkown parameter in light structure");
  }
}

// The checks made at the closing "}", in their order. A target is needed by spot lights only;
// the target check is made only when a position exists to compare it with.
void CheckLightBlock(const Scanner& scanner, LightFields& light, const Vector& target,
                     const LightBlockCounts& counts) {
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
    light = lists.store.Make<Light>();
  } catch (const std::bad_alloc&) {
    console.Write(" Memory allocation for light failed. Light not added to scene.");
    return nullptr;
  }
  light->kind = KIND_LIGHT;
  static_cast<LightFields&>(*light) = fields;
  if (LengthSquared(light->direction) > 0.0) Normalize(light->direction);
  PushObject(lists.lights, light);
  return light;
}

}  // namespace veltra
