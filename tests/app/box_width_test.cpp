// A mesh scene renders to the same bytes with either box test (VELTRA_SIMD) and on one or many
// threads, and an unknown VELTRA_SIMD setting is noted and ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace veltra {
namespace {

using testing::RunCommand;
using testing::TempDir;

// Fixed notation with six decimals, so the scene text holds no exponents. The 32 bytes are ample
// for this scene's small coordinates; snprintf would cut a longer number short.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The height depends on x and y alone, so faces that share a grid corner get exactly the same
// vertex text and the surface has no cracks.
std::string Point(double x, double y) {
  const double z = 0.6 * std::sin(1.3 * x) * std::cos(0.9 * y) + 0.3 * std::sin(2.1 * x + 1.7 * y);
  return "<" + Number(x) + " " + Number(y) + " " + Number(z) + ">";
}

// A height field of cells x cells squares, two faces each: smooth patches (whose normals lean
// with the position) or flat triangles, seen from above at an angle so that faces shadow others.
std::string MeshScene(int cells, bool patches) {
  std::string text =
      "camera { position <0.5 -9.5 5.5> look_at <0 0 0.3> fov 55 }\n"
      "settings { resolution 64 48 output_type \"ppm\" output_name \"mesh\" antialiasing \"none\" "
      "jitter \"no\" background 0.35 0.5 0.75 }\n"
      "light { position <-5 -7 6> color 1 1 1 attenuation_type \"none\" }\n"
      "surface { color 0.55 0.62 0.42 ambient 0.15 diffuse 0.8 specular 0.25 roughness 25 }\n";
  // Grid indices 0 to cells spread over x from -5 to 5 and y from -4 to 4. With 40 cells, corner
  // (20, 10) is x = 0, y = -2. The leading 10.0 and 8.0 keep the division out of integer
  // arithmetic.
  const auto corner = [&](int i, int j) {
    return Point(-5.0 + 10.0 * i / cells, -4.0 + 8.0 * j / cells);
  };
  // The grid indices serve as angles in radians. The sideways parts stay within 0.1 of zero beside
  // a z of 1, so the normals tilt slightly and are not of unit length.
  const auto normal = [&](int i, int j) {
    return "<" + Number(0.1 * std::sin(i)) + " " + Number(0.1 * std::cos(j)) + " 1>";
  };
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and run counterclockwise
      // seen from above.
      const int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}},
                                    {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (const auto& face : corners) {
        text += patches ? "patch {" : "triangle {";
        for (const auto& c : face) {
          text += " vertex " + corner(c[0], c[1]);
          if (patches) text += " normal " + normal(c[0], c[1]);
        }
        text += " }\n";
      }
    }
  }
  return text;
}

// Each call works in a new directory, so the image read back can only come from this run.
std::string Render(const std::string& scene, const std::string& environment, int threads) {
  TempDir dir;
  dir.Write("mesh.vtr", scene);
  std::string output;
  const std::string command = "env " + environment + " '" + std::string(VELTRA_BINARY) +
                              "' --batch -j " + std::to_string(threads) + " mesh.vtr";
  // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
  // returns a value.
  EXPECT_EQ(RunCommand(dir.path(), command, &output), 0) << output;
  return dir.Exists("mesh.ppm") ? dir.Read("mesh.ppm") : std::string();
}

TEST(BoxWidth, MeshesRenderTheSameWithEitherBoxTestOnAnyThreads) {
  for (const bool patches : {true, false}) {
    SCOPED_TRACE(patches ? "patches" : "triangles");
    const std::string scene = MeshScene(40, patches);
    const std::string expected = Render(scene, "VELTRA_SIMD=sse2", 1);
    // Guards the comparisons below: a failed render gives an empty string, and two of those would
    // be equal. The pixels take 64 * 48 * 3 = 9216 bytes, and the header makes the file larger
    // than that.
    ASSERT_GT(expected.size(), 64u * 48u * 3u);
    EXPECT_EQ(Render(scene, "VELTRA_SIMD=sse2", 6), expected);
    EXPECT_EQ(Render(scene, "VELTRA_SIMD=avx2", 1), expected);
    EXPECT_EQ(Render(scene, "VELTRA_SIMD=avx2", 6), expected);
    EXPECT_EQ(Render(scene, "VELTRA_SIMD=", 3), expected);
  }
}

TEST(BoxWidth, AnUnknownSettingIsNotedAndIgnored) {
  const std::string scene = MeshScene(4, true);
  TempDir dir;
  dir.Write("mesh.vtr", scene);
  std::string output;
  ASSERT_EQ(RunCommand(dir.path(),
                       "env VELTRA_SIMD=avx9 '" + std::string(VELTRA_BINARY) + "' --batch mesh.vtr",
                       &output),
            0);
  EXPECT_NE(output.find("veltra: VELTRA_SIMD is sse2, avx2 or empty; its setting is ignored\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(dir.Read("mesh.ppm"), Render(scene, "VELTRA_SIMD=sse2", 1));
}

}  // namespace
}  // namespace veltra
