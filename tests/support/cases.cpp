/*
 * Builds repeated text for expected lines and runs a table row through ConvertPage, comparing what
 * comes back.
 */
#include "cases.h"

#include "page_run.h"

namespace sorvelin::test {

std::string Repeat(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

std::string Spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

const std::string& Rule() {
  static const std::string rule = Repeat("－", 45);
  return rule;
}

void ExpectPageLines(const PageCase& c) {
  const PageRun run = ConvertPage(c.page, c.settings);
  // A wrong outcome ends the check here, before the lines are compared.
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  EXPECT_EQ(run.lines, c.lines);
}

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

}  // namespace sorvelin::test
