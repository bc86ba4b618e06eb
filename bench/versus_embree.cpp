// Renders a mesh scene (patches and their lights) with Embree's single-ray queries instead of
// Veltra's search: the scene is loaded by Veltra's loader, the primary rays come from Veltra's
// camera (one per pixel centre), a shadow ray is traced wherever Veltra would trace one, and the
// shading is Veltra's, in single precision where Embree answers. Prints the build and render
// times and the rays per second, and writes the image so that it can be compared with Veltra's.
//   veltra_versus_embree SCENE THREADS [IMAGE.ppm]
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/constants.h"
#include "objects/patch.h"
#include "render/camera.h"
#include "render/lights.h"
#include "render/sampler.h"
#include "render/tracer.h"
#include "scene/light.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"
#include "scene/source.h"

namespace veltra {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A patch's three vertices and normals, taken back from its record: the record keeps the first
// vertex and the inverse of the matrix of its edges and face normal, which is inverted again.
struct MeshPatch {
  Vector vertices[3];
  Vector normals[3];
};

Vector Row(const Vector (&m)[3], int row) {
  return m[row];
}

// Returns false and leaves out untouched when the rows have no inverse. The third column, the face
// normal, is not rebuilt because only the edges are needed.
bool RecoverPatch(const Patch& patch, MeshPatch& out) {
  // to_local rows R0, R1, R2 = inverse of the matrix with columns E1, E2, F; so the columns
  // come back as the inverse of the matrix with those rows.
  const Vector r0 = Row(patch.to_local, 0);
  const Vector r1 = Row(patch.to_local, 1);
  const Vector r2 = Row(patch.to_local, 2);
  // With edges (2,0,0) and (0,4,0) and normal (0,0,1), the rows are (0.5,0,0), (0,0.25,0) and
  // (0,0,1). Then c0 is (0.25,0,0), the determinant is 0.125, and c0 divided by it gives back
  // (2,0,0).
  const Vector c0 = Cross(r1, r2);
  const Vector c1 = Cross(r2, r0);
  const double determinant = Dot(r0, c0);
  // Written as a negated comparison so that a NaN determinant is rejected together with zero.
  if (!(std::fabs(determinant) > 0.0)) return false;
  // Columns of the inverse are the cofactor rows divided by the determinant.
  const Vector e1 = c0 * (1.0 / determinant);
  const Vector e2 = c1 * (1.0 / determinant);
  out.vertices[0] = patch.origin;
  out.vertices[1] = patch.origin + e1;
  out.vertices[2] = patch.origin + e2;
  for (int k = 0; k < 3; ++k) out.normals[k] = VertexNormal(patch, k);
  return true;
}

// Holds the Embree handles, which have no destructor here and are released at the end of Run. The
// patches keep the order of the triangles given to Embree, so a hit's primID indexes them
// directly. The surface is borrowed from the loaded scene, and one surface shades the whole mesh.
struct EmbreeScene {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::vector<MeshPatch> patches;
  const Surface* surface = nullptr;
  double build_seconds = 0.0;
};

// Needs e.patches complete on entry, because the buffers are sized from it and nothing is added
// later.
void BuildEmbreeScene(EmbreeScene& e, int threads) {
  const std::string config = "threads=" + std::to_string(threads);
  e.device = rtcNewDevice(config.c_str());
  e.scene = rtcNewScene(e.device);
  rtcSetSceneBuildQuality(e.scene, RTC_BUILD_QUALITY_HIGH);
  RTCGeometry geometry = rtcNewGeometry(e.device, RTC_GEOMETRY_TYPE_TRIANGLE);
  rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_HIGH);
  const std::size_t count = e.patches.size();
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * count));
  auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count));
  for (std::size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      const Vector& v = e.patches[i].vertices[k];
      // Vertices are not shared between triangles: each triangle owns nine floats and three
      // consecutive indices. Vertex 1 of triangle 2 starts at float 21 and has index 7.
      float* out = vertices + 9 * i + 3 * k;
      out[0] = static_cast<float>(v.x);
      out[1] = static_cast<float>(v.y);
      out[2] = static_cast<float>(v.z);
      indices[3 * i + k] = static_cast<unsigned>(3 * i + k);
    }
  }
  // The clock starts after the buffers are filled, so the build time leaves out the conversion to
  // single precision.
  const Clock::time_point start = Clock::now();
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(e.scene, geometry);
  // The scene holds its own reference once the geometry is attached, so dropping this one leaves
  // the scene as its owner.
  rtcReleaseGeometry(geometry);
  rtcCommitScene(e.scene);
  e.build_seconds = SecondsSince(start);
}

struct Counts {
  std::uint64_t primary = 0;
  std::uint64_t shadow = 0;
};

// Narrows a double-precision ray to Embree's floats, limited to hits between near and far. The
// hit's barycentrics and primID stay unset and may be read only after a hit.
RTCRayHit MakeRayHit(const Ray& ray, float near, float far) {
  RTCRayHit q;
  q.ray.org_x = static_cast<float>(ray.origin.x);
  q.ray.org_y = static_cast<float>(ray.origin.y);
  q.ray.org_z = static_cast<float>(ray.origin.z);
  q.ray.dir_x = static_cast<float>(ray.direction.x);
  q.ray.dir_y = static_cast<float>(ray.direction.y);
  q.ray.dir_z = static_cast<float>(ray.direction.z);
  q.ray.tnear = near;
  q.ray.tfar = far;
  q.ray.time = 0.0f;
  q.ray.mask = 0xFFFFFFFFu;
  q.ray.id = 0;
  q.ray.flags = 0;
  // Embree leaves this field alone on a miss, so the invalid value set here is how TracePixel
  // recognises one.
  q.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  q.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  return q;
}

// The near limit keeps the surface the ray leaves from shadowing itself, and the far limit keeps
// geometry beyond the light from counting.
bool Occluded(RTCScene scene, RTCIntersectContext& context, const Ray& ray, double distance) {
  RTCRayHit q = MakeRayHit(ray, static_cast<float>(kTolerance), static_cast<float>(distance));
  rtcOccluded1(scene, &context, &q.ray);
  // Embree reports an occluded ray by setting tfar to minus infinity; otherwise the distance put
  // there remains.
  return q.ray.tfar < 0.0f;
}

// The colour of one primary ray: Veltra's shading of a patch lit by sharp point or spot
// lights, with no reflection, refraction or haze (the generated meshes use none).
Color TracePixel(const EmbreeScene& e, const Scene& scene, const Ray& ray, Counts& counts,
                 RTCIntersectContext& context) {
  ++counts.primary;
  RTCRayHit q = MakeRayHit(ray, static_cast<float>(kTolerance), static_cast<float>(kFar));
  rtcIntersect1(e.scene, &context, &q);
  if (q.hit.geomID == RTC_INVALID_GEOMETRY_ID) return scene.settings.background;
  const MeshPatch& patch = e.patches[q.hit.primID];
  // Embree's u weighs vertex 1 and v weighs vertex 2, with the remainder on vertex 0. For u = 0.25
  // and v = 0.5 the normals are blended 0.25, 0.25 and 0.5.
  const double a = q.hit.u;
  const double b = q.hit.v;
  const Vector point = ray.origin + static_cast<double>(q.ray.tfar) * ray.direction;
  Vector normal = (1.0 - a - b) * patch.normals[0] + a * patch.normals[1] + b * patch.normals[2];
  Normalize(normal);
  // Turns the normal towards the viewer, so a patch is lit the same way whichever side the ray
  // strikes.
  if (Dot(ray.direction, normal) > 0.0) normal = -normal;
  const Surface& s = *e.surface;
  Ray reflected{point, {}};
  if (s.specular > 0.0) reflected.direction = ReflectedDirection(ray.direction, normal);
  Color color{s.color.red * s.ambient, s.color.green * s.ambient, s.color.blue * s.ambient};
  for (const SceneObject* item = scene.lists.lights; item != nullptr; item = item->next) {
    const Light& light = static_cast<const Light&>(*item);
    Ray light_ray;
    const double distance = LightRay(light, point, light_ray);
    // Also skips a light whose distance is NaN.
    if (!(distance > 0.0)) continue;
    double spot_factor = 1.0;
    const bool spot = light.light_type == kLightSpot;
    // SpotFactor is asked only for spot lights, and a false result drops the light before any
    // shadow ray is spent.
    if (spot && !SpotFactor(light, light_ray.direction, &spot_factor)) continue;
    const double cos_n = Dot(normal, light_ray.direction);
    const bool diffuse_lit = cos_n > kTolerance && s.diffuse > 0.0;
    const double cos_r = s.specular > 0.0 ? Dot(reflected.direction, light_ray.direction) : 0.0;
    const bool specular_lit = s.specular > 0.0 && cos_r > kTolerance;
    // A light that can add neither term gets no shadow ray, which keeps the counted shadow rays to
    // those that can change the colour.
    if (!diffuse_lit && !specular_lit) continue;
    ++counts.shadow;
    if (Occluded(e.scene, context, light_ray, distance)) continue;
    Color lc = light.color;
    if (diffuse_lit) {
      if (lc.red + lc.green + lc.blue / 3.0 > 1.0) {
        const double f = AttenuationFactor(light, distance);
        lc = Color{lc.red * f, lc.green * f, lc.blue * f};
      }
      if (spot) lc = Color{lc.red * spot_factor, lc.green * spot_factor, lc.blue * spot_factor};
      // Brilliance above 1 narrows the diffuse falloff: a cosine of 0.5 with brilliance 2 gives
      // 0.25. At 1 or below the plain cosine is used and the power is saved.
      const double f = s.brilliance > 1.0 ? std::pow(cos_n, s.brilliance) : cos_n;
      color.red += s.color.red * s.diffuse * lc.red * f;
      color.green += s.color.green * s.diffuse * lc.green * f;
      color.blue += s.color.blue * s.diffuse * lc.blue * f;
    }
    if (specular_lit) {
      // Roughness serves as the exponent, so a larger value gives a tighter highlight. The
      // highlight takes the light's colour and not the surface's.
      const double w = s.specular * std::pow(cos_r, s.roughness);
      color.red += w * lc.red;
      color.green += w * lc.green;
      color.blue += w * lc.blue;
    }
  }
  for (double* channel : {&color.red, &color.green, &color.blue}) {
    // Only the upper end is clamped here; a negative channel passes on to ChannelToByte. NaN fails
    // this comparison and is caught by the next line.
    if (*channel > 1.0) *channel = 1.0;
    if (std::isnan(*channel)) *channel = 0.0;
  }
  return color;
}

// Renders every row on threads workers, taking rows from a shared counter.
Counts Render(const EmbreeScene& e, const Scene& scene, int threads,
              std::vector<std::uint8_t>& image) {
  const int width = scene.settings.width;
  const int height = scene.settings.height;
  RenderView view;
  view.scene = &scene;
  Ray central;
  SetupCamera(scene.camera, scene.settings, view.frame, central);
  std::atomic<int> next_row{0};
  // One tally per worker lets the rays be counted without atomics; they are summed only after the
  // joins.
  std::vector<Counts> counts(static_cast<std::size_t>(threads));
  const auto work = [&](int worker) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // Each worker aims its own copy of the ray and has its own Embree context, so none of this
    // changing state is shared.
    Ray ray = central;
    PrimaryRow row_term;
    // The atomic increment hands each row to exactly one worker. With two rows and three workers,
    // the one that draws 2 stops at once.
    for (int y = next_row++; y < height; y = next_row++) {
      for (int x = 0; x < width; ++x) {
        AimPrimaryRay(view, x + 0.5, y + 0.5, ray, row_term);
        const Color c = TracePixel(e, scene, ray, counts[worker], context);
        // Rows are stored one after another at three bytes a pixel: with width 4, pixel x = 1 of
        // row 2 starts at byte 27. Workers write different rows, so the image needs no lock.
        std::uint8_t* pixel = &image[(static_cast<std::size_t>(y) * width + x) * 3];
        pixel[0] = ChannelToByte(c.red);
        pixel[1] = ChannelToByte(c.green);
        pixel[2] = ChannelToByte(c.blue);
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is worker 0; four threads mean three new ones. The
  // count must be at least 1, which main ensures.
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  Counts total;
  for (const Counts& c : counts) {
    total.primary += c.primary;
    total.shadow += c.shadow;
  }
  return total;
}

// Returns 2 when the scene does not load, holds something other than patches or yields no usable
// patch, and 3 when the image file cannot be opened.
int Run(const std::string& path, int threads, const char* image_path) {
  Console console;
  Scene scene;
  FileSources files;
  {
    ParseContext context(scene, console, files);
    if (LoadScene(context, path) != 0) return 2;
  }
  EmbreeScene e;
  for (const SceneObject* o = scene.lists.objects; o != nullptr; o = o->next) {
    if (o->kind != KIND_PATCH) {
      std::fprintf(stderr, "versus_embree: %s holds an object that is not a patch\n", path.c_str());
      return 2;
    }
    MeshPatch patch;
    // A patch that cannot be inverted is left out before it gets an index, so the patches and
    // Embree's triangles stay in step.
    if (!RecoverPatch(static_cast<const Patch&>(*o), patch)) continue;
    e.patches.push_back(patch);
    e.surface = SurfaceOf(*o);
  }
  if (e.surface == nullptr) return 2;
  BuildEmbreeScene(e, threads);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(scene.settings.width) *
                                  scene.settings.height * 3);
  // Covers camera setup, thread start and shading, but neither the Embree build nor the writing of
  // the image.
  const Clock::time_point start = Clock::now();
  const Counts counts = Render(e, scene, threads, image);
  const double render_seconds = SecondsSince(start);
  std::fprintf(
      stderr,
      "embree: triangles %zu build %.4f s render %.4f s primary rays %llu shadow rays %llu "
      "rays/s %.0f\n",
      e.patches.size(), e.build_seconds, render_seconds,
      static_cast<unsigned long long>(counts.primary),
      static_cast<unsigned long long>(counts.shadow),
      static_cast<double>(counts.primary + counts.shadow) / render_seconds);
  if (image_path != nullptr) {
    FILE* file = std::fopen(image_path, "wb");
    if (file == nullptr) return 3;
    std::fprintf(file, "P6\n%d %d\n255\n", scene.settings.width, scene.settings.height);
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
  }
  rtcReleaseScene(e.scene);
  rtcReleaseDevice(e.device);
  // Comes after the last use of e.surface, which is borrowed from these objects.
  ReleaseObjects(scene.lists);
  return 0;
}

}  // namespace
}  // namespace veltra

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: veltra_versus_embree SCENE THREADS [IMAGE.ppm]\n");
    return 2;
  }
  // Text that is not a number reads as 0 and is raised to 1, so Render has a tally for worker 0.
  const int threads = std::max(1, std::atoi(argv[2]));
  return veltra::Run(argv[1], threads, argc > 3 ? argv[3] : nullptr);
}
