// The modern form's tree building: tokens to blocks and inline runs.
#include "tree.h"

namespace sorvelin::modern {

bool BuildTree(std::string_view utf8_page, const TreeSettings& settings, Document& tree) {
  tree.nodes.assign(1, Node{});
  tree.text.clear();
  if (utf8_page.size() > settings.max_text_bytes) return false;
  tree.text.assign(utf8_page);
  Node run;
  run.kind = NodeKind::Text;
  run.text_size = static_cast<std::uint32_t>(tree.text.size());
  run.end = 2;
  tree.nodes.push_back(run);
  tree.nodes[0].end = 2;
  return true;
}

bool TreeWalker::Next(Event& event, std::uint32_t& node) {
  const auto size = static_cast<std::uint32_t>(tree_.nodes.size());
  if (!open_.empty() && (next_ >= size || next_ >= tree_.nodes[open_.back()].end)) {
    event = Event::Exit;
    node = open_.back();
    open_.pop_back();
    return true;
  }
  if (next_ >= size || (open_.empty() && next_ > 0)) return false;
  event = Event::Enter;
  node = next_++;
  open_.push_back(node);
  return true;
}

std::vector<BlockRun> ListBlockRuns(std::string_view utf8_page) {
  (void)utf8_page;
  return {};
}

}  // namespace sorvelin::modern
