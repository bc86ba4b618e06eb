#include "scene/mesh/obj_reader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltra {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One line of the file, read word by word.
class ObjLine {
 public:
  ObjLine(std::string_view text, long number) : text_(text), number_(number) {}

  std::string_view NextWord() {
    while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
    const std::size_t start = position_;
    while (position_ < text_.size() && !IsSpace(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }
  double Number() {
    const std::string_view word = NextWord();
    double value = 0.0;
    if (!ReadDecimalText(word, value)) Fail("bad number '" + std::string(word) + "'");
    return value;
  }
  [[noreturn]] void Fail(const std::string& reason) const {
    throw MeshReadError(reason + " on OBJ line " + std::to_string(number_));
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  long number_;
};

// An index of a face corner: from 1, or negative counting back from the latest of count items.
std::uint32_t ResolveIndex(std::string_view text, std::size_t count, const ObjLine& line) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) {
    line.Fail("bad index '" + std::string(text) + "'");
  }
  const long long index = value > 0 ? value - 1 : static_cast<long long>(count) + value;
  if (index < 0 || index >= static_cast<long long>(count)) {
    line.Fail("index " + std::string(text) + " outside the " + std::to_string(count) +
              " read so far");
  }
  return static_cast<std::uint32_t>(index);
}

struct Corner {
  std::uint32_t position;
  std::int64_t normal;  // -1: none
};

class ObjBuilder {
 public:
  void AddPosition(const Vector& p) { positions_.push_back(p); }
  void AddNormal(const Vector& n) { normals_.push_back(n); }

  void AddFace(ObjLine& line) {
    corners_.clear();
    for (std::string_view word = line.NextWord(); !word.empty(); word = line.NextWord()) {
      corners_.push_back(ReadCorner(word, line));
    }
    if (corners_.size() < 3) return;  // a point or a line
    std::uint32_t indices[3];
    indices[0] = VertexOf(corners_[0]);
    for (std::size_t k = 1; k + 1 < corners_.size(); ++k) {
      indices[1] = VertexOf(corners_[k]);
      indices[2] = VertexOf(corners_[k + 1]);
      mesh_.triangles.push_back({indices[0], indices[1], indices[2]});
    }
  }

  TriangleMesh Finish() && {
    if (pairs_) {
      if (every_corner_has_normal_) mesh_.normals = std::move(vertex_normals_);
    } else {
      // No face named a normal: the positions are the vertices, in the file's order.
      mesh_.positions = std::move(positions_);
    }
    return std::move(mesh_);
  }

 private:
  Corner ReadCorner(std::string_view word, const ObjLine& line) {
    const std::size_t slash = word.find('/');
    Corner corner{ResolveIndex(word.substr(0, slash), positions_.size(), line), -1};
    if (slash != std::string_view::npos) {
      const std::size_t second = word.find('/', slash + 1);
      if (second != std::string_view::npos && second + 1 < word.size()) {
        corner.normal = ResolveIndex(word.substr(second + 1), normals_.size(), line);
      }
    }
    return corner;
  }

  // The mesh's vertex for a corner. Until a corner names a normal the positions themselves are
  // the vertices; from then on each pair of position and normal is a vertex of its own.
  std::uint32_t VertexOf(const Corner& corner) {
    if (corner.normal < 0) every_corner_has_normal_ = false;
    if (!pairs_) {
      if (corner.normal < 0) return corner.position;
      SwitchToPairs();
    }
    const std::uint64_t key =
        (static_cast<std::uint64_t>(corner.position) << 32) |
        static_cast<std::uint32_t>(corner.normal < 0 ? UINT32_MAX : corner.normal);
    const auto [found, added] =
        vertex_of_pair_.try_emplace(key, static_cast<std::uint32_t>(mesh_.positions.size()));
    if (added) {
      if (mesh_.positions.size() == UINT32_MAX) throw MeshReadError("more OBJ vertices than 2^32");
      mesh_.positions.push_back(positions_[corner.position]);
      vertex_normals_.push_back(corner.normal < 0 ? Vector{} : normals_[corner.normal]);
    }
    return found->second;
  }

  // The triangles made so far named positions directly; they are renumbered as pairs without
  // a normal.
  void SwitchToPairs() {
    pairs_ = true;
    vertex_of_pair_.reserve(positions_.size());
    for (auto& triangle : mesh_.triangles) {
      for (std::uint32_t& index : triangle) index = VertexOf({index, -1});
    }
  }

  std::vector<Vector> positions_;
  std::vector<Vector> normals_;
  std::vector<Vector> vertex_normals_;  // of mesh_.positions, once corners are pairs
  std::unordered_map<std::uint64_t, std::uint32_t> vertex_of_pair_;
  std::vector<Corner> corners_;
  bool pairs_ = false;  // whether the vertices are pairs of position and normal
  bool every_corner_has_normal_ = true;
  TriangleMesh mesh_;
};

// Whether the line ends in a backslash (before any carriage return), which continues it on the
// next line.
bool Continues(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return !text.empty() && text.back() == '\\';
}

std::string_view WithoutContinuation(std::string_view text) {
  return text.substr(0, text.rfind('\\'));
}

}  // namespace

TriangleMesh ReadObj(std::string_view bytes) {
  ObjBuilder builder;
  std::size_t position = 0;
  long number = 0;
  std::string joined;
  auto next_line = [&]() {
    std::size_t end = bytes.find('\n', position);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view text = bytes.substr(position, end - position);
    position = end + 1;
    ++number;
    return text;
  };
  while (position < bytes.size()) {
    std::string_view text = next_line();
    if (Continues(text)) {
      joined.assign(WithoutContinuation(text));
      std::string_view more;
      do {
        more = position < bytes.size() ? next_line() : std::string_view();
        joined += ' ';
        joined += Continues(more) ? WithoutContinuation(more) : more;
      } while (Continues(more));
      text = joined;
    }
    const std::size_t comment = text.find('#');
    ObjLine line(text.substr(0, comment), number);
    const std::string_view keyword = line.NextWord();
    if (keyword == "v") {
      const double x = line.Number();
      const double y = line.Number();
      builder.AddPosition({x, y, line.Number()});
    } else if (keyword == "vn") {
      const double x = line.Number();
      const double y = line.Number();
      builder.AddNormal({x, y, line.Number()});
    } else if (keyword == "f") {
      builder.AddFace(line);
    }
  }
  return std::move(builder).Finish();
}

}  // namespace veltra
