#pragma once

namespace veltra {

// Minimum hit distance of most kinds, cosine thresholds and box margins.
inline constexpr double kTolerance = 0.001;
// Stands for "infinitely far": search limit of traced rays, miss distance, plane boxes.
inline constexpr double kFar = 1e10;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegreesToRadians = 0.017453292519943295;

}  // namespace veltra
