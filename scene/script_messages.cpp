/*
 * Words a ScriptError for the person who wrote the scene. DescribeScriptError picks the wording by
 * the error's cause; a plain script error goes on to DescribeReport, which recognises the raw
 * report by its text and tries the block-level cases first, then kRewrites and kRewordings, and
 * last CleanedReport. The word lists feed NearestWord, which ranks them with EditDistance to offer
 * a likely spelling. The raw reports act as keys, so their misspellings must be kept in the
 * comparisons here.
 */
#include "scene/script_messages.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "scene/declarations.h"
#include "scene/keywords.h"
#include "scene/tokens.h"

namespace veltra {
namespace {

using Words = std::span<const std::string_view>;

// Used both for suggestions and by StartsTopLevelBlock, which looks each word up. A word added
// here must be a keyword: one that is not would look up as 0 and make code 0 count as the start of
// a block.
constexpr std::string_view kTopLevelWords[] = {
    "include", "declare", "camera", "light",   "settings", "surface",  "plane", "sphere",
    "cone",    "ring",    "disc",   "polygon", "cylinder", "triangle", "patch", "smooth_triangle"};
// The parameter lists serve suggestions alone; a parameter left out of its list still parses but
// is not offered as a correction.
constexpr std::string_view kCameraWords[] = {
    "position",       "look_at",         "up",           "fov",
    "ratio",          "aperture",        "focal_length", "samples",
    "camera_samples", "projection_type", "focal_point"};
constexpr std::string_view kLightWords[] = {"position",   "target",        "color",
                                            "samples",    "light_samples", "radius",
                                            "light_type", "shadow_type",   "attenuation_type",
                                            "min_angle",  "max_angle"};
constexpr std::string_view kSettingsWords[] = {
    "background", "resolution",  "display",      "output_type", "output_name",
    "jitter",     "aa_jitter",   "antialiasing", "aa_type",     "aa_distance",
    "haze_color", "haze_factor", "jpeg_quality"};
constexpr std::string_view kSurfaceWords[] = {
    "color",      "ambient",         "diffuse",         "brilliance",         "specular",
    "roughness",  "reflection",      "reflection_type", "reflection_samples", "reflection_radius",
    "refraction", "refraction_index"};
constexpr std::string_view kPlaneWords[] = {"normal", "distance"};
constexpr std::string_view kSphereWords[] = {"center", "radius"};
constexpr std::string_view kConeWords[] = {"base", "cap", "base_radius", "cap_radius"};
constexpr std::string_view kCylinderWords[] = {"base", "cap", "radius"};
constexpr std::string_view kDiscWords[] = {"normal", "center", "radius"};
constexpr std::string_view kRingWords[] = {"normal", "center", "internal_radius",
                                           "external_radius"};
constexpr std::string_view kVertexWords[] = {"vertex"};
constexpr std::string_view kPatchWords[] = {"vertex", "normal"};

// A block: its keyword, the parameters it takes, and what it must hold.
struct BlockFacts {
  int code;
  // Views one of the static arrays above, which outlive any use of the row.
  Words parameters;
  // Completes "the sphere block needs ..."; when empty, BlockNeeds falls back to "error in the ...
  // block".
  std::string_view needs;
};

// The include and declare directives have no row, so FindBlock gives null for them as it does for
// code 0 between blocks; its callers test for that.
constexpr BlockFacts kBlocks[] = {
    {kTokenCamera, kCameraWords, "one 'position' and one 'look_at'"},
    {kTokenLight, kLightWords,
     "one 'position' and one 'color'; a smooth shadow also one 'radius' and one 'samples', a "
     "spot light a 'target'"},
    {kTokenSettings, kSettingsWords, "one 'output_type' and one 'output_name'"},
    {kTokenSurface, kSurfaceWords, ""},
    {kTokenPlane, kPlaneWords, "one 'normal' and one 'distance'"},
    {kTokenSphere, kSphereWords, "one 'center' and one 'radius'"},
    {kTokenCone, kConeWords, "one each of 'base', 'cap', 'base_radius' and 'cap_radius'"},
    {kTokenCylinder, kCylinderWords, "one each of 'base', 'cap' and 'radius'"},
    {kTokenDisc, kDiscWords, "one each of 'normal', 'center' and 'radius'"},
    {kTokenRing, kRingWords,
     "one each of 'normal', 'center', 'internal_radius' and 'external_radius'"},
    {kTokenPolygon, kVertexWords, ""},
    {kTokenTriangle, kVertexWords, "3 'vertex' entries"},
    {kTokenPatch, kPatchWords, "3 'vertex' and 3 'normal' entries"},
    {kTokenSmoothTriangle, kPatchWords, "3 'vertex' and 3 'normal' entries"},
};

const BlockFacts* FindBlock(int code) {
  for (const BlockFacts& block : kBlocks) {
    if (block.code == code) return &block;
  }
  return nullptr;
}

// Tells UnknownParameter that a new block has begun where a parameter was due, the sign of a
// forgotten "}".
bool StartsTopLevelBlock(int code) {
  for (const std::string_view word : kTopLevelWords) {
    if (FindKeywordCode(word) == code) return true;
  }
  return false;
}

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The token an error stopped on, as the message names it.
std::string FoundToken(const ErrorFacts& facts) {
  // Punctuation leaves the token text empty, so these tokens are named by their code; words and
  // numbers are named by their text after the switch.
  switch (facts.found_code) {
    case kTokenEnd:
      return "the end of the file";
    case kTokenOpenBrace:
      return "'{'";
    case kTokenCloseBrace:
      return "'}'";
    case kTokenOpenAngle:
      return "'<'";
    case kTokenCloseAngle:
      return "'>'";
    case kTokenHash:
      return "'#'";
    case kTokenQuote:
      return "'\"'";
    default:
      break;
  }
  return facts.found_text.empty() ? std::string("nothing") : Quoted(facts.found_text);
}

// What the value being read belongs to: the parameter, or the directive.
std::string Subject(const ErrorFacts& facts) {
  // Code 0 means no parameter has been read, and the block or directive is named in its place.
  if (facts.parameter_code != 0) return std::string(KeywordText(facts.parameter_code));
  return std::string(KeywordText(facts.block_code));
}

// For "raduis" among the sphere's words this adds "; did you mean 'radius'?"; with no word near
// enough the message is returned unchanged.
std::string WithSuggestion(std::string message, std::string_view word, Words candidates) {
  const std::string nearest = NearestWord(word, candidates);
  if (!nearest.empty()) message += "; did you mean " + Quoted(nearest) + "?";
  return message;
}

std::string UnknownParameter(const ErrorFacts& facts, int block_line) {
  const std::string block(KeywordText(facts.block_code));
  if (facts.found_code == kTokenEnd || StartsTopLevelBlock(facts.found_code)) {
    return "expected '}' to close the " + block + " block opened at line " +
           std::to_string(block_line);
  }
  // Punctuation has no text to quote as a parameter name, so it is described by FoundToken.
  if (facts.found_code != kTokenWord && facts.found_text.empty()) {
    return "expected a parameter of the " + block + " block, found " + FoundToken(facts);
  }
  const BlockFacts* known = FindBlock(facts.block_code);
  // For a block without a row the list is empty, and the message simply carries no suggestion.
  const Words candidates = known != nullptr ? known->parameters : Words{};
  return WithSuggestion("unknown parameter " + Quoted(facts.found_text) + " in " + block + " block",
                        facts.found_text, candidates);
}

std::string UnknownTerm(const ErrorFacts& facts) {
  if (facts.found_code == kTokenCloseBrace) return "'}' closes no block";
  // A number cannot be a misspelt keyword, so it is kept away from the suggestion below, as is a
  // token without text.
  if (facts.found_text.empty() || facts.found_code == kTokenNumber) {
    return "expected a block keyword such as 'sphere', found " + FoundToken(facts);
  }
  return WithSuggestion("unknown block keyword " + Quoted(facts.found_text), facts.found_text,
                        kTopLevelWords);
}

std::string MissingName(const ErrorFacts& facts, const DeclarationList& declarations) {
  // The names are views into the declarations, which must stay unchanged until the message is
  // built.
  const std::vector<std::string_view> names = declarations.Names();
  return WithSuggestion("no color declared as " + Quoted(facts.found_text), facts.found_text,
                        names);
}

std::string BlockNeeds(const ErrorFacts& facts) {
  const BlockFacts* known = FindBlock(facts.block_code);
  const std::string block(KeywordText(facts.block_code));
  // Both a block without a row and a row without needs, such as surface or polygon, get the
  // general wording.
  if (known == nullptr || known->needs.empty()) return "error in the " + block + " block";
  return "the " + block + " block needs " + std::string(known->needs);
}

// Messages that need only the token found and the parameter, by the report they stand beside.
struct Rewrite {
  // Compared whole with the error's message, including the leading blank.
  std::string_view report;
  std::string_view before_subject;  // the message is before_subject, the subject, after_subject
  std::string_view after_subject;
  bool names_found;  // ", found TOKEN" follows
};

// The misspelt keys match the texts that the readers in the scanner pass to ParseError. The
// component rows count what was read before the failure: a missing y comes after one number, hence
// "found 1", and they name no token because they already end with that count.
constexpr Rewrite kRewrites[] = {
    {" string expected", "expected a string in double quotes for '", "'", true},
    {" '\"' string delimiter expected", "expected '\"' to end the string of '", "'", true},
    {" Decimal value expected", "expected a number for '", "'", true},
    {" Integer value expected", "expected a whole number for '", "'", true},
    {" integer value out of range", "the whole number for '", "' is out of range", true},
    {" Opening backet '<' expected before x component", "expected '<' to begin the vector of '",
     "'", true},
    {" x component expected", "expected 3 numbers for ", ", found 0", false},
    {" y component expected", "expected 3 numbers for ", ", found 1", false},
    {" z componente expected", "expected 3 numbers for ", ", found 2", false},
    {" Closing bracket '>' expected after z component", "expected '>' to end the vector of '", "'",
     true},
    {" Red component expected", "expected 3 numbers for ", ", found 0", false},
    {" Green component expected", "expected 3 numbers for ", ", found 1", false},
    {" Blue component expeced", "expected 3 numbers for ", ", found 2", false},
    {" Unkown element in declaration", "expected 'color' after the name in '", "'", true},
};

// Reports that need nothing but new words.
struct Rewording {
  std::string_view report;
  // Becomes the whole message; neither a subject nor the token found is added.
  std::string_view message;
};

// Looked up ahead of CleanedReport, so these keys are compared before any spelling is mended.
constexpr Rewording kRewordings[] = {
    {" Too many vertices in triangle structure", "a triangle block takes 3 'vertex' entries"},
    {" Too few vertices in triangle structure", "a triangle block takes 3 'vertex' entries"},
    {" Too many vertices in patch structure", "a patch block takes 3 'vertex' entries"},
    {" Too few vertices in patch structure", "a patch block takes 3 'vertex' entries"},
    {" Too many normals in patch structure", "a patch block takes 3 'normal' entries"},
    {" Too few normals in patch structure", "a patch block takes 3 'normal' entries"},
    {" Too many vertices in polygon structure", "more 'vertex' entries than the polygon's count"},
    {" Too few vertices in polygon structure", "fewer 'vertex' entries than the polygon's count"},
    {" valid number of vertices expected", "a polygon needs a vertex count of at least 4"},
    {" focal lenght OR focal point must be defined",
     "a camera takes 'focal_length' or 'focal_point', not both"},
    {" Error in light structure - invalid target", "the light's target is its position"},
    {" memory allocation failed", "out of memory while reading the scene"},
    {" both radius are equal", "a ring's internal_radius and external_radius are equal"},
    {" radius cannot be null or negative", "radius must be greater than 0"},
    {" external and internal radius cannot be null or negative",
     "internal_radius and external_radius must be greater than 0"},
};

// Any other report, spelled right: "Parser Error" texts keep their words otherwise.
std::string CleanedReport(std::string_view report) {
  // A report of blanks alone has no first letter; substr would throw on npos, so the size is used
  // and gives an empty text.
  std::string text(report.substr(report.find_first_not_of(' ') == std::string_view::npos
                                     ? report.size()
                                     : report.find_first_not_of(' ')));
  const std::pair<std::string_view, std::string_view> fixes[] = {
      {"Unkown", "unknown"}, {"lenght", "length"}, {"could no be", "could not be"}};
  for (const auto& [wrong, right] : fixes) {
    // The search starts again from the front after each replacement and ends because no right
    // spelling contains its wrong one. A new pair must keep to that, or the loop would not end.
    for (std::size_t at = text.find(wrong); at != std::string::npos; at = text.find(wrong)) {
      text.replace(at, wrong.size(), right);
    }
  }
  // Adding 32 turns an ASCII capital into its small letter, as 'A' (65) into 'a' (97), so that the
  // message starts like the others.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text.empty() ? std::string("error in the script") : text;
}

std::string BadCharacter(const ErrorFacts& facts) {
  // Unsigned, so that bytes from 0x80 up stay positive for the range test, the shift and the index
  // into kHex. Missing text counts as byte 0.
  const unsigned char c =
      facts.found_text.empty() ? 0 : static_cast<unsigned char>(facts.found_text[0]);
  // Visible ASCII is shown as itself; blanks, control characters and higher bytes are written as
  // hex, so 0xe9 becomes "\xe9" from its halves 14 and 9.
  if (c >= 0x21 && c < 0x7F) return "stray character '" + facts.found_text + "' in the script";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string code = "\\x";
  code += kHex[c >> 4];
  code += kHex[c & 15];
  return "stray byte '" + code + "' in the script (is it a text file?)";
}

// "antialiasing takes "none", "quick" or "adaptive", not "fast"; did you mean ...?"
std::string WrongChoice(const ErrorFacts& facts) {
  std::string message = Subject(facts) + " takes ";
  for (std::size_t i = 0; i < facts.choices.size(); ++i) {
    // Three choices are joined as "a", "b" or "c": the second is preceded by a comma and the last
    // by "or".
    if (i > 0) message += i + 1 == facts.choices.size() ? " or " : ", ";
    message += "\"" + facts.choices[i] + "\"";
  }
  message += ", not \"" + facts.found_text + "\" (case counts)";
  const std::vector<std::string_view> candidates(facts.choices.begin(), facts.choices.end());
  std::string nearest = NearestWord(facts.found_text, candidates);
  // A word that differs in case alone can lie beyond the limit of NearestWord: "ADAPTIVE" is 8
  // changes from "adaptive", where a word of 8 letters may have 2. Such a match therefore replaces
  // whatever was found by distance.
  for (const std::string& choice : facts.choices) {
    const bool same_letters = std::equal(choice.begin(), choice.end(), facts.found_text.begin(),
                                         facts.found_text.end(), [](char a, char b) {
                                           // tolower is undefined for negative values other than
                                           // EOF, which a plain char above 0x7F may give, hence
                                           // the casts.
                                           return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b));
                                         });
    if (same_letters) nearest = choice;
  }
  if (!nearest.empty()) message += "; did you mean \"" + nearest + "\"?";
  return message;
}

std::string DescribeReport(const ErrorFacts& facts, std::string_view report,
                           const DeclarationList& declarations, int block_line) {
  // Matched by its beginning, since what follows varies; the block is named from the facts, not
  // from the report.
  if (report.starts_with(" Unkown parameter in ")) return UnknownParameter(facts, block_line);
  // These reports all say that a block lacks something, and BlockNeeds answers them with the
  // block's row in kBlocks.
  if (report == " missing parameter(s) in disc structure" ||
      (report.starts_with(" error in ") && report.ends_with(" structure declaration")) ||
      report == " Error in light structure - missing parameters" ||
      report == " Error in cone structure") {
    return BlockNeeds(facts);
  }
  if (report == " Unkown term") return UnknownTerm(facts);
  if (report == " invalid color component(s)") {
    // The same report covers two ranges, told apart by the block being read.
    return facts.block_code == kTokenLight
               ? "a light's color components must be above 0"
               : "a surface's color components must lie between 0 and 1";
  }
  constexpr std::string_view kScenePrefix = " Scene file: ";
  constexpr std::string_view kCycle = " includes itself";
  constexpr std::string_view kDeep = " nested deeper than 64 included files";
  if (report.starts_with(kScenePrefix) && report.ends_with(kCycle)) {
    // The name is what remains between the fixed ends: " Scene file: a.inc includes itself" has 34
    // characters, less 13 in front and 16 behind, which leaves the 5 of "a.inc".
    const std::string_view name =
        report.substr(kScenePrefix.size(), report.size() - kScenePrefix.size() - kCycle.size());
    return "include cycle: " + Quoted(name) + " is already being read";
  }
  if (report.starts_with(kScenePrefix) && report.ends_with(kDeep)) {
    const std::string_view name =
        report.substr(kScenePrefix.size(), report.size() - kScenePrefix.size() - kDeep.size());
    return Quoted(name) + " is nested deeper than 64 included files";
  }
  if (report == " Color declaration not found") return MissingName(facts, declarations);
  if (report == " Opening bracket '{' expected") {
    return "expected '{' after " + Quoted(KeywordText(facts.block_code)) + ", found " +
           FoundToken(facts);
  }
  for (const Rewrite& rewrite : kRewrites) {
    if (report != rewrite.report) continue;
    std::string message =
        std::string(rewrite.before_subject) + Subject(facts) + std::string(rewrite.after_subject);
    if (rewrite.names_found) message += ", found " + FoundToken(facts);
    return message;
  }
  for (const Rewording& rewording : kRewordings) {
    if (report == rewording.report) return std::string(rewording.message);
  }
  // Reached by any report without an entry above, so a new ParseError text still gives a readable
  // message.
  return CleanedReport(report);
}

}  // namespace

int EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the optimal string alignment table.
  std::vector<int> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row 0 of the table: reaching the first j letters of b from nothing takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of dropping a letter of a, adding a letter of b, and keeping or replacing
      // one.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // Two neighbouring letters exchanged count as one change, so "raduis" is 1 away from
      // "radius" and not 2. The value comes from two rows up, which exists once i is above 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Moves the rows up by one without copying: before takes row i - 1, previous takes row i, and
    // current gets the oldest row to overwrite.
    before.swap(previous);
    previous.swap(current);
  }
  // After the last swap the finished row is in previous; for an empty a it is still row 0, which
  // gives the length of b.
  return previous[b.size()];
}

std::string NearestWord(std::string_view word, Words candidates) {
  // Words longer than any keyword are no slip of one.
  if (word.empty() || word.size() > 64) return {};
  // A third of the word's letters may be wrong, and at least one.
  const int most = std::max<int>(1, static_cast<int>(word.size()) / 3);
  std::string_view best;
  // Starting one above the limit lets the strict comparison accept distances up to the limit
  // itself; a word of 6 letters may differ by 2.
  int best_distance = most + 1;
  for (const std::string_view candidate : candidates) {
    const int distance = EditDistance(word, candidate);
    // Of equally near candidates the earlier one wins. Distance 0 is passed over, since offering
    // the word just written would help nobody.
    if (distance < best_distance && distance > 0) {
      best = candidate;
      best_distance = distance;
    }
  }
  return std::string(best);
}

std::string_view KeywordText(int code) {
  // Answered ahead of the table, whose searched rows are the only ones the loop below looks at.
  if (code == kTokenResolution) return "resolution";
  for (int row = 0; row < kSearchedKeywordRows; ++row) {
    // Where rows share a code, the earlier one gives the name.
    if (kKeywordTable[row].code == code) return kKeywordTable[row].text;
  }
  // Also the subject of an error found between blocks, where the block code is 0.
  return "script";
}

std::string DescribeScriptError(const ScriptError& error, const DeclarationList& declarations,
                                int block_line) {
  const ErrorFacts& facts = error.facts();
  switch (facts.cause) {
    case ErrorCause::kBadCharacter:
      return BadCharacter(facts);
    case ErrorCause::kCannotOpen:
      // The file is called an include when the directive being read is include, otherwise the
      // scene itself.
      return "cannot open " + std::string(facts.block_code == kTokenInclude ? "include" : "scene") +
             " file " + Quoted(ShownScriptName(facts.found_text)) + ": " + facts.reason;
    case ErrorCause::kCannotRead:
      return "cannot read on in " + Quoted(facts.found_text);
    case ErrorCause::kMissingBlock:
      // Passed on as it stands, without the rewording that DescribeReport applies.
      return error.message();
    case ErrorCause::kChoice:
      return WrongChoice(facts);
    case ErrorCause::kScript:
      break;
  }
  // block_line matters to the message about a missing "}" and is unused for other errors.
  return DescribeReport(facts, error.message(), declarations, block_line);
}

}  // namespace veltra
