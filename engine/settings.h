// The settings of one conversion: the window's five boxes first, with the
// values they have when the window opens, then the bounds of a run, then the
// modern form's. Each stage reads only the fields that concern it.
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

// The modern form's width when none is given: the terminals' columns.
constexpr int kDefaultWidth = 80;

struct Settings {
  bool breaks = true;           // <BR> and <P> start new lines
  bool rules = true;            // <HR> becomes a rule of full-width dashes
  bool delete_comments = true;  // comments are dropped, not written out
  bool entities = true;         // the seven character entities are decoded
  bool wrap = true;             // lines longer than 45 characters are wrapped
  std::size_t max_output_characters = kDefaultMaxOutputCharacters;
  // The modern form: the page read as a browser showed it, a tree of blocks
  // laid out at `width` display columns (0: no wrapping), in place of the
  // classic conversion. The five boxes keep only the meaning they have
  // there: comments kept, BR and P lines, HR rules, references decoded.
  bool modern = false;
  int width = kDefaultWidth;

  // The characters beyond code page 932 that the caller carries, owned by the
  // caller for the whole conversion; none for a page read as code page 932
  // by itself.
  CharacterCarrier* carrier = nullptr;
};

}  // namespace sorvelin
