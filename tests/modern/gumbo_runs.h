// The reference side of the tree's comparison: a page read by gumbo, an
// HTML5 parser, and its text nodes listed the way ListBlockRuns lists the
// tree's runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::modern::test {

// Why gumbo put a run where the tree may not: HTML's rules the tree reads
// otherwise, and this gumbo's own age and faults; a run may have several.
enum Cause : unsigned {
  kNestedHeading = 1u << 0,     // inside a heading that holds another (gumbo nests one under an open inline tag)
  kLeftBehindByForm = 1u << 1,  // a form's last text, which this gumbo puts after the form
  kUnknownToGumbo = 1u << 2,    // inside a modelled element newer than this gumbo (DIALOG), read as any unknown one
};

struct ReferenceRun {
  std::string block;     // a name from kBlockElements, "body" for the document
  int block_number = 0;  // pre-order among the modelled blocks, the document 0
  std::string text;      // white space collapsed to single spaces, the ends trimmed
  unsigned causes = 0;
};

// The text nodes of a UTF-8 page in document order, with the nearest
// ancestor that the tree models as a block. Text of head, script, style,
// template, iframe, noembed and noframes elements is left out, as are runs
// left empty and the options of a list box other than the one it shows (the
// selected one, else the first).
std::vector<ReferenceRun> GumboBlockRuns(std::string_view utf8_page);

}  // namespace sorvelin::modern::test
