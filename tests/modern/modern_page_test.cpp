// Whole pages through the modern form: decoded in every encoding, encoded
// out with the page's own characters or code page 932's, bounded, cancelled,
// and, as a child process, within its memory on hostile pages.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cases.h"
#include "converter.h"
#include "page.h"
#include "page_run.h"
#include "recode.h"

namespace sorvelin {
namespace {

// Converts whole pages with ConvertPage and checks the bytes that come out, the counts of
// substituted and invalid characters, and how a run ends when it is bounded or cancelled. The
// tests that run in this process start from the settings built here (detected input, UTF-8 output
// and LF unless told otherwise) and change just what they are about. The last two write a page to
// a temporary folder and run the converter as a child process under a memory limit, judging it by
// its exit status.
PageSettings Modern(OutputEncoding output = OutputEncoding::Utf8, Newline newline = Newline::Lf) {
  PageSettings settings;
  settings.engine.modern = true;
  settings.input_encoding = InputEncoding::Auto;
  settings.output_encoding = output;
  settings.newline = newline;
  return settings;
}

// The characters that code page 932 has only in another form, written raw
// and as references.
constexpr std::string_view kFoldedPage = "〜—‖−¢£¬ &#12316;&mdash;";

TEST(ModernCharacters, Utf8OutputKeepsThePagesCharacters) {
  const PageResult result = ConvertPage(kFoldedPage, Modern());
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  // &#12316; and &mdash; come out like the raw 〜 and —, so references and raw characters are
  // treated alike. The final line end is added; the page has none.
  EXPECT_EQ(result.text, "〜—‖−¢£¬ 〜—\n");
  EXPECT_EQ(result.substituted, 0u);
}

TEST(ModernCharacters, Cp932OutputFoldsAndCountsWhatItLacks) {
  const PageResult folded = ConvertPage(kFoldedPage, Modern(OutputEncoding::Cp932, Newline::CrLf));
  ASSERT_EQ(folded.outcome, RunOutcome::Completed);
  EXPECT_EQ(folded.text, test::ToCp932("～―∥－￠￡￢ ～―\r\n"));
  // A character folded to its code page 932 form is not counted as substituted, so the count stays
  // at zero although every symbol changed.
  EXPECT_EQ(folded.substituted, 0u);
  // The yen sign is Windows' backslash; é and 😀 have no code page 932 form.
  const PageResult lacking = ConvertPage("¥ é😀", Modern(OutputEncoding::Cp932));
  // é and 😀 each become 〓, the bytes 81 AC. The count goes by character, not by byte: 😀 is four
  // bytes in UTF-8 but adds one. The yen sign's backslash adds nothing.
  EXPECT_EQ(lacking.text, "\\ \x81\xAC\x81\xAC\n");
  EXPECT_EQ(lacking.substituted, 2u);
}

// One page in each encoding gives one text.
TEST(ModernCharacters, EveryEncodingGivesTheSameText) {
  const std::string utf8 = "<p>日本語の段落、ｶﾀｶﾅとﾊﾟﾋﾞと①髙。</p>";
  const std::string expected = ConvertPage(utf8, Modern()).text;
  // `expected` comes from the converter itself, so its content is checked first; otherwise all the
  // encodings could agree on the same wrong text.
  ASSERT_NE(expected.find("日本語の段落、ｶﾀｶﾅとﾊﾟﾋﾞと①髙。"), std::string::npos) << expected;
  const std::string cp932 = test::ToCp932(utf8);
  struct Encoded {
    const char* name;
    std::string bytes;
    InputEncoding encoding;
  };
  // ① and 髙 are vendor characters that JIS X 0208 lacks, hence the Microsoft variant of EUC-JP.
  const std::string euc = test::Recode(utf8, "UTF-8", "EUC-JP-MS");
  const std::vector<Encoded> pages = {
      {"cp932", cp932, InputEncoding::Cp932},
      {"cp932 found", cp932, InputEncoding::Auto},
      {"euc-jp", euc, InputEncoding::EucJp},
      {"euc-jp found", euc, InputEncoding::Auto},
      {"iso-2022-jp found", test::EucJpToIso2022Jp(euc), InputEncoding::Auto},
      {"utf-8 with its mark", "\xEF\xBB\xBF" + utf8, InputEncoding::Auto},
      {"utf-16 with its mark", "\xFF\xFE" + test::Recode(utf8, "UTF-8", "UTF-16LE"), InputEncoding::Auto},
  };
  for (const Encoded& page : pages) {
    PageSettings settings = Modern();
    settings.input_encoding = page.encoding;
    const PageResult result = ConvertPage(page.bytes, settings);
    EXPECT_EQ(result.outcome, RunOutcome::Completed) << page.name;
    EXPECT_EQ(result.text, expected) << page.name;
    EXPECT_EQ(result.invalid, 0u) << page.name;
  }
}

TEST(ModernCharacters, InvalidBytesAndControlsAreNotText) {
  PageSettings settings = Modern();
  settings.input_encoding = InputEncoding::Cp932;
  // The literal is split after \x7F because a hex escape takes every hex digit that follows, and
  // would swallow the b. The two controls vanish uncounted; 81 is a lead byte with nothing after
  // it, and gives one U+FFFD and one invalid.
  const PageResult result = ConvertPage("a\x01\x7F" "b\x81", settings);
  EXPECT_EQ(result.text, "ab\xEF\xBF\xBD\n");
  EXPECT_EQ(result.invalid, 1u);
}

TEST(ModernCharacters, CrLfOutputEndsEveryLine) {
  const PageResult result = ConvertPage("a<br>b", Modern(OutputEncoding::Utf8, Newline::CrLf));
  EXPECT_EQ(result.text, "a\r\nb\r\n");
}

TEST(ModernBounds, TextPastTheBoundFailsWithTheGeneralMessage) {
  PageSettings settings = Modern();
  settings.engine.max_output_characters = 10;
  const PageResult failed = ConvertPage("<p>" + std::string(11, 'x'), settings);
  EXPECT_EQ(failed.outcome, RunOutcome::Failed);
  EXPECT_EQ(failed.message, "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。");
  EXPECT_TRUE(failed.text.empty());
  // Nine letters and their line end make ten characters, just the bound. The <p> does not count,
  // or this page would fail too.
  const PageResult fits = ConvertPage("<p>" + std::string(9, 'x'), settings);
  EXPECT_EQ(fits.outcome, RunOutcome::Completed);
  EXPECT_EQ(fits.message, "テキストファイルの作成が完了しました。");
}

TEST(ModernBounds, ACancelledRunEndsCancelled) {
  // The flag is already set when the run starts, so the result does not depend on timing.
  std::atomic<bool> cancel{true};
  CancelFlagProgress progress(cancel);
  const PageResult result = ConvertPage("<p>text", Modern(), progress);
  EXPECT_EQ(result.outcome, RunOutcome::Cancelled);
  EXPECT_EQ(result.title, "中止");
  EXPECT_TRUE(result.text.empty());
}

// As child processes with a bound on their address space, so that a
// regression fails here instead of exhausting the machine.
TEST(ModernMemory, ABoundFailsALargePageBeforeItsMemoryIsSpent) {
  test::TempDir dir;
  constexpr int kMib = 64;
  // Each paragraph is 3 + 1021 = 1024 bytes, so 64 * 1024 of them make 64 MiB.
  dir.Write("large.htm", test::Repeat("<p>" + std::string(1021, 'x'), kMib * 1024));
  test::ConverterRun run;
  run.args = {"--archive", "--max-output-size", "1", "large.htm", "large.txt"};
  run.cwd = dir.path();
  run.memory_limit = std::size_t{480} << 20;
  const test::ConverterEnd end = test::RunConverter(run);
  ASSERT_TRUE(end.in_time);
  EXPECT_EQ(end.status, 1) << end.err;
  // A failed run must not leave a partial text file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "large.txt"));
}

TEST(ModernMemory, TwentyThousandNestedListsConvert) {
  test::TempDir dir;
  // The list items are never closed; each </ul> ends its item as well. Code that recursed once per
  // list would go 20,000 calls deep or more here.
  dir.Write("lists.htm", test::Repeat("<ul><li>x", 20000) + test::Repeat("</ul>", 20000));
  test::ConverterRun run;
  run.args = {"--archive", "--no-wrap", "lists.htm", "lists.txt"};
  run.cwd = dir.path();
  run.memory_limit = std::size_t{480} << 20;
  const test::ConverterEnd end = test::RunConverter(run);
  ASSERT_TRUE(end.in_time);
  EXPECT_EQ(end.status, 0) << end.err;
}

}  // namespace
}  // namespace sorvelin
