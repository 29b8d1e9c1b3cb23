// Whole pages through the encoding step, the engine and back: the classic
// bytes unchanged, and the carried characters through the engine's stages.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "page.h"

namespace sorvelin {
namespace {

// Whole pages go through ConvertPage, and the results are compared with what the engine alone
// gives through ConvertBytes, or with text written out by hand. The classic tests leave the
// encoding settings at their defaults and expect the engine's bytes unchanged. The others read
// EUC-JP or UTF-8, so that characters outside code page 932 pass through titles, comments,
// wrapping and tags under borrowed codes. A last test cancels the run and looks at what is still
// reported.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string FeaturePage() { return ReadFile(std::string(SORVELIN_TEST_DATA) + "/feature_page.htm"); }

// Only the encodings and the newline are set; the engine's own boxes keep their defaults, which
// the expected texts below depend on.
PageSettings Utf8In(OutputEncoding output, Newline newline = Newline::CrLf) {
  PageSettings settings;
  settings.input_encoding = InputEncoding::Utf8;
  settings.output_encoding = output;
  settings.newline = newline;
  return settings;
}

TEST(ClassicSettings, GiveTheEngineTextByteForByteUnderEveryBox) {
  const std::string page = FeaturePage();
  // A file that can't be opened reads as an empty string, and two empty results would agree, so
  // the test stops here.
  ASSERT_FALSE(page.empty());
  // Five boxes give 32 combinations, one bit for each; boxes = 5, for example, sets breaks and
  // delete_comments.
  for (int boxes = 0; boxes < 32; ++boxes) {
    PageSettings settings;
    settings.engine.breaks = boxes & 1;
    settings.engine.rules = boxes & 2;
    settings.engine.delete_comments = boxes & 4;
    settings.engine.entities = boxes & 8;
    settings.engine.wrap = boxes & 16;
    const PageResult result = ConvertPage(page, settings);
    const EngineResult engine = ConvertBytes(page, settings.engine);
    ASSERT_EQ(result.outcome, RunOutcome::Completed) << boxes;
    EXPECT_EQ(result.text, engine.text) << boxes;
    EXPECT_EQ(result.message, engine.message);
    EXPECT_EQ(result.substituted, 0u);
    EXPECT_EQ(result.encoding_reason, "requested");
  }
}

TEST(ClassicSettings, KeepTheBytesOfAPageThatIsNotCodePage932) {
  // An EUC-JP page read as code page 932 comes out as it always has.
  const std::string page = "<p>\xC6\xFC\xCB\xDC\xB8\xEC</p>";
  EXPECT_EQ(ConvertPage(page, PageSettings{}).text, ConvertBytes(page, Settings{}).text);
}

TEST(EncodedPages, AreConvertedAsTheirCodePage932Form) {
  PageSettings settings;
  settings.input_encoding = InputEncoding::Auto;
  // The title is 日本; the paragraph is a wave dash and ①, which become 81 60 and 87 40 in the
  // expected page.
  const std::string euc = "<meta charset=euc-jp><title>\xC6\xFC\xCB\xDC</title><p>\xA1\xC1\xAD\xA1</p>";
  const PageResult result = ConvertPage(euc, settings);
  EXPECT_EQ(result.encoding, InputEncoding::EucJp);
  EXPECT_EQ(result.encoding_reason, "meta charset");
  EXPECT_EQ(result.text,
            ConvertBytes("<meta charset=euc-jp><title>\x93\xFA\x96\x7B</title><p>\x81\x60\x87\x40</p>", Settings{}).text);
}

// é, 😀, 𠮷, ü, a no-break space and in a comment ß and ẞ, between the
// engine's own characters.
constexpr char kPage[] =
    "<html><title>caf\u00E9 \U0001F600</title><body>\n"
    "<p>\U00020BB7\u91CE\u5BB6&amp;\u00FC<br>a\u00A0b<hr>\n"
    "<!-- s\u00DF\u1E9E -->x</body></html>\n";

TEST(CarriedCharacters, ComeThroughTheEngineAsThemselvesInUtf8) {
  PageSettings settings = Utf8In(OutputEncoding::Utf8, Newline::Lf);
  // The comment has to be kept here, since ß and ẞ occur nowhere else in the page.
  settings.engine.delete_comments = false;
  const PageResult result = ConvertPage(kPage, settings);
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  std::string rule;
  // The engine draws a rule as 45 codes 81 7C, and the Windows table turns each into U+FF0D.
  for (int i = 0; i < 45; ++i) rule += "\uFF0D";
  // Spaces go as in every page, and the kept comment's text is upper-cased
  // in ASCII only.
  EXPECT_EQ(result.text, "caf\u00E9\U0001F600\n\n\U00020BB7\u91CE\u5BB6&\u00FC\na\u00A0b\n" + rule +
                             "\nS\u00DF\u1E9E--\nx\n");
  EXPECT_EQ(result.substituted, 0u);
}

TEST(CarriedCharacters, AreGetaMarksInCodePage932AndCounted) {
  const PageResult result = ConvertPage(kPage, Utf8In(OutputEncoding::Cp932));
  ASSERT_EQ(result.outcome, RunOutcome::Completed);
  std::string rule;
  for (int i = 0; i < 45; ++i) rule += "\x81\x7C";
  EXPECT_EQ(result.text, "caf\x81\xAC\x81\xAC\r\n\r\n\x81\xAC\x96\xEC\x89\xC6&\x81\xAC\r\na\x81\xAC" "b\r\n" + rule +
                             "\r\nx\r\n");
  // Five marks stand for é, 😀, 𠮷, ü and the no-break space. ß and ẞ went with the deleted comment,
  // and only what reaches the text is counted.
  EXPECT_EQ(result.substituted, 5u);
}

TEST(CarriedCharacters, CountAsOneCharacterEachWhenLinesAreWrapped) {
  std::string line;
  for (int i = 0; i < 50; ++i) line += "\u00E9";
  const PageResult result = ConvertPage("<p>" + line + "</p>", Utf8In(OutputEncoding::Utf8, Newline::Lf));
  std::string first;
  // The 50 letters are 100 bytes while the engine works on them, but the break comes after 45
  // characters and leaves 5 for the next line.
  for (int i = 0; i < 45; ++i) first += "\u00E9";
  EXPECT_EQ(result.text, "\n" + first + "\n\u00E9\u00E9\u00E9\u00E9\u00E9\n");
}

TEST(CarriedCharacters, InsideTagsGoWithTheirTags) {
  // One é sits in an attribute and the other is a tag's whole name; both vanish and only the x is
  // left.
  const PageResult result = ConvertPage("<p title=\"\u00E9\"><\u00E9>x</p>", Utf8In(OutputEncoding::Utf8));
  EXPECT_EQ(result.text, "\r\nx\r\n");
}

TEST(EnginesOutcome, IsReportedWithoutText) {
  // The flag is set before the run begins, so the conversion is cancelled without any timing
  // involved.
  std::atomic<bool> cancel{true};
  CancelFlagProgress progress(cancel);
  const PageResult result = ConvertPage(kPage, Utf8In(OutputEncoding::Utf8), progress);
  EXPECT_EQ(result.outcome, RunOutcome::Cancelled);
  EXPECT_EQ(result.message, "テキストファイルの作成が中止されました。");
  EXPECT_TRUE(result.text.empty());
  // The encoding is reported even for a cancelled run.
  EXPECT_EQ(result.encoding, InputEncoding::Utf8);
}

}  // namespace
}  // namespace sorvelin
