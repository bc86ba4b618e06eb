/*
 * Turns a mesh block of the scene script into one scene object per triangle of the file it names.
 * The block is first read whole into a request, then the path is resolved and checked against the
 * path policy, and only then is the file loaded. The mesh is checked, placed and perhaps smoothed
 * before its triangles are added as patches or flat triangles. Errors inside the block are
 * reported where the scanner stands, while errors about the file carry the line on which the block
 * was met.
 */
#include "objects/mesh_block.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <string_view>

#include "objects/kind_support.h"
#include "objects/mesh_geometry.h"
#include "objects/patch.h"
#include "objects/triangle.h"
#include "scene/mesh/assimp_reader.h"
#include "scene/mesh/obj_reader.h"
#include "scene/mesh/off_reader.h"
#include "scene/mesh/ply_reader.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

enum class Smoothing { kAuto, kOn, kOff };

// Each word carries its Smoothing value as an int, which ReadMeshParameter casts back.
constexpr TextChoice kSmoothings[] = {{"auto", static_cast<int>(Smoothing::kAuto)},
                                      {"on", static_cast<int>(Smoothing::kOn)},
                                      {"off", static_cast<int>(Smoothing::kOff)}};

// What the block asks for.
struct MeshRequest {
  std::string file;  // as the script gives it
  MeshPlacement placement;
  Smoothing smoothing = Smoothing::kAuto;
};

// The parameters are words outside the keyword table ("scale" and "rotate" are in it but never
// found), so they are told apart by their text.
enum class MeshParameter { kFile, kScale, kRotate, kTranslate, kFit, kSmooth, kUnknown };

// A token must be a plain word and match a name exactly; both failures give kUnknown, so the
// caller reports them with the same message.
MeshParameter ParameterNamed(const Scanner& scanner) {
  if (scanner.token_code != kTokenWord) return MeshParameter::kUnknown;
  static constexpr struct {
    std::string_view text;
    MeshParameter parameter;
  } kNames[] = {{"file", MeshParameter::kFile},     {"scale", MeshParameter::kScale},
                {"rotate", MeshParameter::kRotate}, {"translate", MeshParameter::kTranslate},
                {"fit", MeshParameter::kFit},       {"smooth", MeshParameter::kSmooth}};
  for (const auto& name : kNames) {
    if (scanner.token_text == name.text) return name.parameter;
  }
  return MeshParameter::kUnknown;
}

// A scale: one number for every axis, or a vector.
Vector ReadScale(Scanner& scanner) {
  // Set before the next token is scanned, so that a number is read as a decimal and its value is
  // found in last_decimal.
  scanner.number_mode = kNumberModeDecimal;
  NextToken(scanner);
  if (scanner.token_code == kTokenNumber) {
    const double s = scanner.last_decimal;
    return {s, s, s};
  }
  if (scanner.token_code != kTokenOpenAngle)
    ParseError(scanner, " mesh scale expects a number or a vector");
  // The test above has already consumed the opening bracket, so the rest of the vector is read
  // token by token, with a message of its own for each missing component.
  Vector scale;
  double* components[3] = {&scale.x, &scale.y, &scale.z};
  const char* missing[3] = {" x component expected", " y component expected",
                            " z componente expected"};
  for (int k = 0; k < 3; ++k) {
    if (NextToken(scanner) != kTokenNumber) ParseError(scanner, missing[k]);
    *components[k] = scanner.last_decimal;
  }
  if (NextToken(scanner) != kTokenCloseAngle) {
    ParseError(scanner, " Closing bracket '>' expected after z component");
  }
  return scale;
}

// Handles one parameter, whose name is the current token. A repeated parameter overwrites the
// earlier value, as nothing counts repeats here, unlike in the blocks built on BlockParameter.
void ReadMeshParameter(Scanner& scanner, MeshRequest& request, bool& has_file) {
  MeshPlacement& placement = request.placement;
  switch (ParameterNamed(scanner)) {
    case MeshParameter::kFile:
      ReadString(scanner);
      request.file = scanner.last_string;
      has_file = true;
      break;
    case MeshParameter::kScale:
      placement.scale = ReadScale(scanner);
      placement.has_scale = true;
      // A zero on one axis is enough to be refused, as in a scale of 1, 0, 1; negative factors
      // pass.
      if (placement.scale.x == 0.0 || placement.scale.y == 0.0 || placement.scale.z == 0.0) {
        ParseError(scanner, " mesh scale cannot be 0");
      }
      break;
    case MeshParameter::kRotate:
      placement.rotate_degrees = ReadVectorValue(scanner);
      placement.has_rotate = true;
      break;
    case MeshParameter::kTranslate:
      placement.translate = ReadVectorValue(scanner);
      placement.has_translate = true;
      break;
    case MeshParameter::kFit:
      placement.fit_min = ReadVectorValue(scanner);
      placement.fit_max = ReadVectorValue(scanner);
      placement.has_fit = true;
      // Negating the whole test makes a NaN corner fail too. Equal coordinates pass, so a flat box
      // from (0, 0, 0) to (1, 0, 1) is accepted.
      if (!(placement.fit_min.x <= placement.fit_max.x &&
            placement.fit_min.y <= placement.fit_max.y &&
            placement.fit_min.z <= placement.fit_max.z)) {
        ParseError(scanner, " mesh fit box must have its first corner below its second");
      }
      break;
    case MeshParameter::kSmooth:
      request.smoothing = static_cast<Smoothing>(
          ReadChoice(scanner, kSmoothings, " mesh smooth must be \"auto\", \"on\" or \"off\""));
      break;
    case MeshParameter::kUnknown:
      ParseError(scanner, " Unkown parameter in mesh structure");
  }
}

MeshRequest ReadMeshRequest(Scanner& scanner) {
  MeshRequest request;
  bool has_file = false;
  ExpectOpenBrace(scanner);
  while (NextToken(scanner) != kTokenCloseBrace) ReadMeshParameter(scanner, request, has_file);
  if (!has_file) ParseError(scanner, " mesh needs a file");
  const MeshPlacement& placement = request.placement;
  // Checked after the closing brace because the parameters may come in any order. A rotation may
  // still be combined with fit.
  if (placement.has_fit && (placement.has_scale || placement.has_translate)) {
    ParseError(scanner, " mesh fit replaces scale and translate: give one or the other");
  }
  return request;
}

// Only the path is lowered, so extension must be given in lower case: "A.PLY" matches ".ply". The
// size test keeps the subtraction from reaching before the start of the path.
bool HasExtension(const std::string& path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  return std::equal(
      extension.begin(), extension.end(), path.end() - extension.size(),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Reads the mesh file, and any files it refers to, through the scene's source of files: PLY, OFF
// and OBJ with their own readers, which check every count and index against what the file holds
// (assimp's overrun or exhaust memory on some bad PLY and OFF files) and read OBJ about four times
// as fast as assimp; anything else through assimp.
TriangleMesh ReadMeshFile(ParseContext& context, const std::string& path) {
  const MeshFileLoader load = [&context](const std::string& name, std::string& bytes) {
    return context.files.Load(name, bytes);
  };
  std::string bytes;
  // Loading comes before the choice of reader, so a file that cannot be opened is reported as such
  // whatever its extension.
  if (!load(path, bytes)) throw MeshReadError("cannot be opened");
  if (HasExtension(path, ".ply")) return ReadPly(bytes);
  if (HasExtension(path, ".off")) return ReadOff(bytes);
  if (HasExtension(path, ".obj")) return ReadObj(bytes);
  if (!context.read_meshes_with_assimp) {
    throw MeshReadError("only PLY, OFF and OBJ files are read here");
  }
  return ReadWithAssimp(path, std::move(bytes), load);
}

// Places the mesh and returns whether it becomes patches: with the file's own normals where it
// has them (unless smoothing is off), or, for "on", with normals made from the placed mesh.
bool PlaceAndSmooth(const MeshRequest& request, TriangleMesh& mesh) {
  // Must come before the test for normals below, which takes any still present as a reason to make
  // patches.
  if (request.smoothing == Smoothing::kOff) mesh.normals = {};
  PlaceMesh(request.placement, mesh);
  if (!mesh.normals.empty()) return true;
  // With "auto", a mesh without normals stays flat; only "on" goes on to compute them.
  if (request.smoothing != Smoothing::kOn) return false;
  ComputeVertexNormals(mesh);
  return true;
}

// When smooth is set, mesh.normals must run parallel to mesh.positions, because one index picks
// from both: a triangle (4, 7, 9) takes normals 4, 7 and 9. The objects count as patches or
// triangles in the scene's totals.
void AddTriangles(ParseContext& context, const TriangleMesh& mesh, bool smooth) {
  for (const auto& triangle : mesh.triangles) {
    const Vector& a = mesh.positions[triangle[0]];
    const Vector& b = mesh.positions[triangle[1]];
    const Vector& c = mesh.positions[triangle[2]];
    if (smooth) {
      PatchInput input{a, mesh.normals[triangle[0]], b, mesh.normals[triangle[1]],
                       c, mesh.normals[triangle[2]]};
      AddCreatedObject(context, [&](ObjectLists& lists) { return CreatePatch(lists, input); });
      ++context.counts.patch;
    } else {
      const std::array<Vector, 3> vertices = {a, b, c};
      AddCreatedObject(context,
                       [&](ObjectLists& lists) { return CreateTriangle(lists, vertices); });
      ++context.counts.triangle;
    }
  }
}

// Reports through a copy of the scanner, since reading the block may have moved the line on and
// the caller's scanner is const.
[[noreturn]] void FailAtBlock(const Scanner& scanner, int block_line, const std::string& message) {
  Scanner at_block = scanner;
  at_block.line = block_line;
  ParseError(at_block, message);
}

}  // namespace

void ParseMesh(ParseContext& context) {
  Scanner& scanner = context.scanner;
  // Taken before the block is read, while the scanner still stands at its start.
  const int block_line = scanner.line;
  const MeshRequest request = ReadMeshRequest(scanner);
  const std::string path = FindInIncludeDirs(context, ToLocalPath(request.file));
  // Tests the resolved path, the same one that is loaded below, and does so before the file is
  // opened.
  if (!MayRead(context.path_policy, path)) {
    FailAtBlock(scanner, block_line,
                " Mesh file " + path + ": it is outside the scene's directories");
  }
  TriangleMesh mesh;
  // Reader errors, a mesh without triangles and a lack of memory while loading all end here as one
  // message naming the file. Running out of memory while objects are added is handled by
  // AddCreatedObject instead.
  try {
    mesh = ReadMeshFile(context, path);
    CheckMesh(mesh);
    if (mesh.triangles.empty()) throw MeshReadError("holds no triangles");
  } catch (const MeshReadError& error) {
    FailAtBlock(scanner, block_line, " Mesh file " + path + ": " + error.what());
  } catch (const std::bad_alloc&) {
    FailAtBlock(scanner, block_line, " Mesh file " + path + ": memory allocation failed");
  }
  const bool smooth = PlaceAndSmooth(request, mesh);
  long degenerate = 0;
  // Counted after placement, so the warning describes the triangles as they enter the scene.
  for (const auto& triangle : mesh.triangles) degenerate += IsDegenerate(mesh, triangle) ? 1 : 0;
  AddTriangles(context, mesh, smooth);
  const long count = static_cast<long>(mesh.triangles.size());
  context.console.Print("\n Mesh %s: %ld triangle%s", path.c_str(), count, count == 1 ? "" : "s");
  if (degenerate > 0) {
    context.console.PrintError(
        " Warning: mesh %s has %ld degenerate triangle%s (kept, never hit)\n", path.c_str(),
        degenerate, degenerate == 1 ? "" : "s");
  }
}

}  // namespace veltra
