// Loading a scene script of 10^3 to 10^6 patches held in memory: the lexer, the number
// conversion, the keyword lookup and the object records, without the file system; alone, and
// with six threads lexing ahead of the parser.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/console.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra {
namespace {

// A script of count patches with six-digit coordinates, laid out as the benchmark meshes are.
std::string MeshScript(long count) {
  std::string script =
      "camera { position <0.5 -9.5 5.5> look_at <0 0 0.3> fov 55 }\n"
      "settings { resolution 2 2 output_type \"ppm\" output_name \"m\" }\n"
      "light { position <-5 -7 12> color 1 1 1 }\n"
      "surface { color 0.55 0.62 0.42 ambient 0.15 diffuse 0.8 }\n";
  char line[512];
  for (long i = 0; i < count; ++i) {
    const double x = -5.0 + 0.01 * static_cast<double>(i % 1000);
    const double y = -4.0 + 0.01 * static_cast<double>(i / 1000);
    const double z = 0.3 * std::sin(x) * std::cos(y);
    std::snprintf(line, sizeof line,
                  "patch { vertex <%g %g %g> normal <%g %g %g> vertex <%g %g %g> normal <%g %g %g> "
                  "vertex <%g %g %g> normal <%g %g %g> }\n",
                  x, y, z, 0.647661, -0.319808, 0.691562, x + 0.04, y, z + 0.01, 0.674787,
                  -0.262321, 0.689819, x, y + 0.04, z - 0.02, 0.703242, -0.253966, 0.664042);
    script += line;
  }
  return script;
}

void BM_LoadMeshScript(benchmark::State& state) {
  MemorySources files;
  files.Add("mesh.vtr", MeshScript(state.range(0)));
  for (auto _ : state) {
    Scene scene;
    Console console = Console::Capturing();
    ParseContext context(scene, console, files);
    context.lex_threads.spare = static_cast<int>(state.range(1));
    benchmark::DoNotOptimize(LoadScene(context, "mesh.vtr"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadMeshScript)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 6}})
    ->ArgNames({"patches", "lex_threads"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltra
