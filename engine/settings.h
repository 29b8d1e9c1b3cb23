// The settings of one conversion: the window's five boxes first, with the
// values they have when the window opens, then the bounds of a run, then the
// archive settings. Each stage reads only the fields that concern it.
#pragma once

#include <cstddef>

namespace sorvelin {

// The output lines of a run together may hold at most this many characters
// unless the caller moves the bound; a real page of a few MB builds a few MB.
constexpr std::size_t kDefaultMaxOutputCharacters = std::size_t{64} << 20;

// The characters of a page that code page 932 lacks. The engine knows no
// other encoding; the caller that decoded the page carries such characters
// under double-byte codes that the page does not use, and answers for them.
class CharacterCarrier {
 public:
  virtual ~CharacterCarrier() = default;
  // The code (a single byte's value, or lead * 256 + trail) that stands for
  // a Unicode character outside ASCII: its own code, or a code that carries
  // it from now on; 0 when nothing can stand for it.
  virtual unsigned CodeOf(char32_t character) = 0;
  // The display columns of a carried character by what it stands for: 2 for
  // an East Asian wide or fullwidth one, 1 for any other; 0 when the code
  // carries nothing.
  virtual int CarriedWidth(unsigned code) const = 0;
};

// The archive settings: each keeps more of a real page or lays it out for a
// fixed-width terminal. None of them is on by default, which is the classic
// conversion.
struct ArchiveSettings {
  // White space between characters is kept as one space (none between two
  // double-byte characters, none at a line's ends); <PRE> keeps every space
  // and line end; attributes are read with their spaces.
  bool keep_spaces = false;
  // The contents of <SCRIPT> and <STYLE> are dropped.
  bool skip_scripts = false;
  // Every named entity of HTML 4 and every numeric reference is decoded.
  bool all_entities = false;
  // The end tags HTML lets a page leave out are implied, tables and lists
  // left open are closed at the end of the page, and no text of a table is
  // lost.
  bool implied_ends = false;
  // None of the fixed limits of slots, lines, positions and table cells;
  // only the bound on the output's characters stays.
  bool no_limits = false;
  // Cells are padded, and lines wrapped at 90 columns, by display columns,
  // with the Japanese line-breaking rules.
  bool display_width = false;

  // All of them, as --archive asks.
  static constexpr ArchiveSettings All() { return {true, true, true, true, true, true}; }
  bool Any() const {
    return keep_spaces || skip_scripts || all_entities || implied_ends || no_limits || display_width;
  }
};

struct Settings {
  bool breaks = true;           // <BR> and <P> start new lines
  bool rules = true;            // <HR> becomes a rule of full-width dashes
  bool delete_comments = true;  // comments are dropped, not written out
  bool entities = true;         // the seven character entities are decoded
  bool wrap = true;             // lines longer than 45 characters are wrapped
  std::size_t max_output_characters = kDefaultMaxOutputCharacters;
  ArchiveSettings archive{};

  // The characters beyond code page 932 that the caller carries, owned by the
  // caller for the whole conversion; none for a page read as code page 932
  // by itself.
  CharacterCarrier* carrier = nullptr;
};

}  // namespace sorvelin
