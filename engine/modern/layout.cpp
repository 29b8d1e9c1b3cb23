// The modern form's layout stage. For now every block is one line of its
// runs, unwrapped.
#include "layout.h"

namespace sorvelin::modern {

std::string LayOut(const Document& tree, const LayoutSettings& settings) {
  std::string out;
  std::string line;
  auto end_line = [&] {
    if (!line.empty()) out += line + '\n';
    line.clear();
  };
  TreeWalker walker(tree);
  Event event;
  std::uint32_t index = 0;
  while (walker.Next(event, index)) {
    const Node& node = tree.nodes[index];
    if (IsBlock(node.kind)) {
      end_line();
    } else if (event == Event::Enter) {
      if (node.kind == NodeKind::Break) {
        out += line + '\n';
        line.clear();
      } else {
        line += tree.TextOf(node);
      }
    }
    if (out.size() > settings.max_output_bytes) break;
  }
  end_line();
  return out;
}

}  // namespace sorvelin::modern
