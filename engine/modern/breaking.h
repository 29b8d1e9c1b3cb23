// Where a line of Unicode text may break, and a text broken into lines of a
// width: the Japanese line-breaking rules, and words of narrow letters (Latin,
// Greek, Cyrillic, digits, addresses) kept whole.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace sorvelin::modern {

// What a text needs across: `minimum` is its widest run that no line may
// break inside, `preferred` the whole text on one line.
struct TextWidths {
  int minimum = 0;
  int preferred = 0;
};

// A byte range of a text that no line divides, as one word: a ruby with its
// reading, a link's mark with the character before it. Ranges are in order
// and do not overlap.
struct HeldRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The widths of one line of text (no line ends inside), spaces at either end
// not counted.
TextWidths MeasureText(std::string_view utf8, std::span<const HeldRange> held = {});

// Whether a line may break between the two characters.
bool MayBreakBetween(char32_t before, char32_t after);

// One line of text broken into lines of at most `width` display columns, each
// as long as the rules allow; a run no break may divide takes a line of its
// own even where it is wider, as a browser lets it overflow rather than cut a
// word. The spaces at a break are dropped, as are those at the text's ends.
// A width of 0 or less leaves the text one line; a text of spaces only, or
// empty, gives no line.
std::vector<std::string_view> BreakText(std::string_view utf8, int width, std::span<const HeldRange> held = {});

}  // namespace sorvelin::modern
