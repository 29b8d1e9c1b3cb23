// White space, references, display columns and line breaking for the
// archive settings, on code page 932 bytes.
#include "archive_text.h"

#include <optional>

#include "codepage.h"
#include "display.h"
#include "entities.h"

namespace sorvelin {
namespace {

constexpr std::size_t kTabStop = 8;

// The bytes of the character at `at`: 2 for a lead byte with a valid trail.
std::size_t Bytes(std::string_view text, std::size_t at) {
  return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() &&
                 IsTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

unsigned CodeAt(std::string_view text, std::size_t at, std::size_t size) {
  const auto first = static_cast<unsigned char>(text[at]);
  return size == 1 ? first : first * 256u + static_cast<unsigned char>(text[at + 1]);
}

bool IsWhiteSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
}

void AppendCode(std::string& out, unsigned code) {
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

struct ClassicEntity {
  std::string_view name;  // lower case, "&" and ";" included
  std::string_view replacement;
};

// The seven the entities box has always decoded, in any case.
constexpr ClassicEntity kClassicEntities[] = {
    {"&nbsp;", " "},  {"&lt;", "<"},     {"&gt;", ">"},    {"&amp;", "&"},
    {"&quot;", "\""}, {"&copy;", "(C)"}, {"&reg;", "(R)"},
};

const ClassicEntity* ClassicEntityAt(std::string_view text, std::size_t at) {
  for (const ClassicEntity& entity : kClassicEntities) {
    if (text.size() - at < entity.name.size()) continue;
    std::size_t i = 0;
    while (i < entity.name.size()) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != entity.name[i]) break;
      ++i;
    }
    if (i == entity.name.size()) return &entity;
  }
  return nullptr;
}

// The bytes a referenced character becomes, or nullopt to leave the
// reference as written.
std::optional<std::string> ReferencedBytes(char32_t character, CharacterCarrier* carrier) {
  if (character == '\t' || character == '\n' || character == '\r' || character == '\f' || character == 0xA0) {
    return std::string(" ");
  }
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
  if (character < 0x80) return std::string(1, static_cast<char>(character));
  if (carrier == nullptr) return std::nullopt;
  const unsigned code = carrier->CodeOf(character);
  if (code == 0) return std::nullopt;
  std::string bytes;
  AppendCode(bytes, code);
  return bytes;
}

}  // namespace

bool EndsWithDoubleByte(std::string_view line) {
  if (line.size() < 2) return false;
  const std::size_t last = line.size() - 1;
  if (!IsTrailByte(static_cast<unsigned char>(line[last]))) return false;
  // The lead bytes right before the last byte pair up from the left: an odd
  // number of them makes the last byte a trail byte.
  std::size_t leads = 0;
  while (leads < last && IsLeadByte(static_cast<unsigned char>(line[last - 1 - leads]))) ++leads;
  return leads % 2 == 1;
}

std::string SpacedText(std::string_view line, std::string_view text, bool& pending) {
  std::string out;
  out.reserve(text.size());
  bool before_double = false;
  bool known = false;  // whether before_double has been found for the line
  for (std::size_t at = 0; at < text.size();) {
    if (IsWhiteSpace(text[at])) {
      pending = true;
      ++at;
      continue;
    }
    const std::size_t size = Bytes(text, at);
    const bool is_double = size == 2;
    if (pending) {
      if (!out.empty()) {
        if (!(before_double && is_double)) out.push_back(' ');
      } else if (!line.empty()) {
        if (!known) before_double = EndsWithDoubleByte(line);
        if (!(before_double && is_double)) out.push_back(' ');
      }
      pending = false;
    }
    out.append(text, at, size);
    before_double = is_double;
    known = true;
    at += size;
  }
  return out;
}

std::vector<std::string> PreformattedLines(std::string_view text, std::size_t column) {
  std::vector<std::string> lines(1);
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    if (byte == '\n' || byte == '\r') {
      // CR LF is one line end.
      at += byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
      lines.emplace_back();
      column = 0;
      continue;
    }
    if (byte == '\t') {
      const std::size_t spaces = kTabStop - column % kTabStop;
      lines.back().append(spaces, ' ');
      column += spaces;
      ++at;
      continue;
    }
    const std::size_t size = Bytes(text, at);
    lines.back().append(text, at, size);
    column += size;  // a double-byte character takes two columns, as its bytes
    at += size;
  }
  return lines;
}

std::string DecodeReferences(std::string_view text, CharacterCarrier* carrier) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // "&" is never a trail byte, so the first "&" byte is an "&".
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text, at);
      break;
    }
    out.append(text, at, amp - at);
    at = amp;
    if (const ClassicEntity* entity = ClassicEntityAt(text, at)) {
      out += entity->replacement;
      at += entity->name.size();
      continue;
    }
    if (const std::optional<CharacterReference> reference = ReadCharacterReference(text, at)) {
      if (const std::optional<std::string> bytes = ReferencedBytes(reference->character, carrier)) {
        out += *bytes;
        at += reference->length;
        continue;
      }
    }
    out.push_back('&');
    ++at;
  }
  return out;
}

std::size_t DisplayColumns(std::string_view text, const CharacterCarrier* carrier) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = Bytes(text, at);
    columns += size == 1 ? 1 : static_cast<std::size_t>(DisplayWidth(CodeAt(text, at, size), carrier));
    at += size;
  }
  return columns;
}

std::vector<std::string_view> WrapByColumns(std::string_view line, int columns,
                                            const CharacterCarrier* carrier) {
  std::vector<Glyph> glyphs;
  std::vector<std::size_t> offsets;  // where each glyph starts, and the end
  glyphs.reserve(line.size());
  offsets.reserve(line.size() + 1);
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t size = Bytes(line, at);
    const unsigned code = CodeAt(line, at, size);
    glyphs.push_back({code, DisplayWidth(code, carrier)});
    offsets.push_back(at);
    at += size;
  }
  offsets.push_back(line.size());
  std::vector<std::string_view> pieces;
  for (const LinePiece& piece : BreakLine(glyphs, columns)) {
    pieces.push_back(line.substr(offsets[piece.begin], offsets[piece.end] - offsets[piece.begin]));
  }
  return pieces;
}

bool TagNames(std::string_view tag, std::string_view name) { return tag.substr(0, name.size()) == name; }

}  // namespace sorvelin
