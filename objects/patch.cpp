#include "objects/patch.h"

#include <cmath>
#include <memory>

#include "core/constants.h"
#include "objects/face.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kPatchOperations = {IntersectPatch, PatchNormal, PrintPatch};

constexpr const char* kTooFewVertices = " Too few vertices in patch structure";

// The k-th vertex and normal of the input, from 0.
Vector& InputVertex(PatchInput& input, int k) {
  return k == 0 ? input.vertex1 : (k == 1 ? input.vertex2 : input.vertex3);
}

Vector& InputNormal(PatchInput& input, int k) {
  return k == 0 ? input.normal1 : (k == 1 ? input.normal2 : input.normal3);
}

Vector Divided(const Vector& v, double divisor) {
  return {v.x / divisor, v.y / divisor, v.z / divisor};
}

bool IsFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Writes the transpose of the inverse of the matrix with these rows: each entry is the cofactor
// of the same entry of the source divided by the source's determinant.
void InverseTranspose3(const Vector (&source)[3], Vector (&result)[3]) {
  const Vector cofactors0 = Cross(source[1], source[2]);
  const Vector cofactors1 = Cross(source[2], source[0]);
  const Vector cofactors2 = Cross(source[0], source[1]);
  const double determinant = Dot(source[0], cofactors0);
  result[0] = Divided(cofactors0, determinant);
  result[1] = Divided(cofactors1, determinant);
  result[2] = Divided(cofactors2, determinant);
}

// A vertex normal scaled to unit length; the face normal stands in for one that cannot be
// (the zero vector, or components beyond what normalising survives).
Vector UnitVertexNormal(Vector normal, const Vector& face_normal) {
  return NormalizeFaceNormal(normal) ? normal : face_normal;
}

// The vertices and normals of a block lexed ahead whole, when it holds three of each: any
// other block is read token by token, which reports what is wrong with it.
bool TakeLexedPatch(Scanner& scanner, PatchInput& input) {
  const VectorBlock* block = LexedVectorBlock(scanner);
  if (block == nullptr) return false;
  PatchInput taken;
  int vertices = 0;
  int normals = 0;
  for (int k = 0; k < block->count; ++k) {
    if (block->names[k] == kTokenVertex && vertices < 3) {
      InputVertex(taken, vertices++) = block->vectors[k];
    } else if (block->names[k] == kTokenNormal && normals < 3) {
      InputNormal(taken, normals++) = block->vectors[k];
    } else {
      return false;
    }
  }
  if (vertices < 3 || normals < 3) return false;
  TakeVectorBlock(scanner, *block);
  input = taken;
  return true;
}

// Reads the vertices and normals of the block token by token.
void ReadPatchInput(Scanner& scanner, PatchInput& input) {
  ExpectOpenBrace(scanner);
  if (NextToken(scanner) == kTokenCloseBrace) ParseError(scanner, kTooFewVertices);
  int vertices = 0;
  int normals = 0;
  for (; scanner.token_code != kTokenCloseBrace; NextToken(scanner)) {
    switch (scanner.token_code) {
      case kTokenVertex:
        if (vertices == 3) ParseError(scanner, " Too many vertices in patch structure");
        ReadVector(scanner);
        InputVertex(input, vertices++) = scanner.last_vector;
        break;
      case kTokenNormal:
        if (normals == 3) ParseError(scanner, " Too many normals in patch structure");
        ReadVector(scanner);
        InputNormal(input, normals++) = scanner.last_vector;
        break;
      default:
        ParseError(scanner, " Unkown parameter in patch structure");
    }
  }
  if (vertices < 3) ParseError(scanner, kTooFewVertices);
  if (normals < 3) ParseError(scanner, " Too few normals in patch structure");
}

}  // namespace

void ParsePatch(ParseContext& context) {
  Scanner& scanner = context.scanner;
  PatchInput input;
  if (!TakeLexedPatch(scanner, input)) ReadPatchInput(scanner, input);
  AddCreatedObject(context, [&](ObjectLists& lists) { return CreatePatch(lists, input); });
  ++context.counts.patch;
}

void OrientVertexNormals(PatchInput& input) {
  const Vector g = Cross(input.vertex1 - input.vertex2, input.vertex1 - input.vertex3);
  for (int k = 0; k < 3; ++k) {
    Vector& normal = InputNormal(input, k);
    if (Dot(normal, g) <= 0.0) normal = -normal;
  }
}

NormalTable& PatchNormalTable(ObjectLists& lists) {
  if (lists.patch_normals == nullptr) {
    lists.patch_normals = std::make_shared<NormalTable>(kPatchOperations);
  }
  return *lists.patch_normals;
}

Patch* CreatePatch(ObjectLists& lists, PatchInput& input) {
  OrientVertexNormals(input);
  NormalTable& normals = PatchNormalTable(lists);
  Patch* patch = NewObject<Patch>(lists, KIND_PATCH, normals.operations());
  patch->origin = input.vertex1;
  const Vector e1 = input.vertex2 - input.vertex1;
  const Vector e2 = input.vertex3 - input.vertex1;
  Vector face_normal = Cross(e1, e2);
  if (NormalizeFaceNormal(face_normal)) {
    const Vector columns[3] = {e1, e2, face_normal};
    Vector to_local[3];
    InverseTranspose3(columns, to_local);
    if (IsFinite(to_local[0]) && IsFinite(to_local[1]) && IsFinite(to_local[2])) {
      for (int row = 0; row < 3; ++row) patch->to_local[row] = to_local[row];
    }
  }
  patch->kind_word = normals.Add(UnitVertexNormal(input.normal1, face_normal));
  for (int k = 1; k < 3; ++k) {
    patch->normal_references[k - 1] =
        normals.Add(UnitVertexNormal(InputNormal(input, k), face_normal));
  }
  const Vector vertices[3] = {input.vertex1, input.vertex2, input.vertex3};
  BoundVertices(lists, vertices, 3, *patch);
  WidenBounds(kTolerance, *patch);
  AddObject(lists, patch);
  return patch;
}

int PrintPatch(const SceneObject&, Console& console) {
  return PrintFormatted(console, "patch\n");
}

const ObjectOperations& PatchOperations() {
  return kPatchOperations;
}

}  // namespace veltra
