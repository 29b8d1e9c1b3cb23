// Whole conversions of generated pages in memory-backed temporary files:
// the cost per input byte must stay flat as the page grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine.h"

namespace {

using namespace sorvelin;

// Plays the window for a run without one: every box counts as checked except wrapping, which
// follows `wrap`. Directory and output have to be set before the run reads them.
class QuietInputs : public RunInputs {
 public:
  std::string directory;
  std::string output;
  bool wrap = false;
  std::string SelectedFileName() const override { return "bench.htm"; }
  std::string FileListDirectory() const override { return directory; }
  std::string OutputName() const override { return output; }
  bool IsChecked(CheckBox box) const override { return box != WrappingBox || wrap; }
};

// Never asks to cancel, so a run can't be cut short through this sink. The text is passed to
// DoNotOptimize so that building it stays part of the measured cost.
class QuietProgress : public ProgressSink {
 public:
  void ShowProgress() override {}
  void ReportProgress(const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
  bool IsCancelRequested() override { return false; }
  void HideProgress() override {}
};

// Keeps the latest message instead of showing it; Convert hands it to the benchmark as the error
// when a run does not complete.
class QuietMessages : public MessageService {
 public:
  std::string last;
  void ShowMessage(const std::string& text, const std::string&, MessageIcon) override { last = text; }
};

// Code page 932 words and inline tags, as a page of running Japanese text.
const char* const kWords[] = {"\x93\xfa\x96\x7b\x8c\xea",
                              "\x95\xcf\x8a\xb7",
                              "\x83\x65\x83\x4c\x83\x58\x83\x67",
                              "\xc3\xbd\xc4",
                              "abc",
                              "123"};
// Eight tags against six words: the pairs of word and tag repeat only after 24 steps, the least
// common multiple of 6 and 8.
const char* const kTags[] = {"<B>",     "</B>",           "<I>", "</I>", "<FONT COLOR=red>",
                             "</FONT>", "<A HREF=x.htm>", "</A>"};

// The length is tested before a word and its tag are added, so the line ends at or a little over
// 1000 bytes and never inside a character or a tag.
std::string TextLine() {
  std::string line;
  for (size_t i = 0; line.size() < 1000; ++i) line += std::string(kWords[i % 6]) + kTags[i % 8];
  return line;
}

// `lines` source lines of about 1000 characters, a break every 20 lines.
std::string ScaledPage(int lines) {
  const std::string line = TextLine();
  // LF breaks: with CR LF every line would take two of the 2001 slots.
  std::string page = "<HTML><BODY>\n";
  // The remainder is 19 at k = 19, 39 and so on, so 100 lines hold 5 <BR> tags. With the first and
  // last line, 1600 lines make 1602 line feeds.
  for (int k = 0; k < lines; ++k) page += line + (k % 20 == 19 ? "<BR>\n" : "\n");
  return page + "</BODY></HTML>\n";
}

// 60 lists of 25 items, bulleted and numbered in turn, 1500 items in all. The <LI> tags are left
// unclosed, as HTML allows.
std::string ListPage() {
  std::string page;
  for (int list = 0; list < 60; ++list) {
    page += list % 2 ? "<OL>\r\n" : "<UL>\r\n";
    for (int item = 0; item < 25; ++item)
      page += "<LI>\x8d\x80\x96\xda item <B>" + std::to_string(item) + "</B>\r\n";
    page += list % 2 ? "</OL>\r\n" : "</UL>\r\n";
  }
  return page;
}

std::string TablePage() {
  std::string page;
  for (int table = 0; table < 40; ++table) {
    page += "<TABLE BORDER=1><CAPTION>\x95\x5c " + std::to_string(table) + "</CAPTION>\r\n";
    for (int row = 0; row < 20; ++row) {
      page += "<TR>";
      for (int col = 0; col < 8; ++col) {
        // The first cell of a table spans two columns; the last cell of rows 0, 5, 10 and 15 spans
        // two rows. Other cells are plain.
        page += (row == 0 && col == 0)       ? "<TD COLSPAN=2>"
                : (col == 7 && row % 5 == 0) ? "<TD ROWSPAN=2>"
                                             : "<TD>";
        page += "c" + std::to_string(row * col) + "</TD>";
      }
      page += "</TR>\r\n";
    }
    page += "</TABLE>\r\n";
  }
  return page;
}

// The piece is 45 bytes long, so 20 of them make a line of exactly 900. It mixes references with
// "&amp;amp;", which decodes once to "&amp;", and with "R&D", whose ampersand starts no known
// reference.
std::string EntityPage() {
  std::string line;
  while (line.size() < 900) line += "a&lt;b&gt;&amp;amp;&nbsp;&quot;&copy;&reg;R&D";
  std::string page;
  for (int k = 0; k < 1500; ++k) page += line + "<BR>\n";
  return page;
}

// Writes the page once, then times whole runs that read it and write the text. Only the loop over
// `bench` is timed, so building the page and the state costs nothing in the result.
void Convert(benchmark::State& bench, const std::string& page, bool wrap) {
  const auto dir = std::filesystem::temp_directory_path() / "sorvelin-bench";
  std::filesystem::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the whole page is in
  // the file before the first run opens it.
  std::ofstream(dir / "bench.htm", std::ios::binary) << page;
  QuietInputs inputs;
  inputs.directory = dir.string();
  inputs.output = (dir / "bench.txt").string();
  inputs.wrap = wrap;
  QuietProgress progress;
  QuietMessages messages;
  auto state = std::make_unique<ConversionState>();
  for (auto _ : bench) {
    if (RunConversion(*state, inputs, progress, messages) != RunOutcome::Completed) {
      bench.SkipWithError(messages.last.c_str());
      break;
    }
  }
  // Counts input bytes, not output, so the reported rate is comparable between page sizes: a
  // steady rate means a cost that grows in line with the page.
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * page.size()));
}

// 100, 400 and 1600 source lines: 1, 4 and 16 times the base page, all
// within the 2000 line breaks and the 32767-character slot limit.
void BM_ScaledPage(benchmark::State& bench) {
  Convert(bench, ScaledPage(static_cast<int>(bench.range(0))), false);
}
BENCHMARK(BM_ScaledPage)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

// The one benchmark here that runs with wrapping on.
void BM_ListPage(benchmark::State& bench) { Convert(bench, ListPage(), true); }
BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond);

void BM_TablePage(benchmark::State& bench) { Convert(bench, TablePage(), false); }
BENCHMARK(BM_TablePage)->Unit(benchmark::kMillisecond);

void BM_EntityPage(benchmark::State& bench) { Convert(bench, EntityPage(), false); }
BENCHMARK(BM_EntityPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
