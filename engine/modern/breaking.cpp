// Line breaking by code point, with the classic form's kinsoku classes. The
// text is walked as it stands, never copied into characters: a paragraph may
// be most of a page.
#include "breaking.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "measure.h"

namespace sorvelin::modern {
namespace {

struct Glyph {
  char32_t character = 0;
  int columns = 0;
  LineBreakClass line_break_class = LineBreakClass::None;
};

Glyph NextGlyph(const CharacterTable& table, std::string_view utf8, std::size_t& at) {
  const char32_t c = NextCodePoint(utf8, at);
  return {c, table.Columns(c), table.Class(c)};
}

bool IsHalfWidthKatakana(char32_t c) { return c >= U'\uFF61' && c <= U'\uFF9F'; }

// A narrow letter, digit or sign other than the space: the characters a
// Latin (or Greek, Cyrillic) word, a number or an address is made of.
bool IsWordCharacter(const Glyph& g) {
  return g.columns == 1 && g.character != U' ' && !IsHalfWidthKatakana(g.character);
}

bool MayBreakBetween(const Glyph& before, const Glyph& after) {
  if (before.character == U' ' || after.character == U' ') return true;
  // A combining mark belongs to the character before it.
  if (after.columns == 0) return false;
  if (IsWordCharacter(before) && IsWordCharacter(after)) return false;
  return !MayNotBeginLine(after.line_break_class) && !MayNotEndLine(before.line_break_class);
}

// Whether byte `at` falls strictly inside one of the held ranges, where no
// break may be.
bool Inside(std::span<const HeldRange> held, std::size_t at) {
  if (held.empty()) return false;
  const auto after = std::upper_bound(held.begin(), held.end(), at,
                                      [](std::size_t position, const HeldRange& r) { return position <= r.begin; });
  return after != held.begin() && at < std::prev(after)->end;
}

}  // namespace

bool MayBreakBetween(char32_t before, char32_t after) {
  const CharacterTable& table = CharacterTable::Get();
  return MayBreakBetween(Glyph{before, table.Columns(before), table.Class(before)},
                         Glyph{after, table.Columns(after), table.Class(after)});
}

TextWidths MeasureText(std::string_view utf8, std::span<const HeldRange> held) {
  const CharacterTable& table = CharacterTable::Get();
  TextWidths widths;
  int run = 0;
  int line = 0;
  int spaces = 0;  // held until a character follows them
  Glyph before;
  bool first = true;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t here = at;
    const Glyph g = NextGlyph(table, utf8, at);
    const bool inside = Inside(held, here);
    const bool breaks = !first && !inside && MayBreakBetween(before, g);
    before = g;
    first = false;
    if (g.character == U' ' && !inside) {
      if (line > 0) ++spaces;
      run = 0;
      continue;
    }
    if (breaks) run = 0;
    run += g.columns;
    line += spaces + g.columns;
    spaces = 0;
    widths.minimum = std::max(widths.minimum, run);
  }
  widths.preferred = line;
  return widths;
}

std::vector<std::string_view> BreakText(std::string_view utf8, int width, std::span<const HeldRange> held) {
  const CharacterTable& table = CharacterTable::Get();
  const std::size_t size = utf8.size();
  std::vector<std::string_view> lines;
  auto piece = [&](std::size_t begin, std::size_t end) {
    while (end > begin && utf8[end - 1] == ' ') --end;
    lines.push_back(utf8.substr(begin, end - begin));
  };
  std::size_t start = 0;
  while (true) {
    while (start < size && utf8[start] == ' ') ++start;
    if (start == size) break;
    if (width <= 0) {
      piece(start, size);
      break;
    }
    // The longest line from `start` that fits, ending where a break may be.
    std::size_t at = start;
    std::size_t last_break = start;  // none yet: a line never breaks before its first character
    std::size_t end = size;
    int columns = 0;
    Glyph before;
    while (at < size) {
      const std::size_t here = at;
      const Glyph g = NextGlyph(table, utf8, at);
      if (here > start && !Inside(held, here) && MayBreakBetween(before, g)) last_break = here;
      if (here > start && columns + g.columns > width) {
        if (last_break > start) {
          end = last_break;
        } else {
          // No break within the width: the run overflows up to its first break.
          end = size;
          Glyph previous = g;
          for (std::size_t next = at; next < size;) {
            const std::size_t position = next;
            const Glyph h = NextGlyph(table, utf8, next);
            if (!Inside(held, position) && MayBreakBetween(previous, h)) {
              end = position;
              break;
            }
            previous = h;
          }
        }
        break;
      }
      columns += g.columns;
      before = g;
    }
    piece(start, end);
    start = end;
  }
  return lines;
}

}  // namespace sorvelin::modern
