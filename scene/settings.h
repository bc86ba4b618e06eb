// How the image is rendered and where it goes.
#pragma once

#include <string>

#include "core/color.h"

namespace veltra {

enum OutputType : int { kOutputTga = 0, kOutputBmp = 1, kOutputPpm = 2, kOutputPng = 3 };
enum AaType : int { kAaNone = 0, kAaQuick = 1, kAaAdaptive = 2 };

// The defaults are restored at the start of every settings block.
struct RenderSettings {
  int width = 320;  // image size in pixels
  int height = 240;
  int output_type = kOutputTga;  // required in the script
  std::string output_name;       // file name without extension (required in the script)
  int jitter = 0;                // 1: jittered sample positions
  int aa_type = kAaNone;         // sampler
  int aa_distance = 64;          // anti-aliasing threshold, in byte units
  Color background;              // colour of rays that hit nothing
  Color haze_color;
  double haze_factor = 0.0;  // 0: no haze
};

}  // namespace veltra
