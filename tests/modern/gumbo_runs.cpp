#include "gumbo_runs.h"

#include <gumbo.h>

#include <cstring>
#include <memory>
#include <utility>

#include "modern/tree.h"

namespace sorvelin::modern::test {

namespace {

std::string CollapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    // HTML's white space, which is only ASCII's (a no-break space stays).
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string_view TagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // An element gumbo does not know keeps the name the page gave it, which
  // the tree does not model either; none of kBlockElements is unknown to it.
  return {};
}

int ModelledIndex(std::string_view name) {
  for (std::size_t i = 1; i < kBlockElements.size(); ++i)
    if (kBlockElements[i].name == name) return static_cast<int>(i);
  return 0;
}

bool Hidden(GumboTag tag) {
  return tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE;
}

bool FormControl(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT: return true;
    default: return false;
  }
}

// This gumbo flags foster-parented elements but not text, which it moves
// before the table too: such text was written after the table's start.
bool Fostered(const GumboVector& siblings, unsigned i) {
  const GumboNode& node = *static_cast<const GumboNode*>(siblings.data[i]);
  if (node.type != GUMBO_NODE_TEXT && node.type != GUMBO_NODE_WHITESPACE) return false;
  for (unsigned k = i + 1; k < siblings.length; ++k) {
    const GumboNode& next = *static_cast<const GumboNode*>(siblings.data[k]);
    if (next.type != GUMBO_NODE_ELEMENT) continue;
    return next.v.element.tag == GUMBO_TAG_TABLE && next.v.element.start_pos.offset < node.v.text.start_pos.offset;
  }
  return false;
}

struct Frame {
  const GumboNode* node;
  std::string_view block;
  int block_number;
  unsigned causes;
};

}  // namespace

std::vector<ReferenceRun> GumboBlockRuns(std::string_view utf8_page) {
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, utf8_page.data(), utf8_page.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  std::vector<ReferenceRun> runs;
  int blocks = 0;
  // An explicit stack: deep pages must not exhaust the call stack.
  std::vector<Frame> stack{{output->document, "body", 0, 0}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    const GumboNode& node = *frame.node;
    unsigned causes = frame.causes;
    if (node.parse_flags & GUMBO_INSERTION_FOSTER_PARENTED) causes |= kFosterParented;
    if (node.parse_flags & (GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED))
      causes |= kAdoptionAgency;
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_CDATA) {
      std::string text = CollapseSpaces(std::string_view(node.v.text.text));
      if (!text.empty())
        runs.push_back({std::string(frame.block), frame.block_number, std::move(text), causes});
      continue;
    }
    if (node.type != GUMBO_NODE_ELEMENT && node.type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector* children = nullptr;
    std::string_view block = frame.block;
    int block_number = frame.block_number;
    if (node.type == GUMBO_NODE_DOCUMENT) {
      children = &node.v.document.children;
    } else {
      const GumboElement& element = node.v.element;
      if (Hidden(element.tag)) continue;
      if (FormControl(element.tag)) causes |= kInForm;
      const int index = ModelledIndex(TagName(element));
      if (index > 0) {
        block = kBlockElements[index].name;
        block_number = ++blocks;
        if ((node.parse_flags & GUMBO_INSERTION_BY_PARSER) && element.original_tag.length == 0)
          causes |= kImpliedBlock;
      }
      children = &element.children;
    }
    for (unsigned i = children->length; i-- > 0;) {
      const GumboNode* child = static_cast<const GumboNode*>(children->data[i]);
      stack.push_back({child, block, block_number, causes | (Fostered(*children, i) ? kFosterParented : 0u)});
    }
  }
  return runs;
}

}  // namespace sorvelin::modern::test
