// Line breaking by code point, with the classic form's kinsoku classes.
#include "breaking.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "measure.h"

namespace sorvelin::modern {
namespace {

struct Glyph {
  std::uint32_t offset;  // of its first byte in the text
  char32_t character;
  int columns;
  LineBreakClass line_break_class;
};

bool IsHalfWidthKatakana(char32_t c) { return c >= U'\uFF61' && c <= U'\uFF9F'; }

// A narrow letter, digit or sign other than the space: the characters a
// Latin (or Greek, Cyrillic) word, a number or an address is made of.
bool IsWordCharacter(char32_t c, int columns) { return columns == 1 && c != U' ' && !IsHalfWidthKatakana(c); }

bool MayBreakBefore(const std::vector<Glyph>& glyphs, std::size_t at) {
  const Glyph& before = glyphs[at - 1];
  const Glyph& after = glyphs[at];
  if (before.character == U' ' || after.character == U' ') return true;
  // A combining mark belongs to the character before it.
  if (after.columns == 0) return false;
  if (IsWordCharacter(before.character, before.columns) && IsWordCharacter(after.character, after.columns)) {
    return false;
  }
  return !MayNotBeginLine(after.line_break_class) && !MayNotEndLine(before.line_break_class);
}

Glyph GlyphOf(const CharacterTable& table, char32_t c, std::uint32_t offset) {
  return {offset, c, table.Columns(c), table.Class(c)};
}

std::vector<Glyph> GlyphsOf(std::string_view utf8) {
  const CharacterTable& table = CharacterTable::Get();
  std::vector<Glyph> glyphs;
  glyphs.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto offset = static_cast<std::uint32_t>(at);
    glyphs.push_back(GlyphOf(table, NextCodePoint(utf8, at), offset));
  }
  return glyphs;
}

}  // namespace

bool MayBreakBetween(char32_t before, char32_t after) {
  const CharacterTable& table = CharacterTable::Get();
  const std::vector<Glyph> pair = {GlyphOf(table, before, 0), GlyphOf(table, after, 0)};
  return MayBreakBefore(pair, 1);
}

TextWidths MeasureText(std::string_view utf8) {
  const std::vector<Glyph> glyphs = GlyphsOf(utf8);
  TextWidths widths;
  int run = 0;
  int line = 0;
  int spaces = 0;  // held until a character follows them
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    if (g.character == U' ') {
      if (line > 0) ++spaces;
      run = 0;
      continue;
    }
    if (i > 0 && MayBreakBefore(glyphs, i)) run = 0;
    run += g.columns;
    line += spaces + g.columns;
    spaces = 0;
    widths.minimum = std::max(widths.minimum, run);
  }
  widths.preferred = line;
  return widths;
}

std::vector<std::string_view> BreakText(std::string_view utf8, int width) {
  const std::vector<Glyph> glyphs = GlyphsOf(utf8);
  const std::size_t count = glyphs.size();
  auto offset = [&](std::size_t i) { return i < count ? glyphs[i].offset : utf8.size(); };
  auto piece = [&](std::size_t begin, std::size_t end) {
    while (end > begin && glyphs[end - 1].character == U' ') --end;
    return utf8.substr(offset(begin), offset(end) - offset(begin));
  };
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    while (start < count && glyphs[start].character == U' ') ++start;
    if (start == count) break;
    if (width <= 0) {
      lines.push_back(piece(start, count));
      break;
    }
    std::size_t at = start;
    std::size_t last_break = 0;  // none yet: a break is never before `start`
    int columns = 0;
    for (; at < count; ++at) {
      if (at > start && MayBreakBefore(glyphs, at)) last_break = at;
      if (at > start && columns + glyphs[at].columns > width) break;
      columns += glyphs[at].columns;
    }
    std::size_t end = at;
    if (at < count) {
      if (last_break > start) {
        end = last_break;
      } else {
        while (end < count && !MayBreakBefore(glyphs, end)) ++end;
      }
    }
    lines.push_back(piece(start, end));
    start = end;
  }
  return lines;
}

}  // namespace sorvelin::modern
