// A loaded scene whose hierarchy is built, as bytes that another process of the same program
// turns back into the same scene: the camera, the settings, the lights, and the hierarchy's
// records in their order, each with its surface. What the bytes cannot carry (the addresses of
// records, surfaces and operation tables) is rebuilt there: a record's links become its place
// in the order, its surface a number, its operations follow from its kind. The receiver gets
// every record bit for bit, so the index it builds over them, and its render, are the sender's.
//
// The bytes travel in pieces of bounded size, each with a header: whether more follow, its
// number in the sequence, and a checksum of the rest. A damaged, missing or cut piece makes the
// unpack fail with a message; it never reads past what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/scene.h"

namespace veltra {

// What a piece says of the pieces after it.
enum class PieceEnd : std::uint8_t {
  kMore = 0,    // more follow
  kLast = 1,    // the last piece of a scene
  kNoScene = 2  // the only piece: there is no scene to send
};

inline constexpr std::size_t kScenePieceBytes = std::size_t{1} << 20;

// Receives each piece as it is filled; false stops the packing.
using PieceSink = std::function<bool(std::vector<std::uint8_t>& piece)>;
// Gives the next piece; false when none will come.
using PieceSource = std::function<bool(std::vector<std::uint8_t>& piece)>;

// Packs the scene, whose hierarchy must be built, into pieces of about piece_bytes each, handing
// every piece to send as it fills. False when send refused a piece. Throws std::bad_alloc.
bool PackScene(const Scene& scene, const PieceSink& send,
               std::size_t piece_bytes = kScenePieceBytes);

// The one piece that tells the receivers there is no scene.
std::vector<std::uint8_t> NoScenePiece();

enum class UnpackResult {
  kUnpacked,  // scene holds the sender's scene, its hierarchy built
  kNoScene,   // the sender had none to send (a stream it stops half-way is kDamaged)
  kDamaged    // a piece was damaged or missing, or memory ran out; failure says which
};

// Rebuilds a packed scene into scene (a Scene as constructed) from the pieces next gives. Reads
// pieces up to the last one whatever happens, so that a sender that waits for every receiver to
// take each piece is never left waiting. After kDamaged the scene is half made: only to be
// destroyed.
UnpackResult UnpackScene(const PieceSource& next, Scene& scene, std::string* failure = nullptr);

}  // namespace veltra
