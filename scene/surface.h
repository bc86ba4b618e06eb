// The look of an object: the weights of its lighting terms, reflection and refraction.
#pragma once

#include "core/color.h"

namespace veltra {

enum ReflectionType : int { kReflectionSharp = 0, kReflectionFuzzy = 1 };

// Fields in the script's order; a surface block starts from these defaults.
struct Surface {
  Color color;              // scales ambient and diffuse light; filters transmitted light
  double ambient = 0.0;     // weight of the ambient term
  double diffuse = 0.0;     // weight of the diffuse term (0 or less: off)
  double brilliance = 0.0;  // exponent of the diffuse cosine, used above 1.0
  double specular = 0.0;    // weight of the highlight (0 or less: off)
  double roughness = 0.0;   // exponent of the highlight cosine
  double reflection = 0.0;  // weight of the reflected colour (0 or less: off)
  int reflection_type = kReflectionSharp;
  int reflection_samples = 10;     // rays of a fuzzy reflection
  double reflection_radius = 1.0;  // spread of a fuzzy reflection
  double refraction = 0.0;         // weight of the transmitted colour (0 or less: off)
  double refraction_index = 1.0;   // index of the object's inside, never below 1.0
};

}  // namespace veltra
