// Tables as a caption line and padded row lines, run through whole
// conversions. Wrapping is off wherever a row line would pass 45 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin::test {
namespace {

// A table of one row per entry, each row the given cells.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  // Cell text goes in as it is, so a cell that holds markup would be read as tags. The page gets
  // no caption, so the caption line of such a table comes out empty. An empty string gives a cell
  // without text, and an empty entry gives a row without cells.
  std::string page = "<TABLE>";
  for (const auto& row : rows) {
    page += "<TR>";
    for (const auto& cell : row) page += "<TD>" + cell + "</TD>";
    page += "</TR>";
  }
  return page + "</TABLE>";
}

// One fixture serves the suites Rendering, Captions, Spans, CellText and Sequences; they differ in
// theme and share the single test body below.
class TableLayout : public testing::TestWithParam<PageCase> {};

TEST_P(TableLayout, GivesCaptionAndRowLines) { ExpectPageLines(GetParam()); }

// Columns are all as wide as the widest cell of the table plus three, and rows are padded to the
// full column count: Apple has 5 characters, so each column takes 8 and a row of two takes 16. A
// table with cell text ends the line before it, then gives a caption line, empty here, and its row
// lines. That is why the expected lines of a page that begins with its table start with two empty
// strings. A table without cell text gives the line end alone.
INSTANTIATE_TEST_SUITE_P(
    Rendering, TableLayout,
    testing::Values(PageCase{"TwoByTwoPadsEveryColumn",
                             "X<TABLE><TR><TD>A</TD><TD>B</TD></TR><TR><TD>C</TD><TD>D</TD></TR></TABLE>Y",
                             {},
                             {"X", "", "A   B   ", "C   D   ", "Y"}},
                    PageCase{"WidestCellSetsEveryColumnWidth",
                             "<TABLE><TR><TD>Apple</TD><TD>B</TD></TR><TR><TD>C</TD><TD>D</TD></TR></TABLE>",
                             {},
                             {"", "", "Apple   B       ", "C       D       ", ""}},
                    PageCase{"DoubleByteCharactersCountOne",
                             "<TABLE><TR><TD>日本語</TD><TD>A</TD></TR></TABLE>",
                             {},
                             {"", "", "日本語   A     ", ""}},
                    PageCase{"WidestRowSetsColumnCount",
                             "<TABLE><TR><TD>A</TD></TR><TR><TD>B</TD><TD>C</TD></TR></TABLE>",
                             {},
                             {"", "", "A       ", "B   C   ", ""}},
                    PageCase{"HeaderCellsLikeDataCells",
                             "<TABLE><TR><TH>H</TH><TD>d</TD></TR><TR><THEAD>e</THEAD></TR></TABLE>",
                             {},
                             {"", "", "H   d   ", "e       ", ""}},
                    PageCase{"EmptyRowBetweenRowsIsSpaces",
                             "<TABLE><TR><TD>AB</TD><TD>C</TD></TR><TR></TR><TR><TD>D</TD></TR></TABLE>",
                             {},
                             {"", "", "AB   C    ", Spaces(10), "D         ", ""}},
                    PageCase{"SpanMarkTextRendersEmpty",
                             "<TABLE><TR><TD>kltryu82)+</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "    B   ", ""}},
                    PageCase{"EmptyTableOnlyEndsLine", "X<TABLE></TABLE>Y", {}, {"X", "Y"}},
                    PageCase{"RowsWithoutTextOnlyEndLine",
                             "X<TABLE><TR><TD></TD></TR><TR></TR></TABLE>Y",
                             {},
                             {"X", "Y"}},
                    PageCase{"CellsWithoutRowOnlyEndLine", "X<TABLE><TD>A</TD></TABLE>Y", {}, {"X", "Y"}},
                    PageCase{"TextOutsideCellsAndLineTagsDropped",
                             "X<TABLE>junk<BR><TR>more<TD>A<BR>B<HR><!--c--><UL><LI>C</TD>zz</TR>"
                             "</TABLE>Y",
                             Settings{.delete_comments = false},
                             {"X", "", "ABC   ", "Y"}}));

// The caption is the text token directly after the caption tag. When a tag comes first, as the
// bold tag does, the caption stays empty and the later text is dropped like other text outside a
// cell. The token after the caption text is used up whatever it is: without the caption's end tag
// that is the first row tag, so A stands outside a row and is lost, and the rows begin with B. A
// caption is not cell text, so a table with nothing else writes no caption line.
INSTANTIATE_TEST_SUITE_P(
    Captions, TableLayout,
    testing::Values(PageCase{"CaptionLine",
                             "X<TABLE><CAPTION>Sales</CAPTION><TR><TD>A</TD></TR></TABLE>Y",
                             {},
                             {"X", "Sales", "A   ", "Y"}},
                    PageCase{"JapaneseCaption",
                             "<TABLE><CAPTION>売上表</CAPTION><TR><TD>A</TD></TR></TABLE>",
                             {},
                             {"", "売上表", "A   ", ""}},
                    PageCase{"TagAfterCaptionGivesEmptyCaption",
                             "X<TABLE><CAPTION><B>Sales</B></CAPTION><TR><TD>A</TD></TR></TABLE>Y",
                             {},
                             {"X", "", "A   ", "Y"}},
                    PageCase{"CaptionWithoutEndTagSwallowsRowTag",
                             "X<TABLE><CAPTION>Sales<TR><TD>A</TD></TR><TR><TD>B</TD></TR></TABLE>Y",
                             {},
                             {"X", "Sales", "B   ", "Y"}},
                    PageCase{"CaptionOfEmptyTableNotWritten",
                             "X<TABLE><CAPTION>Sales</CAPTION></TABLE>Y",
                             {},
                             {"X", "Y"}}),
    CaseName());

// Covered cells show no text but still count as columns. Wide has 4 characters, so a column takes
// 7 and the first row has 4 + 10 = 14 characters. In ColumnSpanStartingOnCoveredCell, W comes out
// in the third of four columns: 8 spaces, W and 7 more spaces make 16. The span value is a single
// character, so COLSPAN=12 counts as 1 and B stands in the second column. In a tag with two spans
// the first one counts: ROWSPAN=2 after COLSPAN=2 leaves B at the start of the second row.
INSTANTIATE_TEST_SUITE_P(
    Spans, TableLayout,
    testing::Values(PageCase{"ColumnSpan",
                             "<TABLE><TR><TD COLSPAN=2>Wide</TD></TR><TR><TD>A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "Wide" + Spaces(10), "A      B      ", ""}},
                    PageCase{"RowSpan",
                             "<TABLE><TR><TD ROWSPAN=2>L</TD><TD>B</TD></TR><TR><TD>C</TD></TR></TABLE>",
                             {},
                             {"", "", "L   B   ", "    C   ", ""}},
                    PageCase{"ColumnSpanStartingOnCoveredCell",
                             "<TABLE><TR><TD ROWSPAN=2>A</TD><TD>B</TD></TR>"
                             "<TR><TD COLSPAN=2>W</TD></TR></TABLE>",
                             {},
                             {"", "", "A   B" + Spaces(11), Spaces(8) + "W" + Spaces(7), ""}},
                    PageCase{"SpanOfOneMarksNothing",
                             "<TABLE><TR><TD COLSPAN=1>A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A   B   ", ""}},
                    PageCase{"LowerCaseSpacedAttribute",
                             "<table><tr><td colspan = 2>A</td><td>B</td></tr></table>",
                             {},
                             {"", "", "A       B   ", ""}},
                    PageCase{"DoubleQuotedColumnSpan",
                             "<TABLE><TR><TD COLSPAN=\"2\">A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A       B   ", ""}},
                    PageCase{"SingleQuotedRowSpan",
                             "<TABLE><TR><TD ROWSPAN='3'>L</TD><TD>1</TD></TR><TR><TD>2</TD></TR>"
                             "<TR><TD>3</TD></TR></TABLE>",
                             {},
                             {"", "", "L   1   ", "    2   ", "    3   ", ""}},
                    PageCase{"OnlyFirstValueCharacterRead",
                             "<TABLE><TR><TD COLSPAN=12>A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A   B   ", ""}},
                    // A span of 0 leaves the column where it is, so the next cell's text
                    // joins the same cell.
                    PageCase{"FullWidthDigitReadsZero",
                             "<TABLE><TR><TD COLSPAN=２>A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "AB   ", ""}},
                    PageCase{"AttributeWithEarlierSHidesSpan",
                             "<TABLE><TR><TD CLASS=x COLSPAN=2>A</TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A   B   ", ""}},
                    PageCase{"OnlyFirstSpanOfTagRead",
                             "<TABLE><TR><TD COLSPAN=2 ROWSPAN=2>A</TD></TR><TR><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A       ", "B       ", ""}},
                    // Without "=" the value is the tag's first character.
                    PageCase{"SpanWithoutEqualsReadsFirstCharacter",
                             "<TABLE><TR><TD>A<2COLSPAN></TD><TD>B</TD></TR></TABLE>",
                             {},
                             {"", "", "A       B   ", ""}}),
    CaseName());

// Text tokens of one cell are joined, so nothing that stood in a cell is lost.
INSTANTIATE_TEST_SUITE_P(
    CellText, TableLayout,
    testing::Values(
        PageCase{"TagsInsideCellJoinText",
                 "<TABLE><TR><TD>Hello<B>world</B></TD></TR></TABLE>",
                 {},
                 {"", "", "Helloworld   ", ""}},
        PageCase{
            "BreakInsideCellJoinsText", "<TABLE><TR><TD>a<BR>b</TD></TR></TABLE>", {}, {"", "", "ab   ", ""}},
        PageCase{"MissingCellEndJoinsNextCell",
                 "<TABLE><TR><TD>A<TD>B</TR><TR><TD>C</TD></TR></TABLE>",
                 {},
                 {"", "", "AB   C    ", ""}},
        PageCase{"MissingRowEndKeepsOneRow",
                 "<TABLE><TR><TD>A</TD><TR><TD>B</TD></TR></TABLE>",
                 {},
                 {"", "", "A   B   ", ""}},
        PageCase{"CoveredCellsSkippedBeforeJoining",
                 "<TABLE><TR><TD COLSPAN=3>A</TD></TR><TR><TD ROWSPAN=2>B</TD><TD>C</TD></TR>"
                 "<TR><TD>D<I>E</I></TD></TR></TABLE>",
                 {},
                 {"", "", "A" + Spaces(14), "B    C" + Spaces(9), Spaces(5) + "DE" + Spaces(8), ""}}),
    CaseName());

// A table tag between rows renders the open table and starts a new one, which accounts for the
// empty line between A and Two. Inside a cell the same tag starts nothing: outer and in are joined
// to 7 characters and padded to 10. Where a table end or document end is the last token, that one
// token is enough to finish cell, row and table; the same page without it fails in
// OpenTableAtEndOfInputFailsUnwritten.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TableLayout,
    testing::Values(
        PageCase{"SecondTableBetweenRows",
                 "X<TABLE><TR><TD>A</TD></TR><TABLE><CAPTION>Two</CAPTION>"
                 "<TR><TD>B</TD></TR></TABLE>Y",
                 {},
                 {"X", "", "A   ", "", "Two", "B   ", "Y"}},
        // The inner end tags close the outer cell, row and table; the rest
        // reaches the main loop as plain text.
        PageCase{"NestedTableClosesOuter",
                 "X<TABLE><TR><TD>outer<TABLE><TR><TD>in</TD></TR></TABLE>tail</TD>"
                 "<TD>more</TD></TR></TABLE>Y",
                 {},
                 {"X", "", "outerin   ", "tailmoreY"}},
        PageCase{
            "TableEndEndingCellRendersAtEndOfInput", "<TABLE><TR><TD>A</TABLE>", {}, {"", "", "A   ", ""}},
        PageCase{
            "DocumentEndEndingCellRendersAtEndOfInput", "<TABLE><TR><TD>A</HTML>", {}, {"", "", "A   ", ""}},
        PageCase{"DocumentEndClosesTableBetweenRows",
                 "<TABLE><TR><TD>A</TD></TR></HTML>",
                 {},
                 {"", "", "A   ", ""}}),
    CaseName());

// 26 columns and 51 rows fit in the grid; one more of either fails the run.
struct GridLimitCase {
  const char* name;
  std::string page;
  // False stands for a run that fails, writes nothing and leaves exactly one message.
  bool fits;
};

// GoogleTest finds this overload through the namespace of its argument. Without it a failure would
// print the raw bytes of the struct in place of the name.
void PrintTo(const GridLimitCase& c, std::ostream* os) { *os << c.name; }

class GridLimits : public testing::TestWithParam<GridLimitCase> {};

TEST_P(GridLimits, FitOrFailRun) {
  const GridLimitCase& c = GetParam();
  // Wrapping has to be off: 26 columns of 4 characters make lines of 104.
  const PageRun run = ConvertPage(c.page, Settings{.wrap = false});
  if (c.fits) {
    EXPECT_EQ(run.outcome, RunOutcome::Completed);
  } else {
    EXPECT_EQ(run.outcome, RunOutcome::Failed);
    EXPECT_FALSE(run.written);
    // An ASSERT, because the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, kFailedText);
  }
}

// One-character cells keep the columns 4 characters wide, which the lengths in
// LastGridCellsRendered build on.
std::vector<std::string> Cells(int count) { return std::vector<std::string>(count, "c"); }

// Cases come in pairs around a limit where they can: 26 and 27 columns, 51 and 52 rows, and a span
// of 1 or 2 on the 26th cell. A span counts against the grid by the cells it covers, so ROWSPAN=2
// in row 51 needs a row 52 and fails. In the last case the 25 row spans cover columns 2 to 26 of
// the second row; x takes column 1, and y skips the covered cells to column 27.
INSTANTIATE_TEST_SUITE_P(
    Tables, GridLimits,
    testing::Values(
        GridLimitCase{"TwentySixColumns", Table({Cells(26)}), true},
        GridLimitCase{"TwentySevenColumns", Table({Cells(27)}), false},
        // Empty cells store nothing, but rendering reaches the 27th column.
        GridLimitCase{"TwentySevenEmptyColumnsThenText", Table({std::vector<std::string>(27, ""), {"c"}}),
                      false},
        GridLimitCase{"FiftyOneRows", Table(std::vector<std::vector<std::string>>(51, {"r"})), true},
        GridLimitCase{"FiftyTwoRows", Table(std::vector<std::vector<std::string>>(52, {"r"})), false},
        GridLimitCase{"FiftyTwoEmptyRowsAtRendering", "<TABLE>" + Repeat("<TR></TR>", 52) + "</TABLE>",
                      false},
        GridLimitCase{"ColumnSpanInLastColumn",
                      "<TABLE><TR>" + Repeat("<TD>c</TD>", 25) + "<TD COLSPAN=1>c</TD></TR></TABLE>", true},
        GridLimitCase{"ColumnSpanPastLastColumn",
                      "<TABLE><TR>" + Repeat("<TD>c</TD>", 25) + "<TD COLSPAN=2>c</TD></TR></TABLE>", false},
        GridLimitCase{"RowSpanPastLastRow",
                      "<TABLE>" + Repeat("<TR><TD>r</TD></TR>", 50) + "<TR><TD ROWSPAN=2>r</TD></TR></TABLE>",
                      false},
        GridLimitCase{"SkipOverCoveredCellsPastLastColumn",
                      "<TABLE><TR><TD>A</TD>" + Repeat("<TD ROWSPAN=2>c</TD>", 25) +
                          "</TR><TR><TD>x</TD><TD>y</TD></TR></TABLE>",
                      false}),
    CaseName());

TEST(Tables, LastGridCellsRendered) {
  std::vector<std::vector<std::string>> rows(51, {"r"});
  // The first 50 rows keep one cell, while the last has 26 and so sets the column count for the
  // whole table. Z marks the very last cell of the grid.
  rows.back() = Cells(26);
  rows.back().back() = "Z";
  const PageRun run = ConvertPage(Table(rows), Settings{.wrap = false});
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  ASSERT_EQ(run.lines.size(), 54u);  // the line before, the caption, 51 rows, the line after
  // The first row is r, its 3 padding spaces and 25 empty columns of 4, which is 104 characters.
  EXPECT_EQ(run.lines[2], "r" + Spaces(3 + 25 * 4));
  // Rows start at index 2, so the 51st row stands at 2 + 50 = 52.
  EXPECT_EQ(run.lines[52], Repeat("c   ", 25) + "Z   ");
}

// The widest cell may hold 32767 characters; the padding of a cell is a plain
// count and may pass that, one more character fails the measuring.
TEST(Tables, CellWidthLimit) {
  // The cell text arrives as two tokens around a tag and is joined again. The line break after the
  // first part adds nothing to the width, so 20000 + 12767 gives exactly 32767.
  const std::string head = "<TABLE><TR><TD>" + std::string(20000, 'a') + "\n<B>";
  const std::string tail = "</TD><TD></TD></TR></TABLE>";
  const PageRun fits = ConvertPage(head + std::string(12767, 'a') + tail, Settings{.wrap = false});
  ASSERT_EQ(fits.outcome, RunOutcome::Completed);
  ASSERT_EQ(fits.lines.size(), 4u);
  // The second cell is empty, so it is all padding: 32767 + 3 = 32770 spaces, a count above the
  // limit that holds for text.
  EXPECT_EQ(fits.lines[2], std::string(32767, 'a') + Spaces(3) + Spaces(32770));

  // One character more makes the cell 20000 + 12768 = 32768 long, and the run ends without output.
  const PageRun fails = ConvertPage(head + std::string(12768, 'a') + tail, Settings{.wrap = false});
  EXPECT_EQ(fails.outcome, RunOutcome::Failed);
  EXPECT_FALSE(fails.written);
}

// A table left open at the end of the input keeps reading end tokens until the
// reader's walk past the last slot fails the run.
TEST(Tables, OpenTableAtEndOfInputFailsUnwritten) {
  struct OpenCase {
    const char* name;
    std::string page;
  };
  const std::vector<OpenCase> cases = {
      {"BetweenRows", "<TABLE><TR><TD>A</TD></TR>"},
      {"InCell", "<TABLE><TR><TD>A"},
      {"InRow", "<TABLE><TR><TD>A</TD>"},
      // The document end only ends the cell; the text after it is read in
      // the row, so the last token closes nothing.
      {"TextAfterDocumentEnd", "<TABLE><TR><TD>A</HTML>xyz"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PageRun run = ConvertPage(c.page);
    EXPECT_EQ(run.outcome, RunOutcome::Failed);
    EXPECT_FALSE(run.written);
    // None of these pages has more than 6 tokens, so a count above 1000 shows that the run failed
    // far past the end of the input and not at the first missing tag.
    EXPECT_GT(run.reads, 1000);
  }
}

TEST(Tables, CancelDuringTableEndsRunUnwritten) {
  struct CancelCase {
    const char* name;
    std::string page;
    // Number of the read at which the cancel comes, counted from 1 as in the lists of reads below.
    int cancel_at_report;
  };
  // The last page is the one that fails by itself in OpenTableAtEndOfInputFailsUnwritten after
  // more than 1000 reads. Read 300 lies past its 6 tokens and before that failure, so the cancel
  // has to take effect while the reader is already beyond the input.
  const std::vector<CancelCase> cases = {
      // Reads: <TABLE>, <TR>, <TD>, A; the fourth is in a cell.
      {"InCell", "<TABLE><TR><TD>A</TD></TR></TABLE>", 4},
      // Reads: <TABLE>, <CAPTION>, then the caption text.
      {"ReadingCaption", "<TABLE><CAPTION>C</CAPTION><TR><TD>A</TD></TR></TABLE>", 3},
      {"PastEndOfInputInOpenTable", "<TABLE><TR><TD>A</TD></TR>", 300},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCancelledAtRead(c.page, c.cancel_at_report);
  }
}

// Every table starts from an empty grid: nothing of the first shows in the
// second, and the second's spans come only from its own tags.
TEST(Tables, EachTableStartsEmpty) {
  // The first table leaves a caption, a third column and a row span that reaches down to row 3. If
  // the marks of that span survived, F and G would be pushed out of the first column of the second
  // table.
  const PageRun run = ConvertPage(
      "<TABLE><CAPTION>One</CAPTION><TR><TD ROWSPAN=3>A</TD><TD>B</TD><TD>C</TD></TR>"
      "<TR><TD>D</TD></TR></TABLE>"
      "<TABLE><TR><TD>E</TD></TR><TR><TD>F</TD></TR><TR><TD>G</TD></TR></TABLE>",
      Settings{.wrap = false});
  ASSERT_EQ(run.outcome, RunOutcome::Completed);
  // Index 4 is the end of the line between the tables and index 5 the second caption, empty
  // although the first table had one. ROWSPAN=3 adds no line to the first table, which has two row
  // tags and gives two row lines.
  const std::vector<std::string> expected = {"", "One",  "A   B   C   ", "    D       ", "",
                                             "", "E   ", "F   ",         "G   ",         ""};
  EXPECT_EQ(run.lines, expected);
}

}  // namespace
}  // namespace sorvelin::test
