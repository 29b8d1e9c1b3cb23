// The finishing passes over the complete output: seven character entities
// become plain characters, and lines longer than the wrap width are cut.
#include <algorithm>
#include <string_view>
#include <utility>

#include "codepage.h"
#include "stages.h"

namespace sorvelin {
namespace {

struct Entity {
  std::string_view name;  // lower case, "&" and ";" included
  std::string_view replacement;
};

// Tried in this order; none is the beginning of another.
constexpr Entity kEntities[] = {
    {"&nbsp;", " "},  {"&lt;", "<"},     {"&gt;", ">"},    {"&amp;", "&"},
    {"&quot;", "\""}, {"&copy;", "(C)"}, {"&reg;", "(R)"},
};

constexpr std::size_t kWrapWidth = kLineWidth;

char LowerAscii(char byte) { return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + ('a' - 'A')) : byte; }

// An entity is ASCII, and a byte of a line that matches its next byte
// follows a single-byte character, so it is a character of its own: the
// bytes compare as the characters would.
bool BeginsWith(const CodeText& line, std::size_t at, std::string_view name) {
  if (line.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(line[at + i]) != name[i]) return false;
  }
  return true;
}

// One scan from left to right: a replacement is never looked at again, so
// "&amp;lt;" shows as "&lt;", and an "&" that begins no entity does not stop
// the entities after it. "&" is never a trail byte, so every "&" byte is an
// "&" character.
CodeText DecodeLine(const CodeText& line) {
  CodeText decoded;
  decoded.reserve(line.size());
  // The position of an "&" in the line as rewritten so far is an engine
  // integer; only its range check matters here, and a line of fewer bytes
  // than the limit cannot pass it, so only a longer one counts characters.
  const bool counts = line.size() >= static_cast<std::size_t>(kEngineIntMax);
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t amp = std::min(line.find('&', at), line.size());
    decoded.append(line, at, amp - at);
    if (counts) characters += CountCharacters(std::string_view(line).substr(at, amp - at));
    at = amp;
    if (at == line.size()) break;
    if (counts) CheckedInt(static_cast<long long>(characters) + 1);
    const Entity* match = nullptr;
    for (const Entity& entity : kEntities) {
      if (BeginsWith(line, at, entity.name)) {
        match = &entity;
        break;
      }
    }
    if (match != nullptr) {
      decoded += match->replacement;
      characters += match->replacement.size();
      at += match->name.size();
    } else {
      decoded.push_back('&');
      ++characters;
      ++at;
    }
  }
  return decoded;
}

}  // namespace

void DecodeEntities(ConversionState& state) {
  for (int i = 0; i <= state.OutLine; ++i) {
    CodeText& line = state.OutputLines[i];
    if (line.find('&') == CodeText::npos) continue;
    line = DecodeLine(line);
  }
}

void WrapLines(ConversionState& state) {
  state.WorkLines.Clear();
  EngineInt count = 0;
  for (int i = 0; i <= state.OutLine; ++i) {
    const std::string_view line = state.OutputLines[i];
    std::size_t from = 0;
    // A piece of no more bytes than the width has no more characters.
    while (line.size() - from > kWrapWidth) {
      const std::string_view rest = line.substr(from);
      const std::size_t cut = SkipCharacters(rest, kWrapWidth);
      if (cut == rest.size()) break;  // 45 characters or fewer are left
      state.WorkLines[count] = rest.substr(0, cut);
      from += cut;
      CheckedIncrement(count);
    }
    state.WorkLines[count] = line.substr(from);
    CheckedIncrement(count);
  }
  state.OutLine = CheckedInt(count - 1LL);
  for (int i = 0; i <= state.OutLine; ++i) {
    state.OutputLines[i] = std::move(state.WorkLines[i]);
  }
}

}  // namespace sorvelin
