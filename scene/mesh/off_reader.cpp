/*
 * Turns the text of an OFF file into a triangle mesh in one forward pass. OffLines yields the
 * words of one data line at a time; ReadHeader takes the first line or two for the variant and the
 * counts, and ReadOff then takes one line for each vertex and one for each face. Both work on the
 * same OffLines and the same word list, so the order of the calls is the order of the file. Words
 * are views into the input, which has to stay alive during the read.
 */
#include "scene/mesh/off_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace veltra {
namespace {

// The lines of the file that hold data: comments (from "#") cut off, blank lines skipped.
class OffLines {
 public:
  explicit OffLines(std::string_view bytes) : bytes_(bytes) {}

  // The words of the next line with data; false at the end of the file.
  bool Next(std::vector<std::string_view>& words) {
    while (position_ < bytes_.size()) {
      std::size_t end = bytes_.find('\n', position_);
      if (end == std::string_view::npos) end = bytes_.size();
      std::string_view line = bytes_.substr(position_, end - position_);
      // Without a final newline this ends up one past the size, which the loop condition and
      // remaining() both allow for.
      position_ = end + 1;
      const std::size_t comment = line.find('#');
      if (comment != std::string_view::npos) line = line.substr(0, comment);
      // Split clears words first, so after each call they hold the latest line alone, and a line
      // of nothing but blanks or a comment leaves them empty.
      Split(line, words);
      if (!words.empty()) return true;
    }
    return false;
  }
  std::size_t remaining() const {
    return position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  }

 private:
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }
  static void Split(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsSpace(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !IsSpace(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

double Number(std::string_view word) {
  double value = 0.0;
  if (!ReadDecimalText(word, value)) {
    throw MeshReadError("bad number '" + std::string(word) + "' in OFF data");
  }
  return value;
}

std::uint64_t Count(std::string_view word, const char* what) {
  const double value = Number(word);
  // Written as a negation so that NaN is refused too. The upper limit keeps the cast to 64 bits
  // defined, and the floor test refuses a value such as 2.5.
  if (!(value >= 0.0) || value != std::floor(value) || value > 1e18) {
    throw MeshReadError(std::string("bad OFF ") + what + " '" + std::string(word) + "'");
  }
  return static_cast<std::uint64_t>(value);
}

struct OffHeader {
  bool has_normals = false;
  std::uint64_t vertices = 0;
  std::uint64_t faces = 0;
};

OffHeader ReadHeader(OffLines& lines, std::vector<std::string_view>& words) {
  if (!lines.Next(words)) throw MeshReadError("empty OFF file");
  const std::string_view keyword = words[0];
  if (keyword.size() < 3 || keyword.substr(keyword.size() - 3) != "OFF") {
    throw MeshReadError("not an OFF file (it does not start with 'OFF')");
  }
  OffHeader header;
  // What stands before "OFF" is read letter by letter: "CNOFF" leaves "CN", where C is accepted
  // without effect and N turns normals on, while "4OFF" is refused for its 4.
  for (const char prefix : keyword.substr(0, keyword.size() - 3)) {
    if (prefix == 'N') {
      header.has_normals = true;
    } else if (prefix != 'C' && prefix != 'S' && prefix != 'T') {
      throw MeshReadError("unsupported OFF variant '" + std::string(keyword) + "'");
    }
  }
  if (words.size() > 1 && words[1] == "BINARY") throw MeshReadError("binary OFF is not supported");
  // The counts may follow the keyword on its own line, as in "OFF 8 6 12", or stand on the next
  // data line. A third count is not looked at.
  std::vector<std::string_view> counts(words.begin() + 1, words.end());
  if (counts.empty()) {
    if (!lines.Next(words)) throw MeshReadError("OFF file without its counts");
    counts = words;
  }
  if (counts.size() < 2) throw MeshReadError("OFF counts need a vertex and a face count");
  header.vertices = Count(counts[0], "vertex count");
  header.faces = Count(counts[1], "face count");
  // Lets VertexIndex narrow to 32 bits once an index is known to be below this count.
  if (header.vertices > UINT32_MAX) throw MeshReadError("more OFF vertices than 2^32");
  return header;
}

[[noreturn]] void FileEnded(const OffHeader& header) {
  throw MeshReadError("the file ends before the " + std::to_string(header.vertices) +
                      " vertices and " + std::to_string(header.faces) +
                      " faces its header promises");
}

std::uint32_t VertexIndex(std::string_view word, std::uint64_t vertices) {
  const std::uint64_t index = Count(word, "vertex index");
  if (index >= vertices) {
    throw MeshReadError("a face names vertex " + std::to_string(index) + ", beyond the " +
                        std::to_string(vertices) + " vertices");
  }
  return static_cast<std::uint32_t>(index);
}

}  // namespace

TriangleMesh ReadOff(std::string_view bytes) {
  OffLines lines(bytes);
  std::vector<std::string_view> words;
  const OffHeader header = ReadHeader(lines, words);
  TriangleMesh mesh;
  // A vertex line takes at least six bytes ("0 0 0\n"), so no count beyond the file reserves.
  const std::uint64_t room = lines.remaining() / 6;
  // The header's count alone cannot claim memory: with 600 bytes left, at most 100 positions are
  // reserved, whatever it says.
  mesh.positions.reserve(static_cast<std::size_t>(std::min(header.vertices, room)));
  const std::size_t numbers = header.has_normals ? 6 : 3;
  for (std::uint64_t v = 0; v < header.vertices; ++v) {
    if (!lines.Next(words)) FileEnded(header);
    if (words.size() < numbers) throw MeshReadError("OFF vertex line with too few numbers");
    mesh.positions.push_back({Number(words[0]), Number(words[1]), Number(words[2])});
    if (header.has_normals)
      mesh.normals.push_back({Number(words[3]), Number(words[4]), Number(words[5])});
  }
  std::vector<std::uint32_t> corners;
  for (std::uint64_t f = 0; f < header.faces; ++f) {
    if (!lines.Next(words)) FileEnded(header);
    const std::uint64_t count = Count(words[0], "face size");
    // Next returns true only with at least one word, so the subtraction cannot wrap. The test also
    // bounds the loop below by the words actually present.
    if (count > words.size() - 1) throw MeshReadError("OFF face line with too few indices");
    corners.clear();
    for (std::uint64_t k = 0; k < count; ++k) {
      corners.push_back(VertexIndex(words[k + 1], header.vertices));
    }
    // Corners 4 7 9 2 give the triangles (4, 7, 9) and (4, 9, 2); with fewer than three corners
    // the loop does not run.
    for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
      mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
    }
  }
  return mesh;
}

}  // namespace veltra
