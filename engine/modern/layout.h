// The modern form's layout stage: a tree of blocks and inline runs to lines
// at a width, as a browser drew the page, by walking the tree's events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tree.h"

namespace sorvelin::modern {

struct LayoutSettings {
  // The text's width in display columns (East Asian wide characters count
  // two); 0 for no wrapping at all.
  int width = 80;
  // The layout may stop once its text passes this many bytes; the caller
  // fails the run on a text that long, so nothing past the bound matters.
  std::size_t max_output_bytes = SIZE_MAX;
};

// The text of the tree as UTF-8 lines, each ended by LF.
std::string LayOut(const Document& tree, const LayoutSettings& settings);

}  // namespace sorvelin::modern
