// The finishing passes over the complete output: seven character entities
// become plain characters, and lines longer than the wrap width are cut.
#include <algorithm>
#include <string_view>
#include <utility>

#include "stages.h"

namespace sorvelin {
namespace {

struct Entity {
  std::u16string_view name;  // lower case, "&" and ";" included
  std::u16string_view replacement;
};

// Tried in this order; none is the beginning of another.
constexpr Entity kEntities[] = {
    {u"&nbsp;", u" "},  {u"&lt;", u"<"},     {u"&gt;", u">"},    {u"&amp;", u"&"},
    {u"&quot;", u"\""}, {u"&copy;", u"(C)"}, {u"&reg;", u"(R)"},
};

constexpr std::size_t kWrapWidth = kLineWidth;

char16_t LowerAscii(char16_t code) {
  return (code >= u'A' && code <= u'Z') ? static_cast<char16_t>(code + (u'a' - u'A')) : code;
}

bool BeginsWith(const CodeText& line, std::size_t at, std::u16string_view name) {
  if (line.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerAscii(line[at + i]) != name[i]) return false;
  }
  return true;
}

// One scan from left to right: a replacement is never looked at again, so
// "&amp;lt;" shows as "&lt;", and an "&" that begins no entity does not stop
// the entities after it.
CodeText DecodeLine(const CodeText& line) {
  CodeText decoded;
  decoded.reserve(line.size());
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t amp = std::min(line.find(u'&', at), line.size());
    decoded.append(line, at, amp - at);
    at = amp;
    if (at == line.size()) break;
    // The position of an "&" in the line as rewritten so far is an engine
    // integer; only its range check matters here.
    CheckedInt(static_cast<long long>(decoded.size()) + 1);
    const Entity* match = nullptr;
    for (const Entity& entity : kEntities) {
      if (BeginsWith(line, at, entity.name)) {
        match = &entity;
        break;
      }
    }
    if (match != nullptr) {
      decoded += match->replacement;
      at += match->name.size();
    } else {
      decoded.push_back(u'&');
      ++at;
    }
  }
  return decoded;
}

}  // namespace

void DecodeEntities(ConversionState& state) {
  for (int i = 0; i <= state.OutLine; ++i) {
    CodeText& line = state.OutputLines[i];
    if (line.find(u'&') == CodeText::npos) continue;
    line = DecodeLine(line);
  }
}

void WrapLines(ConversionState& state) {
  state.WorkLines.Clear();
  EngineInt count = 0;
  for (int i = 0; i <= state.OutLine; ++i) {
    const CodeText& line = state.OutputLines[i];
    std::size_t from = 0;
    while (line.size() - from > kWrapWidth) {
      state.WorkLines[count] = line.substr(from, kWrapWidth);
      from += kWrapWidth;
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
