// The settings of one conversion: the window's five boxes first, with the
// values they have when the window opens, then the bounds of a run. Each
// stage reads only the fields that concern it.
#pragma once

#include <cstddef>

namespace sorvelin {

// The output lines of a run together may hold at most this many characters
// unless the caller moves the bound; a real page of a few MB builds a few MB.
constexpr std::size_t kDefaultMaxOutputCharacters = std::size_t{64} << 20;

struct Settings {
  bool breaks = true;           // <BR> and <P> start new lines
  bool rules = true;            // <HR> becomes a rule of full-width dashes
  bool delete_comments = true;  // comments are dropped, not written out
  bool entities = true;         // the seven character entities are decoded
  bool wrap = true;             // lines longer than 45 characters are wrapped
  std::size_t max_output_characters = kDefaultMaxOutputCharacters;
};

}  // namespace sorvelin
