// Turns a fuzzer's bytes into a main script and a few include files held in memory.
//
// The bytes are the main script, "scene.vtr", up to the first line that starts with "--- ";
// the rest of that line names an include file whose text runs to the next such line.
//
// Bytes that start with the line "=== tree" describe an include tree first: the next line's
// first byte gives the number of files (1 + its value mod 16: "scene.vtr", "t1.vtr", ...
// "t15.vtr"), and each byte after it one include, from the file of its high four bits to the
// file of its low four bits (each mod the number of files). Every file reads its includes, in
// that order, then the text the rest of the bytes give it as above. Small inputs so make many
// small files that include each other, with chains, cycles and fan-outs of every kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scene/source.h"

namespace veltra::fuzzing {

inline constexpr const char* kMainScript = "scene.vtr";
inline constexpr std::string_view kTreeMarker = "=== tree\n";
inline constexpr int kMaxTreeFiles = 16;

// The name of file index of an include tree.
std::string TreeFileName(int index);

// Fills files with the scripts the bytes hold.
void SplitFuzzInput(const std::uint8_t* data, std::size_t size, MemorySources& files);

// Loads the scripts held in the bytes, as the program would, and discards the scene. Returns the
// exit status the program would give after the load.
int LoadFuzzInput(const std::uint8_t* data, std::size_t size);

// The largest image the render target traces, in pixels along each side.
inline constexpr int kMaxFuzzImageSide = 16;

// Loads the scripts, builds the hierarchy, sends the scene through the packing of a shared
// render (aborting when the copy differs or a damaged copy is taken) and runs the copy's
// sampler over its image, cut to at most kMaxFuzzImageSide pixels a side, into memory; nothing
// is written. Aborts when a pixel
// falls outside the image or stays undrawn, a row comes out of order, a traced colour breaks
// the tracer's promise (NaN, or above 1 without being the colour of a miss), or the image
// rendered again in bands on two threads differs (from the one-band image, or for scenes whose
// random draws depend on what the rays hit, from the image of one stream per row on one
// thread). The sample counts and depth of the script stay as they are; the rows
// stop once seconds_budget has passed, and a scene whose rays per row alone would outlast the
// budget is loaded and built but not traced. Returns the exit status the program would give.
int RenderFuzzInput(const std::uint8_t* data, std::size_t size, double seconds_budget);

}  // namespace veltra::fuzzing
