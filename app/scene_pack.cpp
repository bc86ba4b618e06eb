#include "app/scene_pack.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/page_warmer.h"
#include "objects/cone.h"
#include "objects/disc.h"
#include "objects/patch.h"
#include "objects/plane.h"
#include "objects/polygon.h"
#include "objects/sphere.h"
#include "objects/triangle.h"
#include "scene/light.h"
#include "scene/normal_table.h"

namespace veltra {
namespace {

// A piece's header: its end, its number, then the checksum of everything after the checksum.
constexpr std::size_t kHeaderBytes = 1 + 8 + 8;
constexpr std::size_t kChecksumAt = 1 + 8;

// The stream opens with these and closes with kClosing, so that a stream of another program or
// version is refused rather than misread.
constexpr std::uint32_t kOpening = 0x53544C56u;  // "VLTS"
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kClosing = 0x444E4553u;  // "SEND"

constexpr std::uint32_t kNoSurface = 0xFFFFFFFFu;
constexpr std::uint32_t kLongestOutputName = 1u << 20;

// Order and place dependent, word by word, so that a 100 MB scene is checked at memory speed.
std::uint64_t Checksum(PieceEnd end, std::uint64_t sequence, const std::uint8_t* bytes,
                       std::size_t size) {
  std::uint64_t sum = 0x243F6A8885A308D3u ^ static_cast<std::uint64_t>(end) ^ (sequence << 8);
  auto mix = [&sum](std::uint64_t word) {
    sum = (sum ^ word) * 0x9E3779B97F4A7C15u;
    sum ^= sum >> 29;
  };
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    mix(word);
  }
  std::uint64_t tail = size;
  for (std::size_t k = 0; at + k < size; ++k) tail ^= std::uint64_t{bytes[at + k]} << (8 * k + 8);
  mix(tail);
  return sum;
}

// ---- Packing ------------------------------------------------------------------------------

class PieceWriter {
 public:
  PieceWriter(const PieceSink& send, std::size_t piece_bytes)
      : send_(send), piece_bytes_(piece_bytes) {
    Start();
  }

  template <class T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    PutBytes(&value, sizeof value);
  }
  void PutBytes(const void* bytes, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    piece_.insert(piece_.end(), first, first + size);
    if (piece_.size() >= piece_bytes_) Send(PieceEnd::kMore);
  }
  // Sends what is left as the last piece; false when a piece was refused.
  bool Finish() {
    Send(PieceEnd::kLast);
    return sent_;
  }

 private:
  void Start() {
    piece_.clear();
    piece_.resize(kHeaderBytes);
  }
  void Send(PieceEnd end) {
    if (!sent_) {
      Start();  // a refused piece stops the stream: nothing more goes
      return;
    }
    piece_[0] = static_cast<std::uint8_t>(end);
    std::memcpy(piece_.data() + 1, &sequence_, 8);
    const std::uint64_t sum =
        Checksum(end, sequence_, piece_.data() + kHeaderBytes, piece_.size() - kHeaderBytes);
    std::memcpy(piece_.data() + kChecksumAt, &sum, 8);
    sent_ = send_(piece_);
    ++sequence_;
    Start();
  }

  const PieceSink& send_;
  const std::size_t piece_bytes_;
  std::vector<std::uint8_t> piece_;
  std::uint64_t sequence_ = 0;
  bool sent_ = true;
};

// A record's bytes with the addresses it holds cleared: they mean nothing to the receiver.
template <class Kind>
Kind WithoutAddresses(const SceneObject& object) {
  static_assert(std::is_trivially_copyable_v<Kind>);
  Kind copy = static_cast<const Kind&>(object);
  copy.next = nullptr;
  copy.operations = nullptr;
  if constexpr (std::is_same_v<Kind, GroupNode>) copy.first_child = nullptr;
  if constexpr (std::is_same_v<Kind, Polygon>) copy.vertices = nullptr;
  return copy;
}

class ScenePacker {
 public:
  ScenePacker(const PieceSink& send, std::size_t piece_bytes) : out_(send, piece_bytes) {}

  bool Pack(const Scene& scene) {
    out_.Put(kOpening);
    out_.Put(kVersion);
    PutCamera(scene.camera);
    PutSettings(scene.settings);
    for (const Vector& axis : scene.lists.axes) out_.Put(axis);
    out_.Put(static_cast<std::int64_t>(scene.lists.object_count));
    PutPatchNormals(scene.lists.patch_normals.get());
    PutLights(scene.lists.lights);
    PutHierarchy(scene.lists.objects);
    out_.Put(records_);
    out_.Put(kClosing);
    return out_.Finish();
  }

 private:
  void PutCamera(const Camera& camera) {
    static_assert(std::is_trivially_copyable_v<Camera>);
    out_.Put(camera);
  }

  void PutSettings(const RenderSettings& settings) {
    out_.Put(settings.width);
    out_.Put(settings.height);
    out_.Put(settings.output_type);
    out_.Put(static_cast<std::uint32_t>(settings.output_name.size()));
    out_.PutBytes(settings.output_name.data(), settings.output_name.size());
    out_.Put(settings.jitter);
    out_.Put(settings.aa_type);
    out_.Put(settings.aa_distance);
    out_.Put(settings.background);
    out_.Put(settings.haze_color);
    out_.Put(settings.haze_factor);
  }

  // The table the patches' normal references point into, before any patch.
  void PutPatchNormals(const NormalTable* normals) {
    if (normals == nullptr) return out_.Put(std::uint64_t{0});
    out_.Put(static_cast<std::uint64_t>(normals->entries().size()));
    for (const Vector& normal : normals->entries()) out_.Put(normal);
  }

  void PutLights(const SceneObject* lights) {
    std::int64_t count = 0;
    for (const SceneObject* light = lights; light != nullptr; light = light->next) ++count;
    out_.Put(count);
    for (const SceneObject* light = lights; light != nullptr; light = light->next) {
      PutRecord(*light);
    }
  }

  // The records in depth-first order, each group before its children, which follow in the
  // order of their chain.
  void PutHierarchy(const SceneObject* root) {
    out_.Put(static_cast<std::uint8_t>(root != nullptr));
    if (root == nullptr) return;
    struct Level {
      const SceneObject* next;
      int left;
    };
    std::vector<Level> levels;
    auto put = [&](const SceneObject& record) {
      PutRecord(record);
      if (record.kind == KIND_GROUP) {
        levels.push_back({FirstChild(record), ChildCount(record)});
      }
    };
    put(*root);
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.left <= 0 || level.next == nullptr) {
        levels.pop_back();
        continue;
      }
      const SceneObject& record = *level.next;
      level.next = record.next;
      --level.left;
      put(record);  // may grow levels: level is not used after this
    }
  }

  void PutRecord(const SceneObject& record) {
    ++records_;
    out_.Put(static_cast<std::uint8_t>(record.kind));
    PutSurface(SurfaceOf(record));
    switch (record.kind) {
      case KIND_LIGHT:
        return out_.Put(WithoutAddresses<Light>(record));
      case KIND_GROUP:
        return out_.Put(WithoutAddresses<GroupNode>(record));
      case KIND_SPHERE:
        return out_.Put(WithoutAddresses<Sphere>(record));
      case KIND_PLANE:
        return out_.Put(WithoutAddresses<Plane>(record));
      case KIND_DISC:
        return out_.Put(WithoutAddresses<Disc>(record));
      case KIND_TRIANGLE:
        return out_.Put(WithoutAddresses<Triangle>(record));
      case KIND_POLYGON: {
        const Polygon& polygon = static_cast<const Polygon&>(record);
        out_.Put(WithoutAddresses<Polygon>(record));
        for (int i = 0; i < polygon.vertex_count; ++i) out_.Put(polygon.vertices[i]);
        return;
      }
      case KIND_CONE:
        return out_.Put(WithoutAddresses<Cone>(record));
      case KIND_PATCH:
        return out_.Put(WithoutAddresses<Patch>(record));
      default:
        throw std::logic_error("a record of unknown kind in the scene");
    }
  }

  // A surface met for the first time gets the next number and goes with it; later records
  // give only its number.
  void PutSurface(const Surface* surface) {
    if (surface == nullptr) return out_.Put(kNoSurface);
    const auto [place, added] =
        numbers_.try_emplace(surface, static_cast<std::uint32_t>(numbers_.size()));
    out_.Put(place->second);
    if (added) out_.Put(*surface);
  }

  PieceWriter out_;
  std::unordered_map<const Surface*, std::uint32_t> numbers_;
  std::uint64_t records_ = 0;
};

// ---- Unpacking ----------------------------------------------------------------------------

// Thrown inside the unpack for damaged input; the message says what was wrong.
struct Damaged {
  const char* what;
};

class PieceReader {
 public:
  explicit PieceReader(const PieceSource& next) : next_(next) {}

  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    GetBytes(&value, sizeof value);
    return value;
  }
  void GetBytes(void* bytes, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(bytes);
    while (size > 0) {
      if (at_ == piece_.size()) Advance();
      const std::size_t take = std::min(size, piece_.size() - at_);
      std::memcpy(out, piece_.data() + at_, take);
      out += take;
      at_ += take;
      size -= take;
    }
  }

  // Takes the first piece; false when it says there is no scene.
  bool Open() {
    Advance();
    return end_ != PieceEnd::kNoScene;
  }
  // Whether every byte of the last piece has been read. Pieces left with no bytes are taken
  // first: the last piece is empty when the one before it filled up with the last bytes.
  bool AtLastByte() {
    while (at_ == piece_.size() && end_ == PieceEnd::kMore) Advance();
    return end_ == PieceEnd::kLast && at_ == piece_.size();
  }
  // Takes the pieces that are still to come, whatever they hold.
  void Drain() {
    while (end_ == PieceEnd::kMore && !source_ended_) {
      if (!next_(piece_)) {
        source_ended_ = true;
      } else if (piece_.size() < kHeaderBytes || piece_[0] > 2) {
        continue;  // damaged: more may still follow
      } else {
        end_ = static_cast<PieceEnd>(piece_[0]);
      }
    }
  }

 private:
  void Advance() {
    if (end_ != PieceEnd::kMore || source_ended_) throw Damaged{"the scene's bytes end too soon"};
    if (!next_(piece_)) {
      source_ended_ = true;
      throw Damaged{"the scene's pieces stopped coming"};
    }
    if (piece_.size() < kHeaderBytes || piece_[0] > 2) throw Damaged{"a piece has no header"};
    const auto end = static_cast<PieceEnd>(piece_[0]);
    std::uint64_t sequence;
    std::uint64_t sum;
    std::memcpy(&sequence, piece_.data() + 1, 8);
    std::memcpy(&sum, piece_.data() + kChecksumAt, 8);
    // Even a damaged piece's word is taken on whether more follow, so that Drain stops at the
    // last one.
    end_ = end;
    if (sequence != sequence_) throw Damaged{"a piece is missing or out of order"};
    ++sequence_;
    if (sum != Checksum(end, sequence, piece_.data() + kHeaderBytes, piece_.size() - kHeaderBytes))
      throw Damaged{"a piece is damaged"};
    at_ = kHeaderBytes;
  }

  const PieceSource& next_;
  std::vector<std::uint8_t> piece_;
  std::size_t at_ = 0;
  PieceEnd end_ = PieceEnd::kMore;  // of the last piece taken
  std::uint64_t sequence_ = 0;
  bool source_ended_ = false;
};

bool AxisIsValid(int axis) {
  return axis >= 0 && axis <= 2;
}

class SceneUnpacker {
 public:
  SceneUnpacker(PieceReader& in, Scene& scene) : in_(in), scene_(scene) {}

  void Unpack() {
    if (in_.Get<std::uint32_t>() != kOpening || in_.Get<std::uint32_t>() != kVersion)
      throw Damaged{"the bytes are not a scene of this program"};
    scene_.camera = in_.Get<Camera>();
    GetSettings(scene_.settings);
    for (Vector& axis : scene_.lists.axes) axis = in_.Get<Vector>();
    scene_.lists.object_count = static_cast<long>(in_.Get<std::int64_t>());
    GetPatchNormals();
    GetLights();
    GetHierarchy();
    if (in_.Get<std::uint64_t>() != records_ || in_.Get<std::uint32_t>() != kClosing ||
        !in_.AtLastByte()) {
      throw Damaged{"the scene's bytes do not end where they should"};
    }
  }

 private:
  void GetSettings(RenderSettings& settings) {
    settings.width = in_.Get<int>();
    settings.height = in_.Get<int>();
    settings.output_type = in_.Get<int>();
    const auto name_size = in_.Get<std::uint32_t>();
    if (name_size > kLongestOutputName) throw Damaged{"the output name is too long"};
    settings.output_name.resize(name_size);
    in_.GetBytes(settings.output_name.data(), name_size);
    settings.jitter = in_.Get<int>();
    settings.aa_type = in_.Get<int>();
    settings.aa_distance = in_.Get<int>();
    settings.background = in_.Get<Color>();
    settings.haze_color = in_.Get<Color>();
    settings.haze_factor = in_.Get<double>();
  }

  void GetPatchNormals() {
    const auto count = in_.Get<std::uint64_t>();
    if (count == 0) return;
    if (count >= NormalTable::kMaxEntries) throw Damaged{"too many patch normals"};
    // Read one by one, so that a damaged count takes no more memory than the bytes that came.
    std::vector<Vector> normals;
    for (std::uint64_t i = 0; i < count; ++i) normals.push_back(in_.Get<Vector>());
    NormalTable& table = PatchNormalTable(scene_.lists);
    table.Assign(std::move(normals));
  }

  void GetLights() {
    const auto count = in_.Get<std::int64_t>();
    if (count < 0) throw Damaged{"a negative number of lights"};
    SceneObject** tail = &scene_.lists.lights;
    for (std::int64_t i = 0; i < count; ++i) {
      SceneObject* light = GetRecord();
      if (light->kind != KIND_LIGHT) throw Damaged{"a light of another kind"};
      *tail = light;
      tail = &light->next;
    }
  }

  void GetHierarchy() {
    if (in_.Get<std::uint8_t>() == 0) return;
    struct Level {
      SceneObject** tail;  // where the group's next child is linked
      int left;
    };
    std::vector<Level> levels;
    auto take = [&](SceneObject** slot) {
      SceneObject* record = GetRecord();
      if (record->kind == KIND_LIGHT) throw Damaged{"a light among the objects"};
      *slot = record;
      return record;
    };
    auto open = [&](SceneObject& record) {
      if (record.kind != KIND_GROUP) return;
      if (ChildCount(record) < 1) throw Damaged{"a group without children"};
      levels.push_back({&FirstChild(record), ChildCount(record)});
    };
    open(*take(&scene_.lists.objects));
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.left == 0) {
        levels.pop_back();
        continue;
      }
      --level.left;
      SceneObject* record = take(level.tail);
      level.tail = &record->next;
      open(*record);  // may grow levels: level is not used after this
    }
  }

  SceneObject* GetRecord() {
    ++records_;
    const auto kind = in_.Get<std::uint8_t>();
    const Surface* surface = GetSurface();
    SceneObject* record = nullptr;
    switch (kind) {
      case KIND_LIGHT:
        record = GetAs<Light>(nullptr);
        break;
      case KIND_GROUP:
        record = GetAs<GroupNode>(nullptr);
        FirstChild(*record) = nullptr;
        break;
      case KIND_SPHERE:
        record = GetAs<Sphere>(&SphereOperations());
        break;
      case KIND_PLANE:
        record = GetAs<Plane>(&PlaneOperations());
        break;
      case KIND_DISC:
        record = GetAs<Disc>(&DiscOperations());
        break;
      case KIND_TRIANGLE: {
        Triangle* triangle = GetAs<Triangle>(&TriangleOperations());
        CheckPlane(triangle->plane);
        record = triangle;
        break;
      }
      case KIND_POLYGON:
        record = GetPolygon();
        break;
      case KIND_CONE:
        record = GetAs<Cone>(&ConeOperations());
        break;
      case KIND_PATCH:
        record = GetPatch();
        break;
      default:
        throw Damaged{"a record of unknown kind"};
    }
    if (record->kind != kind) throw Damaged{"a record whose kind changed"};
    if (record->operations != nullptr) {
      record->operations = &OperationsWithSurface(scene_.lists, *record->operations, surface);
    } else if (surface != nullptr) {
      throw Damaged{"a light or group with a surface"};
    }
    return record;
  }

  template <class Kind>
  Kind* GetAs(const ObjectOperations* operations) {
    static_assert(std::is_trivially_copyable_v<Kind>);
    Kind* record = scene_.lists.store.Make<Kind>();
    in_.GetBytes(static_cast<void*>(record), sizeof(Kind));
    record->next = nullptr;
    record->operations = operations;
    return record;
  }

  Patch* GetPatch() {
    const NormalTable* normals = scene_.lists.patch_normals.get();
    if (normals == nullptr) throw Damaged{"a patch without the table of its normals"};
    Patch* patch = GetAs<Patch>(&normals->operations());
    for (int k = 0; k < 3; ++k) {
      if (!normals->Holds(NormalReference(*patch, k)))
        throw Damaged{"a patch's normal out of range"};
    }
    return patch;
  }

  Polygon* GetPolygon() {
    Polygon* polygon = GetAs<Polygon>(&PolygonOperations());
    CheckPlane(polygon->plane);
    const int count = polygon->vertex_count;
    if (count < 3) throw Damaged{"a polygon of fewer than three vertices"};
    // Read before they are stored, so that a damaged count takes no more memory than the bytes
    // that came.
    vertices_.clear();
    for (int i = 0; i < count; ++i) vertices_.push_back(in_.Get<Vector>());
    Vector* stored = scene_.lists.store.MakeArray<Vector>(vertices_.size());
    std::copy(vertices_.begin(), vertices_.end(), stored);
    polygon->vertices = stored;
    return polygon;
  }

  // The plane's axes choose coordinates by number: out of range they would read past a vector.
  static void CheckPlane(const FacePlane& plane) {
    if (!AxisIsValid(plane.u_axis) || !AxisIsValid(plane.v_axis))
      throw Damaged{"a face with an axis out of range"};
  }

  const Surface* GetSurface() {
    const auto number = in_.Get<std::uint32_t>();
    if (number == kNoSurface) return nullptr;
    if (number < surfaces_.size()) return surfaces_[number];
    if (number != surfaces_.size()) throw Damaged{"a surface out of order"};
    Surface* surface = scene_.lists.store.Make<Surface>();
    *surface = in_.Get<Surface>();
    surfaces_.push_back(surface);
    return surface;
  }

  PieceReader& in_;
  Scene& scene_;
  std::vector<const Surface*> surfaces_;
  std::vector<Vector> vertices_;
  std::uint64_t records_ = 0;
};

}  // namespace

bool PackScene(const Scene& scene, const PieceSink& send, std::size_t piece_bytes) {
  ScenePacker packer(send, piece_bytes);
  return packer.Pack(scene);
}

std::vector<std::uint8_t> NoScenePiece() {
  std::vector<std::uint8_t> piece(kHeaderBytes, 0);
  piece[0] = static_cast<std::uint8_t>(PieceEnd::kNoScene);
  const std::uint64_t sum = Checksum(PieceEnd::kNoScene, 0, nullptr, 0);
  std::memcpy(piece.data() + kChecksumAt, &sum, 8);
  return piece;
}

UnpackResult UnpackScene(const PieceSource& next, Scene& scene, std::string* failure) {
  PieceReader in(next);
  // The records go into new memory: a thread of its own faults the store's large blocks in
  // ahead of the copying, as it does for a load.
  PageWarmer warmer;
  scene.lists.store.set_warmer(&warmer);
  const char* what = nullptr;
  try {
    if (!in.Open()) return UnpackResult::kNoScene;
    SceneUnpacker(in, scene).Unpack();
  } catch (const Damaged& damaged) {
    what = damaged.what;
  } catch (const std::bad_alloc&) {
    what = "memory ran out";
  }
  scene.lists.store.set_warmer(nullptr);
  in.Drain();
  if (what == nullptr) return UnpackResult::kUnpacked;
  if (failure != nullptr) *failure = what;
  return UnpackResult::kDamaged;
}

}  // namespace veltra
