// The reference side of the tree's comparison: a page read by gumbo, an
// HTML5 parser, and its text nodes listed the way ListBlockRuns lists the
// tree's runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvelin::modern::test {

// Why gumbo put a run where it is, where HTML5's tree building moves text in
// ways the tree need not follow; a run may have several.
enum Cause : unsigned {
  kFosterParented = 1u << 0,  // text or an element found inside a table outside its cells, moved before the table
  kAdoptionAgency = 1u << 1,  // a block re-parented or cloned by the mending of misnested formatting tags
  kImpliedBlock = 1u << 2,    // inside a block that gumbo made up with no tag of the page (html, body aside)
  kInSelect = 1u << 3,        // inside a SELECT or its options
  kNestedHeading = 1u << 4,   // inside a heading that holds another (gumbo nests one when an inline tag is open)
  kUnknownToGumbo = 1u << 6,  // inside a modelled element newer than this gumbo (DIALOG), which it parses as any unknown one
  kLeftBehindByForm = 1u << 5,  // a form's last text, which this gumbo puts after the form
};

struct ReferenceRun {
  std::string block;     // a name from kBlockElements, "body" for the document
  int block_number = 0;  // pre-order among the modelled blocks, the document 0
  std::string text;      // white space collapsed to single spaces, the ends trimmed
  unsigned causes = 0;
};

// The text nodes of a UTF-8 page in document order, with the nearest
// ancestor that the tree models as a block. Text of head, script, style and
// template elements is left out, as are runs left empty and the options of
// a list box other than the one it shows (the selected one, else the first).
std::vector<ReferenceRun> GumboBlockRuns(std::string_view utf8_page);

}  // namespace sorvelin::modern::test
