#include "gumbo_runs.h"

#include <gumbo.h>

#include <memory>
#include <unordered_set>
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

std::string TagName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  // A name this gumbo does not know (DIALOG is one): the page's own, in lower case.
  GumboStringPiece name = element.original_tag;
  gumbo_tag_from_original_text(&name);
  std::string lower(name.data == nullptr ? "" : std::string(name.data, name.length));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

int ModelledIndex(std::string_view name) {
  for (std::size_t i = 1; i < kBlockElements.size(); ++i)
    if (kBlockElements[i].name == name) return static_cast<int>(i);
  return 0;
}

// What a reader never sees: besides the head, scripts and styles, the
// stand-ins for frames and embedded objects, which a browser that shows the
// frames and objects does not show (gumbo keeps them as raw text).
bool Hidden(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES: return true;
    default: return false;
  }
}

// What a closed list box does not show: every option but the selected one
// (or else the first), and text outside its options.
void HideUnseenOptions(const GumboNode& select, std::unordered_set<const GumboNode*>& hidden) {
  std::vector<const GumboNode*> options;
  std::vector<const GumboNode*> pending{&select};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_TEXT && node->parent != nullptr && node->parent->type == GUMBO_NODE_ELEMENT &&
        node->parent->v.element.tag != GUMBO_TAG_OPTION)
      hidden.insert(node);
    if (node->type != GUMBO_NODE_ELEMENT) continue;
    if (node->v.element.tag == GUMBO_TAG_OPTION) {
      options.push_back(node);
      continue;  // its text is the option's
    }
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
  }
  const GumboNode* shown = options.empty() ? nullptr : options.front();
  for (const GumboNode* option : options) {
    if (gumbo_get_attribute(&option->v.element.attributes, "selected") != nullptr) {
      shown = option;
      break;
    }
  }
  for (const GumboNode* option : options)
    if (option != shown) hidden.insert(option);
}

// This gumbo holds text back until the next node and, when </form> has
// ended the form meanwhile, puts it after the form (with no end position
// kept): text that starts before the first </form> after a preceding form.
bool LeftBehindByForm(std::string_view page, const GumboVector& siblings, unsigned i) {
  const GumboNode& node = *static_cast<const GumboNode*>(siblings.data[i]);
  if (node.type != GUMBO_NODE_TEXT) return false;
  for (unsigned k = i; k-- > 0;) {
    const GumboNode& before = *static_cast<const GumboNode*>(siblings.data[k]);
    if (before.type != GUMBO_NODE_ELEMENT || before.v.element.tag != GUMBO_TAG_FORM) continue;
    for (std::size_t at = before.v.element.start_pos.offset; (at = page.find("</", at)) != std::string_view::npos; ++at) {
      std::string name(page.substr(at + 2, 4));
      for (char& c : name) c = static_cast<char>(c | 0x20);
      if (name == "form") return node.v.text.start_pos.offset < at;
    }
    return false;
  }
  return false;
}

struct Frame {
  const GumboNode* node;
  const GumboNode* heading;  // the outermost heading holding the node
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
  std::vector<Frame> stack{{output->document, nullptr, "body", 0, 0}};
  std::vector<const GumboNode*> run_headings;
  std::unordered_set<const GumboNode*> nesting;  // headings that hold another
  std::unordered_set<const GumboNode*> unseen_options;
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    const GumboNode& node = *frame.node;
    unsigned causes = frame.causes;
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_CDATA) {
      if (unseen_options.count(&node)) continue;
      std::string text = CollapseSpaces(std::string_view(node.v.text.text));
      if (!text.empty()) {
        runs.push_back({std::string(frame.block), frame.block_number, std::move(text), causes});
        run_headings.push_back(frame.heading);
      }
      continue;
    }
    if (node.type != GUMBO_NODE_ELEMENT && node.type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector* children = nullptr;
    std::string_view block = frame.block;
    const GumboNode* heading = frame.heading;
    int block_number = frame.block_number;
    if (node.type == GUMBO_NODE_DOCUMENT) {
      children = &node.v.document.children;
    } else {
      const GumboElement& element = node.v.element;
      if (Hidden(element.tag) || unseen_options.count(&node)) continue;
      if (element.tag == GUMBO_TAG_SELECT) HideUnseenOptions(node, unseen_options);
      const int index = ModelledIndex(TagName(element));
      if (index > 0 && kBlockElements[index].kind == NodeKind::Heading) {
        if (heading != nullptr) nesting.insert(heading);
        else heading = &node;
      }
      if (index > 0 && element.tag == GUMBO_TAG_UNKNOWN) causes |= kUnknownToGumbo;
      if (index > 0) {
        block = kBlockElements[index].name;
        block_number = ++blocks;
      }
      children = &element.children;
    }
    for (unsigned i = children->length; i-- > 0;) {
      const GumboNode* child = static_cast<const GumboNode*>(children->data[i]);
      const unsigned left_behind = LeftBehindByForm(utf8_page, *children, i) ? kLeftBehindByForm : 0u;
      stack.push_back({child, heading, block, block_number, causes | left_behind});
    }
  }
  // Everything in a heading that holds another, the first heading's text
  // after the second's end too.
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (run_headings[i] != nullptr && nesting.count(run_headings[i])) runs[i].causes |= kNestedHeading;
  return runs;
}

}  // namespace sorvelin::modern::test
