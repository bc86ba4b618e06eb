// Reading mesh files of 10^4 to 10^6 triangles held in memory: Veltra's own PLY (binary) and OBJ
// readers against assimp's on the same bytes, the file system left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "scene/mesh/assimp_reader.h"
#include "scene/mesh/obj_reader.h"
#include "scene/mesh/ply_reader.h"

namespace veltra {
namespace {

// A height field of 2 n^2 triangles over (n + 1)^2 shared vertices.
struct Grid {
  // Rounds the side down, so the real count falls a little short of the request: 10000 gives
  // sqrt(5000) = 70.7, hence n = 70 and 9800 triangles. The request must be at least 2, since n =
  // 0 would make X divide by zero.
  explicit Grid(long triangles) : n(static_cast<long>(std::sqrt(triangles / 2.0))) {}
  long n;
  float X(long i) const { return static_cast<float>(i) / static_cast<float>(n); }
  float Z(long i, long j) const { return 0.3f * std::sin(X(i) * 7.0f) * std::cos(X(j) * 5.0f); }
  // Zero-based, with i running fastest. Both writers must emit their vertices with j outside and i
  // inside, or the face indices would point at the wrong corners.
  long Vertex(long i, long j) const { return j * (n + 1) + i; }
};

template <class T>
void Put(std::string& out, T value) {
  // Copies the value in the host's byte order, which agrees with the little-endian format named in
  // the BinaryPly header only on a little-endian machine.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string BinaryPly(long triangles) {
  const Grid grid(triangles);
  const long n = grid.n;
  std::string bytes =
      "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string((n + 1) * (n + 1)) +
      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
      std::to_string(2 * n * n) + "\nproperty list uchar int vertex_indices\nend_header\n";
  for (long j = 0; j <= n; ++j) {
    for (long i = 0; i <= n; ++i) {
      Put(bytes, grid.X(i));
      Put(bytes, grid.X(j));
      Put(bytes, grid.Z(i, j));
    }
  }
  for (long j = 0; j < n; ++j) {
    for (long i = 0; i < n; ++i) {
      const auto a = static_cast<std::int32_t>(grid.Vertex(i, j));
      const auto b = static_cast<std::int32_t>(grid.Vertex(i + 1, j));
      const auto c = static_cast<std::int32_t>(grid.Vertex(i + 1, j + 1));
      const auto d = static_cast<std::int32_t>(grid.Vertex(i, j + 1));
      for (const std::int32_t k : {a, b, c, a, c, d}) {
        // Corner a opens both triangles and differs from b, c and d, so meeting it marks the start
        // of a face and the place for its count byte. Each face takes 13 bytes: one for the count
        // and three indices of four.
        if (k == a) Put(bytes, std::uint8_t{3});
        Put(bytes, k);
      }
    }
  }
  return bytes;
}

std::string Obj(long triangles) {
  const Grid grid(triangles);
  const long n = grid.n;
  std::string text;
  char line[128];
  for (long j = 0; j <= n; ++j) {
    for (long i = 0; i <= n; ++i) {
      // Nine significant digits are enough to recover a float exactly, so the text carries the
      // same coordinates as the binary file.
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", grid.X(i), grid.X(j), grid.Z(i, j));
      text += line;
    }
  }
  for (long j = 0; j < n; ++j) {
    for (long i = 0; i < n; ++i) {
      // OBJ counts vertices from 1, hence the added one on each index. The two faces split the
      // cell along the same diagonal a-c as in BinaryPly.
      const long a = grid.Vertex(i, j) + 1;
      const long c = grid.Vertex(i + 1, j + 1) + 1;
      std::snprintf(line, sizeof line, "f %ld %ld %ld\nf %ld %ld %ld\n", a,
                    grid.Vertex(i + 1, j) + 1, c, a, c, grid.Vertex(i, j + 1) + 1);
      text += line;
    }
  }
  return text;
}

// Refuses every request for a companion file, so a read depends on the given bytes alone.
const MeshFileLoader kNoOtherFiles = [](const std::string&, std::string&) { return false; };

void Report(benchmark::State& state, const TriangleMesh& mesh, std::size_t bytes) {
  // Takes the count from the last mesh read, so it shows what the reader produced and not the
  // requested size.
  state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_PlyOwnReader(benchmark::State& state) {
  const std::string bytes = BinaryPly(state.range(0));
  TriangleMesh mesh;
  for (auto _ : state) {
    // The mesh lives outside the loop because Report needs it afterwards; replacing the previous
    // result is therefore part of the measured time.
    mesh = ReadPly(bytes);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  Report(state, mesh, bytes.size());
}

void BM_PlyAssimp(benchmark::State& state) {
  // Tested before the input is generated, so a build without assimp skips without the cost of
  // making the mesh.
  if (!HaveAssimp()) {
    state.SkipWithError("built without assimp");
    return;
  }
  const std::string bytes = BinaryPly(state.range(0));
  TriangleMesh mesh;
  for (auto _ : state) {
    mesh = ReadWithAssimp("mesh.ply", bytes, kNoOtherFiles);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  Report(state, mesh, bytes.size());
}

void BM_ObjOwnReader(benchmark::State& state) {
  const std::string bytes = Obj(state.range(0));
  TriangleMesh mesh;
  for (auto _ : state) {
    mesh = ReadObj(bytes);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  Report(state, mesh, bytes.size());
}

void BM_ObjAssimp(benchmark::State& state) {
  if (!HaveAssimp()) {
    state.SkipWithError("built without assimp");
    return;
  }
  const std::string bytes = Obj(state.range(0));
  TriangleMesh mesh;
  for (auto _ : state) {
    mesh = ReadWithAssimp("mesh.obj", bytes, kNoOtherFiles);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  Report(state, mesh, bytes.size());
}

// The sizes are requests that Grid rounds down: 100000 becomes 99458 triangles and 1000000 becomes
// 999698.
BENCHMARK(BM_PlyOwnReader)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlyAssimp)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjOwnReader)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjAssimp)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra
