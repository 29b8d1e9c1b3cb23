// Debian's Japanese documentation, converted at test time in the modern
// form: every page completes and every run of Japanese text that a browser
// shows is in the text, character for character. The classic form is
// measured beside it. The pages are not kept in the repository; without the
// packages the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "carrying.h"
#include "debian_pages.h"
#include "page.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = c << 6 | (text[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

bool IsJapanese(char32_t c) {
  return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9F);
}

bool IsWhiteSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Erases every element `open` ... `close` (case-insensitive), both included.
std::string WithoutElements(std::string page, const std::string& open, const std::string& close) {
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string out;
  std::size_t at = 0;
  for (std::size_t start; (start = lower.find(open, at)) != std::string::npos;) {
    out.append(page, at, start - at);
    const std::size_t end = lower.find(close, start + open.size());
    if (end == std::string::npos) return out;
    at = end + close.size();
    out.push_back('\x01');  // a boundary of runs, unlike white space
  }
  out.append(page, at);
  return out;
}

// The runs of Japanese text a browser shows: outside tags, comments,
// scripts and styles, white space between two Japanese characters joined
// (but not in <PRE>), everything else a boundary; runs of two characters or
// more.
std::vector<std::u32string> JapaneseRuns(const std::string& html) {
  std::string text = WithoutElements(html, "<!--", "-->");
  // A browser shows the white space of <PRE>, so there it is a boundary.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::size_t pre = lower.find("<pre"); pre != std::string::npos; pre = lower.find("<pre", pre + 4)) {
    const std::size_t end = std::min(lower.find("</pre>", pre), lower.size());
    for (std::size_t i = pre; i < end; ++i) {
      if (IsWhiteSpace(static_cast<unsigned char>(text[i]))) text[i] = '\x01';
    }
  }
  text = WithoutElements(text, "<script", "</script>");
  text = WithoutElements(text, "<style", "</style>");
  text = WithoutElements(text, "<", ">");
  const std::u32string characters = FromUtf8(text);
  std::vector<std::u32string> runs;
  std::u32string run;
  auto close = [&] {
    if (run.size() >= 2) runs.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    if (IsJapanese(c)) {
      run.push_back(c);
      continue;
    }
    if (IsWhiteSpace(c) && !run.empty()) {
      std::size_t next = i;
      while (next < characters.size() && IsWhiteSpace(characters[next])) ++next;
      // Half-width katakana are single bytes, between which a space stays.
      const bool wide_before = run.back() < 0xFF61;
      if (wide_before && next < characters.size() && IsJapanese(characters[next]) &&
          characters[next] < 0xFF61) {
        i = next - 1;
        continue;
      }
    }
    close();
  }
  close();
  return runs;
}

PageSettings Utf8(bool modern) {
  PageSettings settings;
  settings.engine.modern = modern;
  settings.input_encoding = InputEncoding::Utf8;
  settings.output_encoding = OutputEncoding::Utf8;
  settings.newline = Newline::Lf;
  return settings;
}

struct Measure {
  int pages = 0;
  int failed = 0;        // did not complete
  int losing = 0;        // completed but lost a run of Japanese text
  std::size_t runs = 0;  // runs looked for, over the pages that completed
  std::size_t lost = 0;
  std::size_t wide_lines = 0;  // lines over 80 columns
  std::string first_loss;
};

void Look(const std::string& html, const PageResult& result, Measure& measure) {
  ++measure.pages;
  if (result.outcome != RunOutcome::Completed) {
    ++measure.failed;
    return;
  }
  std::u32string text = FromUtf8(result.text);
  std::u32string joined;
  for (const char32_t c : text) {
    if (c != '\n') joined.push_back(c);
  }
  std::size_t lost = 0;
  for (const std::u32string& run : JapaneseRuns(html)) {
    ++measure.runs;
    if (joined.find(run) != std::u32string::npos) continue;
    ++lost;
    if (lost == 1) {
      measure.first_loss.clear();
      for (const char32_t c : run) {
        if (c < 0x800) continue;
        measure.first_loss += static_cast<char>(0xE0 | c >> 12);
        measure.first_loss += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        measure.first_loss += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  measure.lost += lost;
  if (lost > 0) ++measure.losing;
  std::size_t columns = 0;
  for (const char32_t c : text) {
    if (c == '\n') {
      if (columns > 80) ++measure.wide_lines;
      columns = 0;
    } else {
      columns += static_cast<std::size_t>(codec::EastAsianWidth(c));
    }
  }
}

void Print(const char* form, const Measure& m) {
  std::cout << "[ pages    ] " << form << ": " << m.pages << " pages, " << m.failed << " failed, " << m.losing
            << " completed losing Japanese text (" << m.lost << " of " << m.runs << " runs), " << m.wide_lines
            << " lines over 80 columns\n";
}

TEST(RealPages, AreCompleteInTheModernForm) {
  const std::vector<fs::path> pages = InstalledPages();
  if (pages.empty())
    GTEST_SKIP()
        << "no Japanese documentation installed (debian-faq-ja, maint-guide-ja, debian-reference-ja)";
  Measure classic;
  Measure modern;
  for (const fs::path& path : pages) {
    SCOPED_TRACE(path.string());
    const std::string html = ReadFile(path);
    Look(html, ConvertPage(html, Utf8(false)), classic);
    const int losing = modern.losing;
    Look(html, ConvertPage(html, Utf8(true)), modern);
    EXPECT_EQ(modern.losing, losing) << "lost, for one: " << modern.first_loss;
  }
  Print("classic", classic);
  Print("modern", modern);
  EXPECT_EQ(modern.failed, 0);
  EXPECT_EQ(modern.lost, 0u);
}

}  // namespace
}  // namespace sorvelin
