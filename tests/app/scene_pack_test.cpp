#include "app/scene_pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pipeline.h"
#include "objects/patch.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::TempDir;
using Piece = std::vector<std::uint8_t>;

// Pieces of 200 bytes: every scene here takes many, and records and surfaces straddle them.
constexpr std::size_t kSmallPieces = 200;

std::vector<Piece> Pack(const Scene& scene, std::size_t piece_bytes = kSmallPieces) {
  std::vector<Piece> pieces;
  EXPECT_TRUE(PackScene(
      scene,
      [&](Piece& piece) {
        pieces.push_back(piece);
        return true;
      },
      piece_bytes));
  return pieces;
}

// Hands out the pieces in order and counts what was taken.
struct PieceFeed {
  explicit PieceFeed(std::vector<Piece> given) : pieces(std::move(given)) {}
  PieceSource Source() {
    return [this](Piece& piece) {
      if (taken == pieces.size()) return false;
      piece = pieces[taken++];
      return true;
    };
  }
  std::vector<Piece> pieces;
  std::size_t taken = 0;
};

RunOptions ExampleOptions(const std::string& name) {
  RunOptions options;
  options.threads = 2;
  const std::string examples = std::string(VELTRA_SOURCE_DIR) + "/examples";
  options.scene_path = examples + "/" + name + ".vtr";
  options.include_dirs = {examples};
  return options;
}

class ScenePackExample : public ::testing::TestWithParam<const char*> {};

// The unpacked scene packs to the same bytes (so every record, surface, link and light came
// across bit for bit and in its place) and renders the same image.
TEST_P(ScenePackExample, RoundTripGivesTheSameRecordsTreeAndImage) {
  TempDir dir;
  const RunOptions options = ExampleOptions(GetParam());
  FileSources files;
  Console console = Console::Capturing();
  Pipeline sender(options, console, files);
  ASSERT_TRUE(sender.Load());
  Scene& scene = sender.scene();
  scene.settings.width = 48;
  scene.settings.height = 36;
  scene.settings.output_type = kOutputPpm;
  scene.settings.output_name = dir.path() + "/sent";
  sender.BuildHierarchy();
  const std::vector<Piece> pieces = Pack(scene);
  EXPECT_GT(pieces.size(), 3u);

  MemorySources nothing;
  Pipeline receiver(options, console, nothing);
  PieceFeed feed(pieces);
  std::string failure;
  ASSERT_EQ(UnpackScene(feed.Source(), receiver.scene(), &failure), UnpackResult::kUnpacked)
      << failure;
  EXPECT_EQ(feed.taken, pieces.size());
  EXPECT_EQ(Pack(receiver.scene()), pieces);
  EXPECT_EQ(receiver.scene().lists.object_count, scene.lists.object_count);
  EXPECT_EQ(receiver.scene().settings.output_name, dir.path() + "/sent");

  ASSERT_EQ(sender.BuildRenderAndWrite().status, kExitOk);
  receiver.scene().settings.output_name = dir.path() + "/received";
  receiver.UseBuiltScene();
  ASSERT_EQ(receiver.BuildRenderAndWrite().status, kExitOk);
  EXPECT_EQ(dir.Read("received.ppm"), dir.Read("sent.ppm"));
}

INSTANTIATE_TEST_SUITE_P(Gallery, ScenePackExample,
                         ::testing::Values("showcase", "mesh", "fisheye", "spotlights"));

// The stream of one small example, packed once for the cases below.
std::vector<Piece> ShowcasePieces() {
  const RunOptions options = ExampleOptions("showcase");
  FileSources files;
  Console console = Console::Capturing();
  Pipeline pipeline(options, console, files);
  EXPECT_TRUE(pipeline.Load());
  pipeline.BuildHierarchy();
  return Pack(pipeline.scene());
}

struct DamageCase {
  const char* name;
  std::function<void(std::vector<Piece>&)> damage;
};

// Every damage is refused with a message, and the pieces are read to the last one, so that a
// sender waiting for each piece to be taken is never left waiting.
TEST(ScenePack, DamagedOrCutStreamsAreRefusedAndReadToTheEnd) {
  const std::vector<Piece> whole = ShowcasePieces();
  ASSERT_GT(whole.size(), 6u);
  const std::vector<DamageCase> cases = {
      {"a byte changed inside a piece", [](auto& p) { p[2][p[2].size() / 2] ^= 0x10; }},
      {"the last piece cut short", [](auto& p) { p.back().pop_back(); }},
      {"a piece of the middle cut short", [](auto& p) { p[3].resize(p[3].size() - 9); }},
      {"a piece missing", [](auto& p) { p.erase(p.begin() + 4); }},
      {"two pieces swapped", [](auto& p) { std::swap(p[1], p[2]); }},
      {"a piece's number changed", [](auto& p) { p[5][1] ^= 1; }},
      {"a piece with no header", [](auto& p) { p[1].resize(5); }},
      {"a piece emptied", [](auto& p) { p[2].clear(); }},
      {"the last piece missing", [](auto& p) { p.pop_back(); }},
      {"the checksum changed", [](auto& p) { p[0][12] ^= 0x80; }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Piece> pieces = whole;
    c.damage(pieces);
    PieceFeed feed(pieces);
    Scene scene;
    std::string failure;
    EXPECT_EQ(UnpackScene(feed.Source(), scene, &failure), UnpackResult::kDamaged);
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(feed.taken, pieces.size());
  }
}

// A stream cut anywhere ends in a refusal, never in a read past what came.
TEST(ScenePack, AStreamCutAtEveryPieceIsRefused) {
  const std::vector<Piece> whole = ShowcasePieces();
  for (std::size_t kept = 0; kept < whole.size(); ++kept) {
    PieceFeed feed({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)});
    Scene scene;
    EXPECT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kDamaged) << kept;
  }
}

TEST(ScenePack, NoSceneIsToldApartFromDamage) {
  {
    PieceFeed feed({NoScenePiece()});
    Scene scene;
    EXPECT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kNoScene);
    EXPECT_EQ(scene.lists.objects, nullptr);
  }
  // A sender that ran out of memory half-way says so with the same piece: the copy is refused,
  // and the receiver waits for nothing after it.
  std::vector<Piece> pieces = ShowcasePieces();
  pieces.resize(3);
  pieces.push_back(NoScenePiece());
  pieces.push_back(Piece(100, 0));  // never read
  PieceFeed feed(pieces);
  Scene scene;
  EXPECT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kDamaged);
  EXPECT_EQ(feed.taken, 4u);
}

// One large piece or pieces of one byte's worth: the same scene either way.
TEST(ScenePack, PieceSizeChangesOnlyTheCut) {
  const std::vector<Piece> small = ShowcasePieces();
  PieceFeed feed(small);
  Scene scene;
  ASSERT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kUnpacked);
  const std::vector<Piece> one = Pack(scene, std::size_t{1} << 30);
  const std::vector<Piece> tiny = Pack(scene, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(tiny.size(), small.size());
  auto payload = [](const std::vector<Piece>& pieces) {
    std::vector<std::uint8_t> bytes;
    for (const Piece& piece : pieces) bytes.insert(bytes.end(), piece.begin() + 17, piece.end());
    return bytes;
  };
  EXPECT_EQ(payload(one), payload(small));
  EXPECT_EQ(payload(tiny), payload(small));
}

// Every piece size from below the header's to a few records': the stream's last bytes may fill a
// piece exactly and leave the last piece empty.
TEST(ScenePack, EveryPieceSizeRoundTrips) {
  const std::vector<Piece> whole = ShowcasePieces();
  Scene scene;
  PieceFeed feed(whole);
  ASSERT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kUnpacked);
  for (std::size_t size = 1; size <= 600; ++size) {
    const std::vector<Piece> pieces = Pack(scene, size);
    PieceFeed again(pieces);
    Scene copy;
    std::string failure;
    EXPECT_EQ(UnpackScene(again.Source(), copy, &failure), UnpackResult::kUnpacked)
        << size << ": " << failure;
  }
}

// A patch's normals travel as references into the table sent before the records: they come
// back bit for bit, and a reference past the table, or a patch with no table, is refused.
TEST(ScenePack, PatchNormalsComeWithTheirTableAndStayWithinIt) {
  struct Case {
    const char* name;
    std::function<void(Patch&, Scene&)> damage;
    bool refused;
  };
  const Case cases[] = {
      {"as made", [](Patch&, Scene&) {}, false},
      {"the first reference past the table", [](Patch& p, Scene&) { p.kind_word = 3; }, true},
      {"the last one past it, negated",
       [](Patch& p, Scene&) { p.normal_references[1] = 7 | NormalTable::kNegated; }, true},
      {"no table", [](Patch&, Scene& scene) { scene.lists.patch_normals.reset(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    PatchInput input{{0, 0, 0}, {0, 0.5, 1}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0.25, 0, 1}};
    Patch* patch = CreatePatch(scene.lists, input);
    const std::shared_ptr<NormalTable> table = scene.lists.patch_normals;  // kept for the patch
    ASSERT_EQ(table->entries().size(), 3u);
    c.damage(*patch, scene);
    PieceFeed feed(Pack(scene));
    Scene received;
    std::string failure;
    const UnpackResult result = UnpackScene(feed.Source(), received, &failure);
    if (c.refused) {
      EXPECT_EQ(result, UnpackResult::kDamaged);
      EXPECT_FALSE(failure.empty());
      continue;
    }
    ASSERT_EQ(result, UnpackResult::kUnpacked) << failure;
    ASSERT_NE(received.lists.objects, nullptr);
    const auto& copy = static_cast<const Patch&>(*received.lists.objects);
    ASSERT_EQ(copy.kind, KIND_PATCH);
    ASSERT_NE(received.lists.patch_normals, nullptr);
    EXPECT_EQ(copy.operations->kind_data, received.lists.patch_normals.get());
    for (int k = 0; k < 3; ++k) {
      const Vector sent = VertexNormal(*patch, k);
      const Vector got = VertexNormal(copy, k);
      EXPECT_EQ(std::memcmp(&sent, &got, sizeof sent), 0) << k;
    }
    EXPECT_EQ(PatchNormal(copy, {0.2, 0.3, 0}), PatchNormal(*patch, {0.2, 0.3, 0}));
  }
}

// A sender whose receivers are gone stops at the first refused piece.
TEST(ScenePack, ARefusedPieceStopsThePacking) {
  const std::vector<Piece> whole = ShowcasePieces();
  Scene scene;
  PieceFeed feed(whole);
  ASSERT_EQ(UnpackScene(feed.Source(), scene), UnpackResult::kUnpacked);
  int offered = 0;
  EXPECT_FALSE(PackScene(
      scene,
      [&](Piece&) {
        ++offered;
        return offered < 3;
      },
      kSmallPieces));
  EXPECT_EQ(offered, 3);
}

}  // namespace
}  // namespace veltra
