/*
 * Checks that a table of SDL entry points is filled from a shared library at run time, and that a
 * failed load gives a reason naming the library or the first symbol it lacks.
 */
#include "platform/sdl_library.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(SdlLibrary, FindsEveryFunctionTheWindowCalls) {
  SdlLibrary sdl;
  std::string reason;
  ASSERT_TRUE(LoadSdlLibrary(kSdlLibraryName, sdl, reason)) << reason;
#define VELTRA_EXPECT_FOUND(name, symbol) EXPECT_NE(sdl.name, nullptr) << #symbol;
  VELTRA_SDL_FUNCTIONS(VELTRA_EXPECT_FOUND)
#undef VELTRA_EXPECT_FOUND
  // The table reaches the library itself: SDL says what it is without being started.
  EXPECT_STREQ(sdl.GetError(), "");
}

TEST(SdlLibrary, AMissingLibraryIsReportedByName) {
  SdlLibrary sdl;
  std::string reason;
  EXPECT_FALSE(LoadSdlLibrary("libveltra-no-such-library.so.0", sdl, reason));
  // Searching backwards from position 0 can match only at the start, so the text after the colon
  // is left free.
  EXPECT_EQ(reason.rfind("cannot load libveltra-no-such-library.so.0: ", 0), 0u) << reason;
  EXPECT_EQ(sdl.Init, nullptr);
}

TEST(SdlLibrary, ALibraryWithoutSdlsFunctionsIsReportedByTheFirstMissing) {
  SdlLibrary sdl;
  std::string reason;
  EXPECT_FALSE(LoadSdlLibrary("libm.so.6", sdl, reason));
  EXPECT_EQ(reason, "libm.so.6 has no SDL_Init");
  EXPECT_EQ(sdl.Init, nullptr);
}

}  // namespace
}  // namespace veltra
