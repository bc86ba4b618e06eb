// End to end: a cube written in every format the mesh block reads renders to the very bytes of
// the same cube typed as triangle blocks, and an octahedron with vertex normals to those of the
// same smooth triangles typed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/mesh/assimp_reader.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::RunCommand;
using testing::TempDir;

// Checks that a mesh file gives the same picture as the same geometry written out in the scene
// text. Two constant shapes are turned by small writers into PLY, OFF, OBJ and STL bytes, and by
// two others into triangle and smooth triangle blocks. Render wraps either form in one fixed
// scene, runs the real program in a temporary directory and hands back the image, which the tests
// compare byte for byte. That works only while the writers keep the same face order, corner order
// and number text. The last test copies the program away from its library to see which files still
// load.
struct Shape {
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> faces;  // counter-clockwise seen from outside
};

// A unit cube about the origin, slightly turned so that no face is parallel to the view.
const Shape kCube = {{{-0.5f, -0.5f, -0.5f},
                      {0.5f, -0.5f, -0.5f},
                      {0.5f, 0.5f, -0.5f},
                      {-0.5f, 0.5f, -0.5f},
                      {-0.5f, -0.5f, 0.5f},
                      {0.5f, -0.5f, 0.5f},
                      {0.5f, 0.5f, 0.5f},
                      {-0.5f, 0.5f, 0.5f}},
                     {{0, 2, 1},
                      {0, 3, 2},
                      {4, 5, 6},
                      {4, 6, 7},
                      {0, 1, 5},
                      {0, 5, 4},
                      {1, 2, 6},
                      {1, 6, 5},
                      {2, 3, 7},
                      {2, 7, 6},
                      {3, 0, 4},
                      {3, 4, 7}}};

// Each vertex lies at distance 1 from the origin, so its position is also a unit normal, which
// AsciiPly and TypedPatches rely on. Moving a vertex off the unit sphere would break that.
const Shape kOctahedron = {
    {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
    {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}}};

std::string Number(float value) {
  char text[32];
  // Nine significant digits are enough for any float to be read back as the same value. With
  // fewer, a text format and a binary one could give slightly different vertices, and the images
  // would no longer match.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string Triple(const std::array<float, 3>& v) {
  return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]);
}

// Copies the value as it lies in memory, so the result is little-endian only on a little-endian
// machine. The type sets the width written: a caller passing a plain int must name a narrower type
// where the format wants one.
template <class T>
void PutLittle(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof value);
  out.append(raw, sizeof raw);
}

std::string Obj(const Shape& shape) {
  std::string text = "# a cube\n";
  for (const auto& v : shape.vertices) text += "v " + Triple(v) + "\n";
  for (const auto& f : shape.faces) {
    // OBJ counts vertices from 1, the shapes from 0: the cube's first face {0, 2, 1} becomes "f 1
    // 3 2".
    text += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " +
            std::to_string(f[2] + 1) + "\n";
  }
  return text;
}

std::string PlyHeader(const Shape& shape, const char* format, bool normals) {
  std::string text = std::string("ply\nformat ") + format + " 1.0\nelement vertex " +
                     std::to_string(shape.vertices.size()) +
                     "\nproperty float x\nproperty float y\nproperty float z\n";
  // The normals are declared after x, y and z, the order in which AsciiPly writes the six numbers
  // of a line.
  if (normals) text += "property float nx\nproperty float ny\nproperty float nz\n";
  return text + "element face " + std::to_string(shape.faces.size()) +
         "\nproperty list uchar int vertex_indices\nend_header\n";
}

// The normal of each vertex of these shapes is taken as its position.
std::string AsciiPly(const Shape& shape, bool normals = false) {
  std::string text = PlyHeader(shape, "ascii", normals);
  for (const auto& v : shape.vertices) text += Triple(v) + (normals ? " " + Triple(v) : "") + "\n";
  for (const auto& f : shape.faces) {
    text += "3 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) +
            "\n";
  }
  return text;
}

std::string BinaryPly(const Shape& shape) {
  std::string bytes = PlyHeader(shape, "binary_little_endian", false);
  for (const auto& v : shape.vertices) {
    for (const float c : v) PutLittle(bytes, c);
  }
  for (const auto& f : shape.faces) {
    // One byte for the corner count and four for each index, as the header's "list uchar int"
    // declares, so a face takes 13 bytes. Without the explicit type the 3 would be written as a
    // four-byte int.
    PutLittle<std::uint8_t>(bytes, 3);
    for (const int i : f) PutLittle<std::int32_t>(bytes, i);
  }
  return bytes;
}

std::string AsciiStl(const Shape& shape) {
  std::string text = "solid cube\n";
  for (const auto& f : shape.faces) {
    // A facet normal of zero: readers must not take it for the vertices' normals.
    text += " facet normal 0 0 0\n  outer loop\n";
    for (const int i : f) text += "   vertex " + Triple(shape.vertices[i]) + "\n";
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid cube\n";
}

std::string BinaryStl(const Shape& shape) {
  // The fixed 80-byte header is blank, since a header starting with "solid" could be taken for the
  // text form of STL. With the 4-byte facet count and 50 bytes a facet, the cube's 12 faces make
  // 684 bytes.
  std::string bytes(80, ' ');
  PutLittle<std::uint32_t>(bytes, static_cast<std::uint32_t>(shape.faces.size()));
  for (const auto& f : shape.faces) {
    for (int k = 0; k < 3; ++k) PutLittle(bytes, 0.0f);
    for (const int i : f) {
      for (const float c : shape.vertices[i]) PutLittle(bytes, c);
    }
    // The two attribute bytes that close each facet; leaving them out would shift every facet
    // after the first.
    PutLittle<std::uint16_t>(bytes, 0);
  }
  return bytes;
}

std::string Off(const Shape& shape) {
  std::string text = "OFF\n" + std::to_string(shape.vertices.size()) + " " +
                     std::to_string(shape.faces.size()) + " 0\n";
  for (const auto& v : shape.vertices) text += Triple(v) + "\n";
  for (const auto& f : shape.faces) {
    text += "3 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) +
            "\n";
  }
  return text;
}

// Corners go out in the order of the face's indices and through the same Triple as the text
// formats, so that both ways in yield identical floats and winding.
std::string TypedTriangles(const Shape& shape) {
  std::string text;
  for (const auto& f : shape.faces) {
    text += "triangle {";
    for (const int i : f) text += " vertex <" + Triple(shape.vertices[i]) + ">";
    text += " }\n";
  }
  return text;
}

std::string TypedPatches(const Shape& shape) {
  std::string text;
  for (const auto& f : shape.faces) {
    text += "smooth_triangle {";
    for (const int i : f) {
      const std::string v = Triple(shape.vertices[i]);
      text += " vertex <" + v + "> normal <" + v + ">";
    }
    text += " }\n";
  }
  return text;
}

std::string Scene(const std::string& name, const std::string& objects) {
  // The objects stand between the two surface blocks, so typed and mesh forms meet the same
  // surface settings and differ in nothing but their geometry.
  return "camera { position <1.7 -3 2.2> look_at <0 0 0> up <0 0 1> fov 40 }\n"
         "settings { resolution 48 36 output_type \"ppm\" output_name \"" +
         name +
         "\" background 0.2 0.3 0.4 }\n"
         "light { position <-3 -5 6> color 1 1 1 attenuation_type \"none\" }\n"
         "surface { color 0.9 0.6 0.3 ambient 0.1 diffuse 0.7 specular 0.6 roughness 20 }\n" +
         objects +
         "surface { color 0.8 0.8 0.8 ambient 0.1 diffuse 0.8 reflection 0.3 }\n"
         "plane { normal <0 0 1> distance -1.2 }\n";
}

// Renders the scene in dir as NAME.vtr and returns the image's bytes.
std::string Render(const TempDir& dir, const std::string& name, const std::string& objects) {
  // The name serves as scene file, output name and image file at once. Calls sharing a directory
  // need different names, or a later render would overwrite an earlier one's files.
  dir.Write(name + ".vtr", Scene(name, objects));
  std::string output;
  const int status =
      RunCommand(dir.path(), "'" VELTRA_BINARY "' --batch -j 2 " + name + ".vtr", &output);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; after a
  // failure the image is still read.
  EXPECT_EQ(status, 0) << output;
  return dir.Read(name + ".ppm");
}

TEST(MeshRender, ACubeInEveryFormatRendersAsTheTypedCube) {
  TempDir dir;
  const std::string typed = Render(dir, "typed", TypedTriangles(kCube));
  // The pixels alone take 48 * 36 * 3 = 5184 bytes, and the header must come on top.
  ASSERT_GT(typed.size(), 48u * 36u * 3u);
  ASSERT_FALSE(typed == Render(dir, "empty", "")) << "the cube must be in view";
  struct Format {
    const char* file;
    std::string bytes;
    bool needs_assimp;
  };
  const Format formats[] = {
      {"cube.ply", AsciiPly(kCube), false}, {"cube_binary.ply", BinaryPly(kCube), false},
      {"cube.off", Off(kCube), false},      {"cube.obj", Obj(kCube), true},
      {"cube.stl", AsciiStl(kCube), true},  {"cube_binary.stl", BinaryStl(kCube), true},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.file);
    if (format.needs_assimp && !HaveAssimp()) continue;
    dir.Write(std::string("models/") + format.file, format.bytes);
    // Turns the dot into an underscore, "cube.ply" into "cube_ply", so that files differing only
    // in extension get separate scenes and images.
    const std::string name =
        std::string(format.file).substr(0, std::string(format.file).find('.')) + "_" +
        (std::string(format.file).substr(std::string(format.file).find('.') + 1));
    // The scene names the file with a backslash although it was written under "models/", so the
    // program's handling of such paths is exercised too.
    const std::string image =
        Render(dir, name, std::string("mesh { file \"models\\") + format.file + "\" }\n");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary images.
    EXPECT_TRUE(image == typed) << "the image differs from the typed cube's";
  }
}

TEST(MeshRender, VertexNormalsRenderAsTheTypedSmoothTriangles) {
  TempDir dir;
  const std::string typed = Render(dir, "typed", TypedPatches(kOctahedron));
  dir.Write("oct.ply", AsciiPly(kOctahedron, true));
  const std::string image = Render(dir, "mesh", "mesh { file \"oct.ply\" }\n");
  EXPECT_TRUE(image == typed) << "the image differs from the typed smooth triangles'";
  // Flat, it must look different: the test above would not see normals that were ignored.
  const std::string flat = Render(dir, "flat", "mesh { file \"oct.ply\" smooth \"off\" }\n");
  EXPECT_TRUE(flat == Render(dir, "flat_typed", TypedTriangles(kOctahedron)));
  EXPECT_FALSE(flat == typed);
}

// The program maps assimp only when a mesh block reads a file through it, from the library beside
// the program: a copy of the program without that library still reads every other file, and a
// file that needs assimp then fails its load with a message saying what is missing.
TEST(MeshRender, AssimpIsLoadedOnlyForTheFilesThatNeedIt) {
  if (!HaveAssimp()) GTEST_SKIP() << "built without assimp";
  TempDir dir;
  std::string linked;
  // With this variable set, the dynamic loader lists the shared libraries the program is linked to
  // and exits without running it. A direct link to assimp would show up here.
  ASSERT_EQ(RunCommand(dir.path(), "LD_TRACE_LOADED_OBJECTS=1 '" VELTRA_BINARY "'", &linked), 0);
  EXPECT_EQ(linked.find("assimp"), std::string::npos) << linked;

  // Only the program is copied, so nothing lies beside it in the temporary directory.
  RunCommand(dir.path(), "cp '" VELTRA_BINARY "' alone");
  dir.Write("models/cube.ply", AsciiPly(kCube));
  dir.Write("models/cube.stl", AsciiStl(kCube));
  const std::string typed = Render(dir, "typed", TypedTriangles(kCube));
  dir.Write("ply.vtr", Scene("ply", "mesh { file \"models\\cube.ply\" }\n"));
  dir.Write("stl.vtr", Scene("stl", "mesh { file \"models\\cube.stl\" }\n"));
  std::string output;
  EXPECT_EQ(RunCommand(dir.path(), "./alone --batch ply.vtr", &output), 0) << output;
  EXPECT_TRUE(dir.Read("ply.ppm") == typed);
  EXPECT_EQ(RunCommand(dir.path(), "./alone --batch stl.vtr", &output), 255);
  // The message shows the path with a forward slash, though the scene gave it with a backslash.
  EXPECT_NE(output.find("mesh file models/cube.stl: cannot load libveltra_assimp.so"),
            std::string::npos)
      << output;
  EXPECT_FALSE(dir.Exists("stl.ppm"));
}

}  // namespace
}  // namespace veltra
