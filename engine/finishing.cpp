// The finishing passes over the complete output: seven character entities
// become plain characters, and lines longer than the wrap width are cut.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ascii.h"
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

// An entity is ASCII, and a byte of a line that matches its next byte
// follows a single-byte character, so it is a character of its own: the
// bytes compare as the characters would.
bool BeginsWith(std::string_view line, std::size_t at, std::string_view name) {
  if (line.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(line[at + i]) != name[i]) return false;
  }
  return true;
}

// Decodes the line [from, end) of `bytes` into the same buffer at `to`, which
// is not after `from`: every replacement is shorter than its entity, so the
// decoded text never overtakes the bytes still to read. Returns where the
// decoded line ends.
//
// One scan from left to right: a replacement is never looked at again, so
// "&amp;lt;" shows as "&lt;", and an "&" that begins no entity does not stop
// the entities after it. "&" is never a trail byte, so every "&" byte is an
// "&" character.
std::size_t DecodeLine(GrowingBytes& bytes, std::size_t from, std::size_t end, std::size_t to) {
  char* const data = bytes.Data();
  const std::string_view all = bytes.View();
  const auto copy = [&](std::size_t at, std::size_t count) {
    if (to != at) std::memmove(data + to, data + at, count);
    to += count;
  };
  // The position of an "&" in the line as rewritten so far is an engine
  // integer; only its range check matters here, and a line of fewer bytes
  // than the limit cannot pass it, so only a longer one counts characters.
  const bool counts = end - from >= static_cast<std::size_t>(kEngineIntMax);
  std::size_t characters = 0;
  std::size_t at = from;
  while (at < end) {
    const void* found = std::memchr(data + at, '&', end - at);
    const std::size_t amp = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : end;
    if (counts) characters += CountCharacters(all.substr(at, amp - at));
    copy(at, amp - at);
    at = amp;
    if (at == end) break;
    if (counts) CheckedInt(static_cast<long long>(characters) + 1);
    const Entity* match = nullptr;
    const std::string_view line = all.substr(0, end);
    for (const Entity& entity : kEntities) {
      if (BeginsWith(line, at, entity.name)) {
        match = &entity;
        break;
      }
    }
    if (match != nullptr) {
      std::memcpy(data + to, match->replacement.data(), match->replacement.size());
      to += match->replacement.size();
      characters += match->replacement.size();
      at += match->name.size();
    } else {
      copy(at, 1);
      ++characters;
      ++at;
    }
  }
  return to;
}

}  // namespace

void DecodeEntities(ConversionState& state) {
  OutputText& output = state.OutputLines;
  // Every line up to OutLine is looked at, so one past 2000 fails the pass.
  output.Open(state.OutLine);
  GrowingBytes& bytes = output.Bytes();
  std::vector<std::size_t>& starts = output.Starts();
  if (bytes.View().find('&') == std::string_view::npos) return;
  const std::size_t last = starts.size() - 1;
  std::size_t to = 0;
  for (std::size_t line = 0; line <= last; ++line) {
    const std::size_t from = starts[line];
    const std::size_t end = line == last ? bytes.Size() : starts[line + 1] - 2;
    starts[line] = to;
    to = DecodeLine(bytes, from, end, to);
    if (line < last) {
      bytes.Data()[to++] = '\r';
      bytes.Data()[to++] = '\n';
    }
  }
  bytes.Truncate(to);
}

void WrapLines(ConversionState& state) {
  OutputText& output = state.OutputLines;
  OutputText& wrapped = state.WorkLines;
  wrapped.Clear();
  output.Open(state.OutLine);
  const std::size_t size = output.Bytes().Size();
  wrapped.Reserve(size + size / kWrapWidth * 2 + 2);
  EngineInt count = 0;
  for (int i = 0; i <= state.OutLine; ++i) {
    const std::string_view line = output.Line(i);
    std::size_t from = 0;
    // A piece of no more bytes than the width has no more characters.
    while (line.size() - from > kWrapWidth) {
      const std::string_view rest = line.substr(from);
      const std::size_t cut = SkipCharacters(rest, kWrapWidth);
      if (cut == rest.size()) break;  // 45 characters or fewer are left
      wrapped.Append(count, rest.substr(0, cut));
      from += cut;
      CheckedIncrement(count);
    }
    wrapped.Append(count, line.substr(from));
    CheckedIncrement(count);
  }
  state.OutLine = CheckedInt(count - 1LL);
  std::swap(output, wrapped);
  wrapped.Clear();
}

}  // namespace sorvelin
