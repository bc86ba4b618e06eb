// The PLY and OFF readers on small files written here: each encoding, what they read past, and
// every way a file can fail them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/mesh/obj_reader.h"
#include "scene/mesh/off_reader.h"
#include "scene/mesh/ply_reader.h"

namespace veltra {
namespace {

// Appends value in the byte order of a binary PLY.
template <class T>
void Put(std::string& out, T value, bool big_endian) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof value);
  // The bytes are turned round only when the wanted order differs from the host's: big-endian
  // output on a little-endian host, or little-endian output on a big-endian one. For a one-byte
  // value the loop runs zero times.
  if (big_endian == (std::endian::native == std::endian::little)) {
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
  }
  out.append(reinterpret_cast<const char*>(raw), sizeof raw);
}

// Holds everything after the format line, so the text and binary files share it. The red byte
// makes a binary vertex record 13 bytes long, and the flags value follows a list of varying
// length, so a reader that does not step over both loses its place in the records after them. It
// must stay above kAsciiPly, whose initialiser copies it.
const std::string kTwoFacesHeader =
    "element vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
    "property uchar red\n"
    "element face 2\nproperty list uchar int vertex_indices\nproperty int flags\n"
    "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n";

// Five vertices (with a colour), a quad and a triangle (with a flags value), and one edge, in
// the given binary byte order.
std::string BinaryPly(bool big_endian) {
  // The line after the comment starts with no PLY keyword; the header must still be read past it.
  std::string out = std::string("ply\nformat ") +
                    (big_endian ? "binary_big_endian" : "binary_little_endian") + " 1.0\n" +
                    "comment made by hand\nMade by a program that writes free text here\n" +
                    kTwoFacesHeader;
  // These values are exact in a float, so the tests can compare the positions read back with
  // doubles by plain equality.
  const float vertices[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 2.5f}};
  for (const auto& v : vertices) {
    for (const float c : v) Put(out, c, big_endian);
    // The type is spelled out because a bare 200 is an int and would be written as four bytes
    // instead of the one the header declares.
    Put<std::uint8_t>(out, 200, big_endian);
  }
  // The quad's record takes 1 + 4 * 4 + 4 = 21 bytes and the triangle's 1 + 3 * 4 + 4 = 17. The
  // closing edge adds 8.
  Put<std::uint8_t>(out, 4, big_endian);
  for (const int i : {0, 1, 2, 3}) Put<std::int32_t>(out, i, big_endian);
  Put<std::int32_t>(out, 7, big_endian);
  Put<std::uint8_t>(out, 3, big_endian);
  for (const int i : {0, 1, 4}) Put<std::int32_t>(out, i, big_endian);
  Put<std::int32_t>(out, 7, big_endian);
  Put<std::int32_t>(out, 0, big_endian);
  Put<std::int32_t>(out, 1, big_endian);
  return out;
}

// Only the first two lines end in CRLF and the rest in a bare newline, so both endings must be
// accepted within one header.
const std::string kAsciiPly = "ply\r\nformat ascii 1.0\r\n" + kTwoFacesHeader +
                              "0 0 0 200\n1 0 0 200\n1 1 0 200\n0 1 0 200\n0.5 0.5 2.5 200\n"
                              "4 0 1 2 3 7\n3 0 1 4 7\n0 1\n";

using Triangles = std::vector<std::array<std::uint32_t, 3>>;

TEST(PlyReader, EveryEncodingGivesTheSameMesh) {
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"ascii", kAsciiPly}, {"little-endian", BinaryPly(false)}, {"big-endian", BinaryPly(true)}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const TriangleMesh mesh = ReadPly(file.bytes);
    // Stops the test here if the count is wrong, because the lines below index up to element 4.
    ASSERT_EQ(mesh.positions.size(), 5u);
    EXPECT_EQ(mesh.positions[4], (Vector{0.5, 0.5, 2.5}));
    EXPECT_EQ(mesh.positions[2], (Vector{1, 1, 0}));
    EXPECT_TRUE(mesh.normals.empty());
    // The quad becomes a fan from its first vertex; the triangle stays as it is.
    EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}, {0, 2, 3}, {0, 1, 4}}));
  }
}

// The list counts its corners in a uchar, holds uint indices and is named vertex_index, where the
// other files here use int and vertex_indices. Of the three faces, those with one and two corners
// give no triangle.
TEST(PlyReader, KeepsNormalsAndDoublesAndLeavesOutPointsAndLines) {
  const std::string bytes =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
      "property double z\nproperty float nx\nproperty float ny\nproperty float nz\n"
      "element face 3\nproperty list uchar uint vertex_index\nend_header\n"
      "0.1 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0.5 1\n1 0\n2 0 1\n3 0 1 2\n";
  const TriangleMesh mesh = ReadPly(bytes);
  EXPECT_EQ(mesh.positions[0].x, 0.1);  // a double, not rounded to a float
  ASSERT_EQ(mesh.normals.size(), 3u);
  // The normal comes back with the length it has in the file; it is not scaled to unit length.
  EXPECT_EQ(mesh.normals[2], (Vector{0, 0.5, 1}));
  EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}}));
}

// With no properties, a record takes up no data. A reader that stepped through the promised
// records one by one would hardly finish, and one that held the count against the file's size
// would refuse a good file.
TEST(PlyReader, AnElementOfNoPropertiesHoldsNothingWhateverItsCount) {
  const TriangleMesh mesh = ReadPly(
      "ply\nformat ascii 1.0\nelement empty 99999999999999999\nelement vertex 3\n"
      "property float x\nproperty float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}}));
}

TEST(PlyReader, RefusesBadFiles) {
  // Neither this piece nor face1 closes the header, so each case can join them, add to them or
  // leave one out before writing its own end_header.
  const std::string vertex3 =
      "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
  const std::string face1 = "element face 1\nproperty list uchar int vertex_indices\n";
  std::string truncated = BinaryPly(false);
  // Eleven bytes take away the 8 of the edge and the last 3 of the triangle's flags. The second
  // face is then incomplete, so the error names the face records and not the edge.
  truncated.resize(truncated.size() - 11);
  const std::string binary_head = "ply\nformat binary_little_endian 1.0\n";
  // Each reason is a part of the expected message. The 4000000000 vertices stay below 2^32 but
  // would need 48 GB at 12 bytes each, while the 24 bytes given hold two. In the overlong list, 36
  // zero bytes make the three vertices, then the length byte 255 asks for 1020 bytes of indices
  // where 8 remain. The token 0x starts with a valid 0 and is refused for what follows it.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"another format", "solid cube\nfacet normal 0 0 1\n", "not a PLY file"},
      {"no end of header", "ply\nformat ascii 1.0\n" + vertex3, "without end_header"},
      {"unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n",
       "unknown PLY format"},
      {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n",
       "unknown PLY property type"},
      {"no vertices", "ply\nformat ascii 1.0\n" + face1 + "end_header\n3 0 1 2\n",
       "without a vertex element"},
      {"no x", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float y\nend_header\n1\n",
       "without x, y and z"},
      {"truncated binary", truncated, "the file ends before the 2 face records"},
      {"more vertices promised than held",
       binary_head +
           "element vertex 4000000000\nproperty float x\nproperty float y\n"
           "property float z\nend_header\n" +
           std::string(24, '\0'),
       "the file ends before the 4000000000 vertex records"},
      {"more faces promised than held",
       "ply\nformat ascii 1.0\n" + vertex3 +
           "element face 9\nproperty list uchar int "
           "vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "the file ends before the 9 face records"},
      {"a list longer than the file",
       binary_head + vertex3 + face1 + "end_header\n" + std::string(36, '\0') + "\xff" +
           std::string(8, '\0'),
       "bad PLY list length"},
      {"a negative index",
       "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
       "bad vertex index"},
      {"a bad number",
       "ply\nformat ascii 1.0\n" + vertex3 + face1 + "end_header\n0 0 0\n1 0 0x\n0 1 0\n3 0 1 2\n",
       "bad number '0x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadPly(c.bytes);
      ADD_FAILURE() << "read without complaint";
    } catch (const MeshReadError& error) {
      // The message is searched, not compared whole, so its wording around the reason may change.
      // An exception of another type is not caught here and fails the test.
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(OffReader, ReadsVariantsCommentsAndPolygons) {
  // The quad's count of 4 says where its indices end, so the 255 0 0 after them is not taken for
  // more corners.
  const TriangleMesh plain = ReadOff(
      "OFF # a square and a triangle\n5 2 0\n\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n# apex\n0.5 0.5 2\n"
      "4 0 1 2 3 255 0 0\n3 0 1 4\n");
  EXPECT_EQ(plain.positions.size(), 5u);
  EXPECT_EQ(plain.positions[4], (Vector{0.5, 0.5, 2}));
  EXPECT_EQ(plain.triangles, (Triangles{{0, 1, 2}, {0, 2, 3}, {0, 1, 4}}));
  EXPECT_TRUE(plain.normals.empty());

  // Numbers beyond the range of doubles are infinite (or zero), as the C library reads them.
  const TriangleMesh extreme = ReadOff("OFF\n3 1 0\n1e999 -1e999 1e-999\n1 0 0\n0 1 0\n3 0 1 2\n");
  // ReadOff passes infinities on without complaint; it is CheckMesh, tested below, that refuses
  // them.
  EXPECT_EQ(extreme.positions[0], (Vector{INFINITY, -INFINITY, 0}));

  // The counts stand on the keyword's own line here. Each vertex line holds a position, a normal
  // and then four more numbers that are read past.
  const TriangleMesh with_normals = ReadOff(
      "CNOFF 3 2 0\n0 0 0 0 0 1 1 1 1 1\n1 0 0 0 0 1 1 1 1 1\n0 1 0 0 1 1 1 1 1 1\n"
      "2 0 1\n3 2 1 0\n");
  ASSERT_EQ(with_normals.normals.size(), 3u);
  EXPECT_EQ(with_normals.normals[2], (Vector{0, 1, 1}));
  // The corners keep the order 2, 1, 0 of the file, which keeps the side the triangle faces.
  EXPECT_EQ(with_normals.triangles, (Triangles{{2, 1, 0}}));  // the line is left out
}

TEST(OffReader, RefusesBadFiles) {
  // A record may not borrow from the next line: the vertex 0 0 is refused though more numbers
  // follow. Index 3 is the first one out of range for three vertices, as indices count from 0. The
  // count 99999999999 is refused for its size, before the file's length matters.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"another format", "ply\nformat ascii 1.0\n", "not an OFF file"},
      {"binary", "OFF BINARY\n", "binary OFF is not supported"},
      {"four dimensions", "4OFF\n1 0 0\n", "unsupported OFF variant"},
      {"no counts", "OFF\n", "without its counts"},
      {"more promised than held", "OFF\n99999999999 99999999999 0\n0 0 0\n",
       "more OFF vertices than 2^32"},
      {"more faces promised than held", "OFF\n3 5 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "the file ends before the 3 vertices and 5 faces"},
      {"index beyond the vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "names vertex 3, beyond the 3 vertices"},
      {"face shorter than its count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
       "too few indices"},
      {"short vertex line", "OFF\n3 1 0\n0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "too few numbers"},
      {"bad number", "OFF\n3 1 0\n0 0 zero\n1 0 0\n0 1 0\n3 0 1 2\n", "bad number 'zero'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadOff(c.bytes);
      ADD_FAILURE() << "read without complaint";
    } catch (const MeshReadError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(ObjReader, ReadsCornersOfEveryFormAndSplitsPolygons) {
  // Negative indices count back from the vertices read so far. At the last triangle there are
  // five, so -5, -4 and -1 become 0, 1 and 4, with the backslash joining its two lines. The quad
  // comes before the fifth vertex is read, and the line and the two-cornered face give no
  // triangles.
  const TriangleMesh mesh = ReadObj(
      "# a square and a triangle\r\nmtllib none.mtl\no thing\nv 0 0 0\nv 1 0 0\nv +1 1 0\n"
      "v 0 1 0 1.0\nvt 0 0\ng side\nusemtl red\nf 1 2/1 3 4\nl 1 2\nv 0.5 0.5 2e0\n"
      "f -5 -4 \\\n -1\nf 1 2\n");
  EXPECT_EQ(mesh.positions.size(), 5u);
  EXPECT_EQ(mesh.positions[2], (Vector{1, 1, 0}));
  EXPECT_TRUE(mesh.normals.empty());
  EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}, {0, 2, 3}, {0, 1, 4}}));
}

TEST(ObjReader, NormalsOfEveryCornerMakeVerticesOfPositionAndNormal) {
  // Position 3 is met with two normals, and so becomes two vertices; the pair (2, 1) is met twice
  // and stays one.
  const std::string file =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvn 0 1 1\n"
      "f 1//1 2//1 3//1\nf 2/5/1 4//2 3//2\n";
  // The corner 2/5/1 names a texture coordinate although the file has none; the index is not
  // checked and does not keep the corner apart from 2//1.
  const TriangleMesh mesh = ReadObj(file);
  ASSERT_EQ(mesh.positions.size(), 5u);
  ASSERT_EQ(mesh.normals.size(), 5u);
  // Vertices are numbered as their pairs first appear: 1//1, 2//1 and 3//1 become 0, 1 and 2. In
  // the second face 2/5/1 finds 1 again, 4//2 becomes 3 and 3//2 becomes 4.
  EXPECT_EQ(mesh.triangles, (Triangles{{0, 1, 2}, {1, 3, 4}}));
  EXPECT_EQ(mesh.positions[4], (Vector{0, 1, 0}));
  EXPECT_EQ(mesh.normals[4], (Vector{0, 1, 1}));
  EXPECT_EQ(mesh.normals[1], (Vector{0, 0, 1}));
  // A face without normals leaves the whole mesh without them.
  const TriangleMesh mixed = ReadObj(file + "f 1 2 4\n");
  EXPECT_TRUE(mixed.normals.empty());
  EXPECT_EQ(mixed.triangles.size(), 3u);
  // Looks the position up through the triangle, so the check does not depend on how vertices are
  // numbered in a mesh without normals.
  EXPECT_EQ(mixed.positions[mixed.triangles[2][2]], (Vector{1, 1, 0}));
}

TEST(ObjReader, RefusesBadNumbersAndIndices) {
  // Lines are counted from 1, and an index is held against what has been read up to its face. With
  // three vertices, -4 would fall one before the first. In the last case the limit is the single
  // normal, not the three positions.
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"a bad number", "v 0 0 0\nv 1 0 x\n", "bad number 'x' on OBJ line 2"},
      {"a missing coordinate", "v 0 0\n", "bad number '' on OBJ line 1"},
      {"index 0", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "bad index '0' on OBJ line 4"},
      {"an index beyond the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",
       "index 4 outside the 3 read so far on OBJ line 4"},
      {"a negative index beyond them", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n",
       "index -4 outside the 3 read so far"},
      {"a normal index beyond the normals",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//2 2//1 3//1\n",
       "index 2 outside the 1 read so far on OBJ line 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadObj(c.bytes);
      ADD_FAILURE() << "read without complaint";
    } catch (const MeshReadError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(CheckMesh, RefusesIndicesBeyondTheVerticesAndNonFiniteCoordinates) {
  TriangleMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.triangles = {{0, 1, 2}};
  // The unchanged mesh must pass first, so that the throws below can only come from what each step
  // alters.
  EXPECT_NO_THROW(CheckMesh(mesh));
  // Index 3 equals the vertex count and so is the first one out of range. It sits in the middle
  // corner of the second triangle, where a check of first corners or of the first triangle alone
  // would miss it.
  mesh.triangles.push_back({0, 3, 1});
  EXPECT_THROW(CheckMesh(mesh), MeshReadError);
  // Without this the bad index would still be there, and the copies below would throw whether or
  // not coordinates were checked.
  mesh.triangles.pop_back();
  for (const double bad : {NAN, INFINITY, -INFINITY}) {
    TriangleMesh copy = mesh;
    copy.positions[1].y = bad;
    EXPECT_THROW(CheckMesh(copy), MeshReadError) << bad;
  }
}

}  // namespace
}  // namespace veltra
