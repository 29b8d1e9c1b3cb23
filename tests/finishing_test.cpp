// The finishing passes: entity decoding and wrapping at 45 characters, run
// through whole conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin::test {
namespace {

class FinishingPass : public testing::TestWithParam<PageCase> {};

TEST_P(FinishingPass, RewritesLines) { ExpectPageLines(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Entities, FinishingPass,
    testing::Values(
        PageCase{
            "AllSevenEntities", "&nbsp;|&lt;|&gt;|&amp;|&quot;|&copy;|&reg;", {}, {" |<|>|&|\"|(C)|(R)"}},
        PageCase{"EntityAroundTagName", "&lt;B&gt;", {}, {"<B>"}},
        PageCase{"AnyCase", "a&NBSP;b&Amp;c&lT;", {}, {"a b&c<"}},
        PageCase{"EveryLineDecoded", "&lt;1<BR>&gt;2<BR>3&amp;", {}, {"<1", ">2", "3&"}},
        PageCase{"JapaneseAroundEntities", "日本&amp;語&copy;", {}, {"日本&語(C)"}},
        // A replacement is never scanned again.
        PageCase{"DoublyEscapedDecodedOnce", "&amp;lt;&amp;amp;", {}, {"&lt;&amp;"}},
        // An "&" that begins no entity does not stop the rest of the line.
        PageCase{"EntitiesAfterPlainAmpersand", "R&D&lt;1&gt;", {}, {"R&D<1>"}},
        PageCase{"EntitiesAfterMissingSemicolon", "&nbsp&lt;", {}, {"&nbsp<"}},
        PageCase{"EntitiesAfterNumericForm", "&#160;&gt;", {}, {"&#160;>"}},
        PageCase{"AmpersandsInARow", "&&&lt;&", {}, {"&&<&"}},
        PageCase{"EntityCutShortAtLineEnd", "a&lt", {}, {"a&lt"}},
        PageCase{"EntitiesOffLeavesLines", "&lt;B&gt;", Settings{.entities = false}, {"&lt;B&gt;"}},
        PageCase{"EntityInTableCell",
                 "<TABLE><TR><TD>&lt;a&gt;</TD><TD>b</TD></TR></TABLE>",
                 {},
                 {"", "", "<a>   b" + std::string(11, ' '), ""}}),
    CaseName());

const std::string k45(45, 'a');

INSTANTIATE_TEST_SUITE_P(
    Wrapping, FinishingPass,
    testing::Values(PageCase{"FortyFiveStaysOneLine", k45, {}, {k45}},
                    PageCase{"FortySixGivesFortyFiveAndOne", k45 + "b", {}, {k45, "b"}},
                    PageCase{"NinetyGivesTwoFull", k45 + k45, {}, {k45, k45}},
                    PageCase{"NinetyOneGivesThreePieces", k45 + k45 + "b", {}, {k45, k45, "b"}},
                    PageCase{"DoubleByteCharactersCountOne", Repeat("あ", 46), {}, {Repeat("あ", 45), "あ"}},
                    PageCase{"EmptyLinesStay", "<BR><BR>" + k45 + "b<BR>", {}, {"", "", k45, "b", ""}},
                    PageCase{"WrapOffLeavesLongLine", k45 + "b", Settings{.wrap = false}, {k45 + "b"}},
                    // 20-character cells make columns of 23: the row line is 46 long.
                    PageCase{"TableRowCutAcrossColumns",
                             "<TABLE><TR><TD>" + std::string(20, 'x') + "</TD><TD>" + std::string(20, 'y') +
                                 "</TD></TR></TABLE>",
                             {},
                             {"", "", std::string(20, 'x') + "   " + std::string(20, 'y') + "  ", " ", ""}},
                    // Entities are decoded first, so a replacement counts as its own length.
                    PageCase{"DecodedBeforeWrapping",
                             std::string(44, 'a') + "&lt;b",
                             {},
                             {std::string(44, 'a') + "<", "b"}},
                    PageCase{"UndecodedEntityWrapped",
                             std::string(44, 'a') + "&lt;b",
                             Settings{.entities = false},
                             {std::string(44, 'a') + "&", "lt;b"}}),
    CaseName());

// Wrapping may produce 2001 lines, no more.
TEST(Finishing, WrappedLineLimit) {
  // 1999 lines of one character, then the current line.
  const std::string lines = Repeat("a<BR>", 1999);

  const PageRun fits = ConvertPage(lines + k45 + k45);
  ASSERT_EQ(fits.outcome, RunOutcome::Completed);
  ASSERT_EQ(fits.lines.size(), 2001u);
  EXPECT_EQ(fits.lines[1998], "a");
  EXPECT_EQ(fits.lines[1999], k45);
  EXPECT_EQ(fits.lines[2000], k45);

  const PageRun fails = ConvertPage(lines + k45 + k45 + "b");
  EXPECT_EQ(fails.outcome, RunOutcome::Failed);
  EXPECT_FALSE(fails.written);

  const PageRun unwrapped = ConvertPage(lines + k45 + k45 + "b", Settings{.wrap = false});
  ASSERT_EQ(unwrapped.outcome, RunOutcome::Completed);
  EXPECT_EQ(unwrapped.lines.size(), 2000u);
}

// An output line above the last slot when the input ends fails either pass
// before anything is written.
TEST(Finishing, PassesFailOnLineAboveLastSlot) {
  const std::string page = Repeat("a<BR>", 2001);
  for (const Settings settings : {Settings{.wrap = false}, Settings{.entities = false}}) {
    SCOPED_TRACE(settings.entities ? "entities" : "wrapping");
    const PageRun run = ConvertPage(page, settings);
    EXPECT_EQ(run.outcome, RunOutcome::Failed);
    EXPECT_FALSE(run.written);
  }
}

// The position of an "&" is a 16-bit engine integer: position 32767 is the
// last one that can be looked at.
TEST(Finishing, AmpersandPositionLimit) {
  // Two source lines, so that loading never holds 32767 characters in one.
  const std::string first(20000, 'a');
  const PageRun fits = ConvertPage(first + "\n" + std::string(12766, 'a') + "&amp;", Settings{.wrap = false});
  ASSERT_EQ(fits.outcome, RunOutcome::Completed);
  ASSERT_EQ(fits.lines.size(), 1u);
  EXPECT_EQ(fits.lines[0], std::string(32766, 'a') + "&");

  const PageRun fails = ConvertPage(first + "\n" + std::string(12767, 'a') + "&", Settings{.wrap = false});
  EXPECT_EQ(fails.outcome, RunOutcome::Failed);
  EXPECT_FALSE(fails.written);

  const PageRun off =
      ConvertPage(first + "\n" + std::string(12767, 'a') + "&", Settings{.entities = false, .wrap = false});
  EXPECT_EQ(off.outcome, RunOutcome::Completed);
}

}  // namespace
}  // namespace sorvelin::test
