/*
 * Reads a PLY file, text or binary, into a triangle mesh. ReadHeader gathers the elements and
 * their properties in the order declared, and ReadPly checks them before any data is touched. One
 * PlyValues then moves through the data section while ReadElement handles each element in turn.
 * The data says nothing about where a record begins, so every declared value has to be consumed,
 * wanted or not, for the next one to be found. A FileEnded thrown deep in that reading becomes a
 * MeshReadError in ReadElement.
 */
#include "scene/mesh/ply_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veltra {
namespace {

enum class PlyFormat { kAscii, kLittleEndian, kBigEndian };

enum class PlyType { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64 };

struct PlyTypeName {
  const char* name;
  PlyType type;
};

// Each type goes by two names, the C-like one and the one with its size.
constexpr PlyTypeName kTypeNames[] = {
    {"char", PlyType::kInt8},       {"int8", PlyType::kInt8},       {"uchar", PlyType::kUint8},
    {"uint8", PlyType::kUint8},     {"short", PlyType::kInt16},     {"int16", PlyType::kInt16},
    {"ushort", PlyType::kUint16},   {"uint16", PlyType::kUint16},   {"int", PlyType::kInt32},
    {"int32", PlyType::kInt32},     {"uint", PlyType::kUint32},     {"uint32", PlyType::kUint32},
    {"float", PlyType::kFloat32},   {"float32", PlyType::kFloat32}, {"double", PlyType::kFloat64},
    {"float64", PlyType::kFloat64},
};

std::size_t SizeOf(PlyType type) {
  switch (type) {
    case PlyType::kInt8:
    case PlyType::kUint8:
      return 1;
    case PlyType::kInt16:
    case PlyType::kUint16:
      return 2;
    case PlyType::kInt32:
    case PlyType::kUint32:
    case PlyType::kFloat32:
      return 4;
    case PlyType::kFloat64:
      return 8;
  }
  return 1;
}

struct PlyProperty {
  std::string name;
  PlyType type = PlyType::kFloat32;  // of the value, or of a list's items
  bool is_list = false;
  // Has a meaning only when is_list is set.
  PlyType count_type = PlyType::kUint8;
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  std::vector<PlyProperty> properties;
};

struct PlyHeader {
  PlyFormat format = PlyFormat::kAscii;
  // In the header's order, which is also the order of their records in the data.
  std::vector<PlyElement> elements;
  std::size_t data_start = 0;  // offset of the first byte after end_header's line
};

// The carriage return counts as a blank, so a header with CRLF line ends gives the same words as
// one with plain newlines.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

PlyType TypeNamed(std::string_view name) {
  for (const PlyTypeName& entry : kTypeNames) {
    if (name == entry.name) return entry.type;
  }
  throw MeshReadError("unknown PLY property type '" + std::string(name) + "'");
}

std::uint64_t ElementCount(std::string_view text) {
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole word must be the number, so "12a" is refused; so is "-1", since from_chars takes no
  // minus sign for an unsigned type.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw MeshReadError("bad PLY element count '" + std::string(text) + "'");
  }
  return count;
}

void ReadHeaderLine(const std::vector<std::string_view>& words, PlyHeader& header) {
  if (words.empty() || words[0] == "comment" || words[0] == "obj_info") return;
  if (words[0] == "format") {
    if (words.size() < 2) throw MeshReadError("PLY format line without a format");
    if (words[1] == "ascii") {
      header.format = PlyFormat::kAscii;
    } else if (words[1] == "binary_little_endian") {
      header.format = PlyFormat::kLittleEndian;
    } else if (words[1] == "binary_big_endian") {
      header.format = PlyFormat::kBigEndian;
    } else {
      throw MeshReadError("unknown PLY format '" + std::string(words[1]) + "'");
    }
  } else if (words[0] == "element") {
    if (words.size() != 3) throw MeshReadError("PLY element line needs a name and a count");
    header.elements.push_back({std::string(words[1]), ElementCount(words[2]), {}});
  } else if (words[0] == "property") {
    // A property line belongs to the element line before it, so there has to be one.
    if (header.elements.empty()) throw MeshReadError("PLY property before any element");
    PlyProperty property;
    // In "property list uchar int vertex_indices" the type of the length comes first, then the
    // type of the items, then the name.
    if (words.size() == 5 && words[1] == "list") {
      property.is_list = true;
      property.count_type = TypeNamed(words[2]);
      property.type = TypeNamed(words[3]);
      property.name = words[4];
    } else if (words.size() == 3) {
      property.type = TypeNamed(words[1]);
      property.name = words[2];
    } else {
      throw MeshReadError("bad PLY property line");
    }
    header.elements.back().properties.push_back(property);
  }
  // Anything else (some exporters write free text into the header) is read past.
}

PlyHeader ReadHeader(std::string_view bytes) {
  if (bytes.substr(0, 4) != "ply\n" && bytes.substr(0, 5) != "ply\r\n") {
    throw MeshReadError("not a PLY file (it does not start with 'ply')");
  }
  PlyHeader header;
  // The test above has matched a newline, so find succeeds here.
  std::size_t position = bytes.find('\n') + 1;
  while (true) {
    const std::size_t end = bytes.find('\n', position);
    if (end == std::string_view::npos) throw MeshReadError("PLY header without end_header");
    const std::vector<std::string_view> words = Words(bytes.substr(position, end - position));
    // One past the newline and no further: in a binary file the next byte is already data, even if
    // it looks like a blank.
    position = end + 1;
    if (!words.empty() && words[0] == "end_header") break;
    ReadHeaderLine(words, header);
  }
  header.data_start = position;
  return header;
}

// Thrown by PlyValues, which does not know what is being read, and caught in ReadElement, which
// can name the element and its count.
struct FileEnded {};

// Reads the values of the data section one at a time, in the file's format.
class PlyValues {
 public:
  PlyValues(std::string_view bytes, std::size_t start, PlyFormat format)
      : bytes_(bytes), position_(start), format_(format) {}

  // Every value travels as a double, which holds each of the integer types here and both float
  // types exactly. In text the declared type plays no part.
  double Read(PlyType type) { return format_ == PlyFormat::kAscii ? ReadText() : ReadBinary(type); }
  // The fewest bytes a record of these properties can take, for bounding what a header count
  // may make the reader keep.
  std::size_t LeastRecordSize(const PlyElement& element) const {
    // In text a value takes at least a character and a separator. In binary a list may be empty,
    // so its length alone counts: three floats make 12 bytes, a face with a uchar list just 1. The
    // result is at least 1 because callers divide by it.
    std::size_t size = 0;
    for (const PlyProperty& property : element.properties) {
      size += format_ == PlyFormat::kAscii
                  ? 2
                  : SizeOf(property.is_list ? property.count_type : property.type);
    }
    return std::max<std::size_t>(size, 1);
  }
  // position_ starts no further than the end and each read stops there, so this does not wrap.
  std::size_t remaining() const { return bytes_.size() - position_; }

 private:
  double ReadText() {
    while (position_ < bytes_.size() && IsSpace(bytes_[position_])) ++position_;
    const std::size_t start = position_;
    while (position_ < bytes_.size() && !IsSpace(bytes_[position_])) ++position_;
    // Nothing but blanks was left, so the data ended where a value was due.
    if (position_ == start) throw FileEnded{};
    const std::string_view text = bytes_.substr(start, position_ - start);
    double value = 0.0;
    if (!ReadDecimalText(text, value)) {
      throw MeshReadError("bad number '" + std::string(text) + "' in PLY data");
    }
    return value;
  }

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  double ReadBinary(PlyType type) {
    const std::size_t size = SizeOf(type);
    // Has to come before the copy, which would otherwise run past the input.
    if (remaining() < size) throw FileEnded{};
    // Large enough for the widest type, the 8-byte double.
    unsigned char raw[8];
    std::memcpy(raw, bytes_.data() + position_, size);
    position_ += size;
    // True when the file's byte order is not the machine's. On a little-endian machine the
    // big-endian bytes 00 00 01 02 are turned into 02 01 00 00, which reads as 258. Text never
    // gets here, as Read sends it to ReadText.
    const bool swap =
        (format_ == PlyFormat::kBigEndian) == (std::endian::native == std::endian::little);
    if (swap) std::reverse(raw, raw + size);
    switch (type) {
      case PlyType::kInt8:
        return static_cast<std::int8_t>(raw[0]);
      case PlyType::kUint8:
        return raw[0];
      case PlyType::kInt16:
        return As<std::int16_t>(raw);
      case PlyType::kUint16:
        return As<std::uint16_t>(raw);
      case PlyType::kInt32:
        return As<std::int32_t>(raw);
      case PlyType::kUint32:
        return As<std::uint32_t>(raw);
      case PlyType::kFloat32:
        return As<float>(raw);
      case PlyType::kFloat64:
        return As<double>(raw);
    }
    return 0.0;
  }

  template <class T>
  static T As(const unsigned char* raw) {
    // Copied rather than read through a cast pointer, since raw need not be aligned for T and such
    // a cast would break the aliasing rules.
    T value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

  std::string_view bytes_;
  std::size_t position_;
  PlyFormat format_;
};

std::optional<std::size_t> FindProperty(const PlyElement& element, std::string_view name) {
  for (std::size_t i = 0; i < element.properties.size(); ++i) {
    // A list of the wanted name is passed over, because it has no single value to put in a record.
    if (element.properties[i].name == name && !element.properties[i].is_list) return i;
  }
  return std::nullopt;
}

// A list's length, which must be a whole number that the rest of the file can hold.
std::uint64_t ListLength(PlyValues& values, const PlyProperty& property) {
  const double count = values.Read(property.count_type);
  // The negation refuses NaN as well as a negative length. An item takes at least one byte in
  // either form, so a length above the bytes left cannot be true, and refusing it here bounds the
  // loops that callers run on it.
  if (!(count >= 0.0) || count != std::floor(count) || count > double(values.remaining())) {
    throw MeshReadError("bad PLY list length");
  }
  return static_cast<std::uint64_t>(count);
}

void SkipProperty(PlyValues& values, const PlyProperty& property) {
  if (!property.is_list) {
    values.Read(property.type);
    return;
  }
  const std::uint64_t count = ListLength(values, property);
  // The items are read and dropped one by one, as in text their widths are unknown until they are
  // parsed.
  for (std::uint64_t k = 0; k < count; ++k) values.Read(property.type);
}

void ReadVertices(PlyValues& values, const PlyElement& element, TriangleMesh& mesh) {
  const std::optional<std::size_t> x = FindProperty(element, "x");
  const std::optional<std::size_t> y = FindProperty(element, "y");
  const std::optional<std::size_t> z = FindProperty(element, "z");
  if (!x || !y || !z) throw MeshReadError("PLY vertices without x, y and z");
  const std::optional<std::size_t> nx = FindProperty(element, "nx");
  const std::optional<std::size_t> ny = FindProperty(element, "ny");
  const std::optional<std::size_t> nz = FindProperty(element, "nz");
  // Normals are taken when all three components are there; one or two of them are read past like
  // any other property.
  const bool has_normals = nx && ny && nz;
  // Bounds the reservation by the file itself: with 1200 bytes left and records of at least 12,
  // room is made for 100 vertices at most, even if the header says millions.
  const std::size_t most = values.remaining() / values.LeastRecordSize(element);
  const std::size_t expected =
      static_cast<std::size_t>(std::min<std::uint64_t>(element.count, most));
  mesh.positions.reserve(expected);
  if (has_normals) mesh.normals.reserve(expected);
  // One slot for each property, reused for every vertex. The slot of a list stays 0 and is not
  // used, since FindProperty does not return lists.
  std::vector<double> record(element.properties.size());
  for (std::uint64_t v = 0; v < element.count; ++v) {
    // Properties are read in declared order and picked out afterwards by index, so x, y and z may
    // stand anywhere in the record.
    for (std::size_t p = 0; p < element.properties.size(); ++p) {
      const PlyProperty& property = element.properties[p];
      if (property.is_list) {
        SkipProperty(values, property);
      } else {
        record[p] = values.Read(property.type);
      }
    }
    mesh.positions.push_back({record[*x], record[*y], record[*z]});
    if (has_normals) mesh.normals.push_back({record[*nx], record[*ny], record[*nz]});
  }
}

const PlyProperty* FaceIndexList(const PlyElement& element) {
  for (const PlyProperty& property : element.properties) {
    if (property.is_list &&
        (property.name == "vertex_indices" || property.name == "vertex_index")) {
      // Points into the element's own properties. ReadFaces recognises the list by this address,
      // so its loop must go over references to them and not copies.
      return &property;
    }
  }
  return nullptr;
}

std::uint32_t VertexIndex(double value) {
  if (!(value >= 0.0) || value != std::floor(value) || value > double(UINT32_MAX)) {
    throw MeshReadError("bad vertex index " + std::to_string(value) + " in a PLY face");
  }
  return static_cast<std::uint32_t>(value);
}

void ReadFaces(PlyValues& values, const PlyElement& element, TriangleMesh& mesh) {
  const PlyProperty* indices = FaceIndexList(element);
  if (indices == nullptr) throw MeshReadError("PLY faces without a vertex_indices list");
  const std::size_t most = values.remaining() / values.LeastRecordSize(element);
  // Allows for one triangle a face; larger polygons make the list grow as they come.
  mesh.triangles.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(element.count, most)));
  std::vector<std::uint32_t> corners;
  for (std::uint64_t f = 0; f < element.count; ++f) {
    for (const PlyProperty& property : element.properties) {
      if (&property != indices) {
        // Properties before and after the index list, such as colours, still have to be consumed
        // to reach the next value.
        SkipProperty(values, property);
        continue;
      }
      const std::uint64_t count = ListLength(values, property);
      corners.clear();
      for (std::uint64_t k = 0; k < count; ++k)
        corners.push_back(VertexIndex(values.Read(property.type)));
      // Corners 5 6 7 8 give (5, 6, 7) and (5, 7, 8). A face of one or two corners adds nothing.
      for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
        mesh.triangles.push_back({corners[0], corners[k], corners[k + 1]});
      }
    }
  }
}

void ReadElement(PlyValues& values, const PlyElement& element, TriangleMesh& mesh) {
  try {
    if (element.name == "vertex") {
      ReadVertices(values, element, mesh);
    } else if (element.name == "face") {
      ReadFaces(values, element, mesh);
    } else if (!element.properties.empty()) {
      // (An element of no properties holds nothing, however many records its count names.)
      for (std::uint64_t k = 0; k < element.count; ++k) {
        // Elements of other names are read through for the sake of those after them, which begin
        // where these end.
        for (const PlyProperty& property : element.properties) SkipProperty(values, property);
      }
    }
  } catch (const FileEnded&) {
    throw MeshReadError("the file ends before the " + std::to_string(element.count) + " " +
                        element.name + " records its header promises");
  }
}

}  // namespace

TriangleMesh ReadPly(std::string_view bytes) {
  const PlyHeader header = ReadHeader(bytes);
  TriangleMesh mesh;
  int vertex_elements = 0;
  int face_elements = 0;
  // The header is judged as a whole first, so a file with two vertex elements is refused before
  // any of its data is read.
  for (const PlyElement& element : header.elements) {
    if (element.name == "vertex") {
      ++vertex_elements;
      if (element.count > UINT32_MAX) throw MeshReadError("more PLY vertices than 2^32");
    }
    if (element.name == "face") ++face_elements;
  }
  if (vertex_elements > 1 || face_elements > 1) {
    throw MeshReadError("PLY file with more than one vertex or face element");
  }
  // A face element may be missing: the mesh then has positions and no triangles.
  if (vertex_elements == 0) throw MeshReadError("PLY file without a vertex element");
  PlyValues values(bytes, header.data_start, header.format);
  // All elements share one PlyValues, whose position carries over from each to the next, so they
  // have to be read in the header's order. Bytes left after the last one are not looked at.
  for (const PlyElement& element : header.elements) ReadElement(values, element, mesh);
  return mesh;
}

}  // namespace veltra
