// PLACEHOLDER until the writers are built.
#include "image/output.h"

namespace veltra {

int OpenOutput(OutputState& output, const RenderSettings&, Console&) {
  output.open = true;
  return 0;
}
int WriteOutputRow(OutputState&, std::uint8_t*, int) { return 0; }
int CloseOutput(OutputState& output, Console&) {
  output.open = false;
  return 0;
}

}  // namespace veltra
