/*
 * Checks that brace blocks holding nothing but named vectors are picked out of lexed text, and
 * that loading a large mesh gives the same scene however many threads help. The first two tests
 * run LexChunk and then FindVectorBlocks on a chunk made by hand and look at the blocks recorded
 * in it. The other two load a generated script with no spare threads as the reference, load it
 * again with spare ones, and compare object bytes, error text and error line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "objects/patch.h"
#include "objects/triangle.h"
#include "scene/chunk_lexer.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/tokens.h"
#include "support/test_support.h"

namespace veltra {
namespace {

// One text and what must be found in it, with a number for each block that counts its vectors. {1,
// 2} stands for two blocks, the first with one vector and the second with two, and {} for no block
// at all.
struct BlockCase {
  const char* text;
  std::vector<int> vector_counts;  // of the blocks found, in order
};

// One misfit rules out the whole block, so nothing is recorded for the part before it. The limit
// works the same way: six vectors make a block of 6, while seven give no block rather than a
// shortened one.
TEST(VectorBlocks, FoundOnlyForWholeBlocksOfNamedVectors) {
  const BlockCase cases[] = {
      {"{ vertex <1 2 3> normal <4 5 6> }", {2}},
      {"patch { vertex <1 2 3> } triangle {vertex<1 2 3>vertex<4 5 6>}", {1, 2}},
      {"{ vertex <1 2 3> radius 2 }", {}},  // a number where a vector belongs
      {"{ vertex <1 2> }", {}},
      {"{ vertex <1 2 3 4> }", {}},
      {"{ thing <1 2 3> }", {}},  // a name that is no keyword
      {"{ }", {}},
      {"{ vertex <1 2 3>", {}},  // the block goes on past the text
      {"{ a <1 1 1> }", {}},
      {"{ normal <1 1 1> normal <1 1 1> normal <1 1 1> normal <1 1 1> normal <1 1 1> "
       "normal <1 1 1> }",
       {6}},
      {"{ normal <1 1 1> normal <1 1 1> normal <1 1 1> normal <1 1 1> normal <1 1 1> "
       "normal <1 1 1> normal <1 1 1> }",
       {}},                             // more than a block holds
      {"{ { vertex <1 2 3> } }", {1}},  // the inner block
  };
  for (const BlockCase& c : cases) {
    // Each case lexes into a new chunk, so blocks found for one text cannot add to the counts of
    // the next.
    TokenChunk chunk;
    chunk.text = c.text;
    chunk.end = ChunkEnd::kEndOfScript;
    LexChunk(chunk, LexState::kBetweenTokens);
    FindVectorBlocks(chunk);
    std::vector<int> counts;
    for (const VectorBlock& block : chunk.blocks) counts.push_back(block.count);
    EXPECT_EQ(counts, c.vector_counts) << c.text;
  }
}

TEST(VectorBlocks, BlockHoldsItsNamesVectorsTokensAndNewlines) {
  TokenChunk chunk;
  chunk.text = "x\n{ vertex\n<1 -2.5 3e1>\n normal <4 5 6> }\ny";
  chunk.end = ChunkEnd::kEndOfScript;
  LexChunk(chunk, LexState::kBetweenTokens);
  FindVectorBlocks(chunk);
  ASSERT_EQ(chunk.blocks.size(), 1u);
  const VectorBlock& block = chunk.blocks[0];
  // Two braces, two names and two vectors of five tokens each (the angle brackets and three
  // numbers) make 14; the minus of -2.5 belongs to its number.
  EXPECT_EQ(block.token_count, 14u);
  EXPECT_EQ(block.newlines, 3u);  // the newline before the "{" and the two inside
  ASSERT_EQ(block.count, 2);
  EXPECT_EQ(block.names[0], kTokenVertex);
  EXPECT_EQ(block.names[1], kTokenNormal);
  EXPECT_EQ(block.vectors[0], (Vector{1, -2.5, 30}));
  EXPECT_EQ(block.vectors[1], (Vector{4, 5, 6}));
  // Token 0 is the x, so token 1 is the "{", which carries the index of the block it opens.
  EXPECT_EQ(chunk.tokens[1].vector_block, 0u);
}

// The record's bytes from its box to its end: the kind's data, which holds no padding.
template <class Kind>
std::string KindBytes(const SceneObject& object) {
  // The cast is right only when Kind matches the object's kind, which the switch in ObjectBytes
  // sees to. Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 are equal as numbers
  // but differ here.
  const auto& record = static_cast<const Kind&>(object);
  const char* first = reinterpret_cast<const char*>(&record.bounds_min);
  const char* end = reinterpret_cast<const char*>(&record) + sizeof(Kind);
  return std::string(first, end);
}

std::string ObjectBytes(const SceneObject& object) {
  switch (object.kind) {
    case KIND_PATCH:
      return KindBytes<Patch>(object);
    case KIND_TRIANGLE:
      return KindBytes<Triangle>(object);
    default:
      // An object of another kind is not cast to a record type it does not have; its kind number
      // still makes it differ from a patch or triangle in the comparison.
      return "kind " + std::to_string(object.kind);
  }
}

// A mesh of patches and triangles written in every way the language allows, long enough to be
// lexed in many chunks, ending with a block that fails.
std::string MeshScript(int blocks = 3000) {
  std::string script =
      "camera { position <0 -5 0> look_at <0 0 0> }\n"
      "settings { output_type \"ppm\" output_name \"out\" }\n"
      "surface { color 1 0 0 }\n";
  for (int i = 0; i < blocks; ++i) {
    // The numbers change from block to block, so a vector given to the wrong object shows up in
    // the bytes. For i = 7, a is "2.590000" and b is "-1.000000".
    const std::string a = std::to_string(i * 0.37);
    const std::string b = std::to_string(-i / 7.0);
    switch (i % 5) {
      case 0:
        script += "patch { vertex <" + a + " 0 1> normal <0 0 1> vertex <1 " + b +
                  " 0> normal <0 1 1> vertex <0 1 " + a + "> normal <1 0 1> }\n";
        break;
      case 1:
        script += "smooth_triangle {\n vertex <" + a + " 0 1>\n vertex <1 " + b +
                  " 0>\n vertex <0 1 2>\n normal <0 0 1> normal <0 1 1>\n normal <1 0 " + a +
                  ">\n}\n";
        break;
      case 2:
        // No blanks at all, so the tokens are parted by punctuation alone, apart from the numbers
        // inside a vector.
        script += "triangle{vertex<" + a + " 0 1>vertex<1 " + b + " 0>vertex<0 1 1e-3>}\n";
        break;
      case 3:
        // Both comment forms stand between the vectors here, and the newline that ends the second
        // one still has to count towards the line numbers.
        script += "triangle { vertex <" + a +
                  " 0 1> [ a comment ] vertex <1 2 3> ; and more\n vertex <" + b + " 1 1> }\n";
        break;
      default:
        script += "patch { normal <1 1 1> normal <1 2 1> normal <2 1 1> vertex <0 0 0> vertex <" +
                  a + " 1 0> vertex <0 " + b + " 1> }\n";
    }
  }
  // The fourth vertex makes this triangle fail. The block stands on one line, so the line of its
  // first word is also the line expected for the error.
  return script + "\n\ntriangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex <1 1 1> }\n";
}

struct MeshLoad {
  std::vector<std::string> objects;
  std::string error;
  int error_line = 0;
};

// Loads the script from memory and copies out what the tests compare, since the scene is gone when
// this returns. After a script error the objects already in the list are still collected, so a
// failing load is compared by its objects too.
MeshLoad LoadMesh(const std::string& script, int spare_threads) {
  Scene scene;
  Console console = Console::Capturing();
  MemorySources files;
  files.Add("mesh.vtr", script);
  ParseContext context(scene, console, files);
  context.lex_threads.spare = spare_threads;
  MeshLoad load;
  try {
    LoadScene(context, "mesh.vtr");
  } catch (const ScriptError& error) {
    load.error = error.text();
    load.error_line = error.line();
  }
  for (const SceneObject* object = scene.lists.objects; object != nullptr; object = object->next) {
    load.objects.push_back(ObjectBytes(*object));
  }
  return load;
}

TEST(VectorBlocks, MeshLoadsBitForBitTheSameWhenBlocksAreTakenWhole) {
  const std::string script = MeshScript();
  ASSERT_GT(script.size(), 8 * Source::kChunkSize)
      << "the blocks are found from the second chunk on";
  const MeshLoad one_thread = LoadMesh(script, 0);
  // The failing block adds no object, so the count is that of the generated blocks alone.
  ASSERT_EQ(one_thread.objects.size(), 3000u);
  // The last "triangle" in the text starts the failing block. Lines count from 1, hence the
  // newlines before it plus one.
  const auto last_block = static_cast<std::ptrdiff_t>(script.rfind("triangle"));
  EXPECT_EQ(one_thread.error_line,
            std::count(script.begin(), script.begin() + last_block, '\n') + 1);
  EXPECT_NE(one_thread.error.find("Too many vertices in triangle structure"), std::string::npos);
  const MeshLoad lexed_ahead = LoadMesh(script, 3);
  EXPECT_EQ(lexed_ahead.error, one_thread.error);
  EXPECT_EQ(lexed_ahead.error_line, one_thread.error_line);
  // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print raw record
  // bytes.
  EXPECT_TRUE(lexed_ahead.objects == one_thread.objects);
}

TEST(VectorBlocks, MeshLoadsTheSameWhileAThreadWarmsTheStore) {
  // Records enough to fill several of the store's largest blocks, which a load with more spare
  // threads than its scripts lex on has faulted in ahead.
  const std::string script = MeshScript(40000);
  const MeshLoad one_thread = LoadMesh(script, 0);
  ASSERT_EQ(one_thread.objects.size(), 40000u);
  const MeshLoad warmed = LoadMesh(script, Source::kMostHelpers + 2);
  EXPECT_EQ(warmed.error, one_thread.error);
  EXPECT_EQ(warmed.error_line, one_thread.error_line);
  EXPECT_TRUE(warmed.objects == one_thread.objects);
}

}  // namespace
}  // namespace veltra
