// The rows of the layout's page tables: a page, the width it is laid out at
// and the lines it gives, through the engine's modern form (the tree builder
// and the layout stage).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "convert.h"

#include "modern/layout.h"
#include "modern/tree.h"

namespace sorvelin::modern::test {

struct LayoutCase {
  const char* name;
  std::string page;
  int width;
  std::vector<std::string> lines;
};

inline void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

inline std::string LaidOut(const std::string& page, int width) {
  Settings settings;
  settings.modern = true;
  settings.width = width;
  const std::atomic<bool> never{false};
  CancelFlagProgress progress(never);
  const EngineResult result = ConvertModernBytes(page, settings, progress);
  EXPECT_EQ(result.outcome, RunOutcome::Completed);
  return result.text;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the last line has no line end";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline void ExpectLayout(const LayoutCase& c) {
  EXPECT_EQ(LinesOf(LaidOut(c.page, c.width)), c.lines) << c.page;
}

inline std::string Repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

}  // namespace sorvelin::modern::test
