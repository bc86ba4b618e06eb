/*
 * Turns scanned values into counted block parameters, formats console text of any length and
 * brings vectors to unit length.
 */
#include "objects/kind_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace veltra {

void ReadParameter(Scanner& scanner, BlockParameter<Vector>& parameter) {
  ReadVector(scanner);
  parameter.value = scanner.last_vector;
  ++parameter.count;
}

void ReadParameter(Scanner& scanner, BlockParameter<double>& parameter) {
  ReadDecimal(scanner);
  parameter.value = scanner.last_decimal;
  ++parameter.count;
}

int PrintFormatted(Console& console, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // real formatting.
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    va_end(args);
    return needed;
  }
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<std::size_t>(needed));
  console.Write(text);
  return needed;
}

Vector UnitVector(Vector v) {
  const double length_squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (!(length_squared >= DBL_MIN && length_squared <= DBL_MAX)) {
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (largest == 0.0) return v;
    if (std::isfinite(largest)) {
      int exponent = 0;
      // Dividing by 2^exponent leaves the largest component in [0.5, 1). For (2^600, 0, 0) the
      // square overflows; frexp gives 0.5 and exponent 601, so v becomes (0.5, 0, 0) and
      // normalises normally.
      std::frexp(largest, &exponent);
      v = {std::ldexp(v.x, -exponent), std::ldexp(v.y, -exponent), std::ldexp(v.z, -exponent)};
    }
  }
  Normalize(v);
  return v;
}

}  // namespace veltra
