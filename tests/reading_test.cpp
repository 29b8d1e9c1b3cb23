// The token reader and the tag classes, driven directly over prepared chunks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage.h"
#include "page_run.h"
#include "stages.h"

namespace sorvelin {
namespace {

using test::RecordingProgress;

// Copies the bytes unchanged, without any conversion, so text outside ASCII passes through too.
// The copy also stays valid when the next read replaces the token.
std::string Ascii(std::string_view text) { return std::string(text); }

// A snapshot of the reader's state after one read. The defaulted comparison covers all five
// fields, so an expected list pins the position and the absorbed count as well as the token.
struct ReadResult {
  std::string kind;  // "text", "tag" or "end"
  std::string text;  // the token's text or its classified tag text
  int tag_class;
  int line_index;
  int absorbed;
  bool operator==(const ReadResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadResult& r) {
  return out << "{" << r.kind << " '" << r.text << "' class " << r.tag_class << " line " << r.line_index
             << " absorbed " << r.absorbed << "}";
}

class ReaderTest : public ::testing::Test {
 protected:
  // Fills the slots from 0 and sets the last one, but neither clears slots filled earlier nor
  // resets the reading position. A test that loads several pages has to bring in a fresh state
  // between them.
  void SetChunks(const std::vector<std::string>& chunks) {
    for (size_t i = 0; i < chunks.size(); ++i) state_.SourceLines.Set(static_cast<int>(i), chunks[i]);
    state_.LastLine = static_cast<EngineInt>(chunks.size() - 1);
  }

  ReadResult Read() {
    ReadClassifiedToken(state_, progress_);
    const Token& t = state_.Current;
    // Whatever is neither text nor tag is reported as "end". The text is then the TokenText left
    // by the previous read, which is why the expected end entries below repeat the last text.
    std::string kind = t.Kind == KindText ? "text" : t.Kind == KindTag ? "tag" : "end";
    return {kind, Ascii(t.Kind == KindTag ? std::string_view(CurrentTagText(state_)) : t.TokenText), state_.Class,
            state_.LineIndex,
            state_.AbsorbedCount};
  }

  std::vector<ReadResult> ReadUntilEnd() {
    std::vector<ReadResult> results;
    // The limit keeps a reader that fails to reach the end from looping forever. The end itself is
    // part of the returned list.
    for (int i = 0; i < 100; ++i) {
      results.push_back(Read());
      if (results.back().kind == "end") break;
    }
    return results;
  }

  ConversionState state_;
  RecordingProgress progress_;
};

// The class depends on how the tag begins, not on its whole name: PARAM counts as P, LINK as LI
// and THEAD as TH, while TBODY and TT match nothing. Blanks around the tag are trimmed and ASCII
// letters are raised, but the bytes of a double-byte character stay as they are.
TEST(ClassifyTag, PrefixTableDecidesTheClass) {
  const struct {
    const char* tag;
    int tag_class;
    const char* normalised;
  } cases[] = {
      {"BR", TagBreak, "BR"},
      {"br", TagBreak, "BR"},
      {"P", TagBreak, "P"},
      {"PRE", TagBreak, "PRE"},
      {"PARAM", TagBreak, "PARAM"},
      {"PALIGN=center", TagBreak, "PALIGN=CENTER"},
      {"/P", TagOther, "/P"},
      {"TITLE", TagTitle, "TITLE"},
      {"/title", TagTitleEnd, "/TITLE"},
      {"HEAD", TagHead, "HEAD"},
      {"/HEAD", TagHeadEnd, "/HEAD"},
      {"HR", TagRule, "HR"},
      {"UL", TagUnorderedList, "UL"},
      {"/UL", TagUnorderedListEnd, "/UL"},
      {"OLSTART=3", TagOrderedList, "OLSTART=3"},
      {"/OL", TagOrderedListEnd, "/OL"},
      {"LI", TagListItem, "LI"},
      {"LINKREL=x", TagListItem, "LINKREL=X"},
      {"!--note--", TagComment, "!--NOTE--"},
      {"TABLE", TagTable, "TABLE"},
      {"/TABLE", TagTableEnd, "/TABLE"},
      {"CAPTION", TagCaption, "CAPTION"},
      {"/CAPTION", TagCaptionEnd, "/CAPTION"},
      {"TR", TagRow, "TR"},
      {"tdcolspan=2", TagDataCell, "TDCOLSPAN=2"},
      {"TH", TagHeaderCell, "TH"},
      {"THEAD", TagHeaderCell, "THEAD"},
      {"/THEAD", TagHeaderCellEnd, "/THEAD"},
      {"/TR", TagRowEnd, "/TR"},
      {"/TD", TagDataCellEnd, "/TD"},
      {"/TH", TagHeaderCellEnd, "/TH"},
      {"/HTML", TagDocumentEnd, "/HTML"},
      {"/htm", TagDocumentEnd, "/HTM"},
      {"HTML", TagOther, "HTML"},
      {"BODY", TagOther, "BODY"},
      {"B", TagOther, "B"},
      {"H1", TagOther, "H1"},
      {"TT", TagOther, "TT"},
      {"TBODY", TagOther, "TBODY"},
      {"!DOCTYPE", TagOther, "!DOCTYPE"},
      {"", TagOther, ""},
      {"  br  ", TagBreak, "BR"},
      {"/", TagOther, "/"},
      {"\x82\x82r", TagOther, "\x82\x82R"},  // full-width b stays
  };
  for (const auto& c : cases) {
    ConversionState state;
    state.Current.TagBytes = c.tag;
    ClassifyTag(state);
    EXPECT_EQ(state.Class, c.tag_class) << c.tag;
    EXPECT_EQ(Ascii(state.Current.TagText), c.normalised) << c.tag;
  }
}

// The reader classes a tag from the page's bytes with one load past the tag,
// ClassifyTag from the tag alone: the two must agree wherever the tag sits,
// right at the end of the page (no room for the load) or with text after it.
TEST(ClassifyTag, ReadingClassesTagsAsClassifyTagDoes) {
  // Mixes the letters that begin the classed tags, in both cases, with blanks, punctuation and
  // Shift_JIS lead bytes. It must not contain '>', which would end the tag early and make the
  // reader see a different tag from the one passed to ClassOfTag.
  constexpr std::string_view kAlphabet = "bBrRpPtTdDhHiIlLuUoOcCaAeEmM!-/ \t\x81\x82\x9F\xE0";
  // A fixed seed with the plain remainder gives the same tags everywhere; the standard fixes the
  // output of mt19937, but not that of its distributions.
  std::mt19937 random(20261220);
  std::vector<std::string> tags = {"", "/", "P", "p", "BR", "/TD", "/t", "!-", "!--", "  tr", "\x82P", "/\x82"};
  for (int i = 0; i < 3000; ++i) {
    std::string tag(random() % 11, ' ');
    for (char& c : tag) c = kAlphabet[random() % kAlphabet.size()];
    tags.push_back(tag);
  }
  int classified = 0;
  for (const std::string& tag : tags) {
    for (const std::string after : {"", "x", "text after the tag"}) {
      ConversionState state;
      state.SourceLines.Set(0, "<" + tag + ">" + after);
      state.LastLine = 0;
      RecordingProgress progress;
      ReadClassifiedToken(state, progress);
      ASSERT_EQ(state.Current.Kind, KindTag);
      // Saved first, because ClassifyTag below writes its own answer into the same field.
      const TagClass read_class = state.Class;
      ClassifyTag(state);
      ASSERT_EQ(read_class, state.Class) << "'" << tag << "' then '" << after << "'";
      ASSERT_EQ(ClassOfTag(tag), state.Class) << tag;
      if (state.Class != TagOther) ++classified;
    }
  }
  EXPECT_GT(classified, 100);  // the random tags reach the classes, not only TagOther
}

TEST_F(ReaderTest, CutsTextAndTagsAtAngleBrackets) {
  // The reader looks at 32 bytes at once before it searches further: the
  // longer chunks put brackets on both sides of that edge.
  const std::string a31(31, 'a');
  // With 31 letters in front, the "<" is the 32nd byte, the last of the first look, and its ">"
  // falls beyond it. Forty letters fill that look without showing any bracket.
  const std::string b40(40, 'b');
  // A ">" with no open "<" is plain text. Inside a tag the first ">" ends it, even between quotes,
  // and a second "<" is just part of the tag.
  const struct {
    std::string chunk;
    std::vector<std::pair<std::string, std::string>> tokens;  // kind, text
  } cases[] = {
      {"a>b<B>c", {{"text", "a>b"}, {"tag", "B"}, {"text", "c"}}},
      {"<A<B>x", {{"tag", "A<B"}, {"text", "x"}}},
      {"<>", {{"tag", ""}}},
      {"<AHREF=\"a>b\">c", {{"tag", "AHREF=\"A"}, {"text", "b\">c"}}},
      {"\x93\xfa<BR>\xb1", {{"text", "\x93\xfa"}, {"tag", "BR"}, {"text", "\xb1"}}},
      {"<" + std::string(30, 'A') + ">" + b40, {{"tag", std::string(30, 'A')}, {"text", b40}}},
      {a31 + "<B>" + b40, {{"text", a31}, {"tag", "B"}, {"text", b40}}},
      {"<" + b40 + ">x", {{"tag", std::string(40, 'B')}, {"text", "x"}}},
      {"a>b<B>" + b40, {{"text", "a>b"}, {"tag", "B"}, {"text", b40}}},
      {"a>" + b40 + "<B>c", {{"text", "a>" + b40}, {"tag", "B"}, {"text", "c"}}},
      {a31 + ">" + b40 + "<I>", {{"text", a31 + ">" + b40}, {"tag", "I"}}},
      {b40 + "<I>" + a31, {{"text", b40}, {"tag", "I"}, {"text", a31}}},
      {"<>" + b40, {{"tag", ""}, {"text", b40}}},
      {b40 + b40, {{"text", b40 + b40}}},
  };
  for (const auto& c : cases) {
    ConversionState fresh;
    // Empties the slots of the previous case; the position fields are reset by hand below. Token
    // and class carry over, which does no harm as only the kind and text of tokens read afterwards
    // are compared.
    std::swap(state_.SourceLines, fresh.SourceLines);
    state_.LineIndex = 0;
    state_.AbsorbedCount = 0;
    state_.ChunkPosition = 0;
    SetChunks({c.chunk});
    std::vector<std::pair<std::string, std::string>> got;
    for (const ReadResult& r : ReadUntilEnd()) {
      if (r.kind != "end") got.emplace_back(r.kind, r.text);
    }
    EXPECT_EQ(got, c.tokens) << c.chunk;
  }
}

TEST_F(ReaderTest, ExtensionsJoinChunksWithoutRepeatingOrSkippingAny) {
  // An extension appends the following slots to the current one and counts them as absorbed. In
  // the first case slot 1 joins slot 0, so once the joined chunk is used up the reader goes on at
  // 0 + 1 + 1 = 2 and the count returns to 0. In the second, three slots are absorbed in two steps
  // and reading resumes at slot 4. The end lies one slot past the last.
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<ReadResult> reads;
  } cases[] = {
      {"one extension, then the chunk after the absorbed one",
       {"x<A", "B>y", "z"},
       {{"text", "x", TagOther, 0, 1},  // the "<" left open behind x extends at once
        {"tag", "AB", TagOther, 0, 1},
        {"text", "y", TagOther, 0, 1},
        {"text", "z", TagOther, 2, 0},
        {"end", "z", TagOther, 3, 0}}},
      {"a second extension continues after the chunks already absorbed",
       {"<A", "B", "C>q<D", "E>r", "s"},
       {{"tag", "ABC", TagOther, 0, 2},
        {"text", "q", TagOther, 0, 3},
        {"tag", "DE", TagOther, 0, 3},
        {"text", "r", TagOther, 0, 3},
        {"text", "s", TagOther, 4, 0},
        {"end", "s", TagOther, 5, 0}}},
  };
  for (const auto& c : cases) {
    ConversionState fresh;
    std::swap(state_, fresh);
    SetChunks(c.chunks);
    EXPECT_EQ(ReadUntilEnd(), c.reads) << c.name;
  }
}

TEST_F(ReaderTest, EmptySlotWithinTheLastChunkGivesOneEmptyText) {
  SetChunks({"a", ""});
  const std::vector<ReadResult> expected = {
      {"text", "a", TagOther, 0, 0},
      {"text", "", TagOther, 1, 0},
      {"end", "", TagOther, 2, 0},
  };
  EXPECT_EQ(ReadUntilEnd(), expected);
}

TEST_F(ReaderTest, EndOfInputKeepsTheLastTokenAndItsClass) {
  SetChunks({"x<HR>"});
  EXPECT_EQ(Read().kind, "text");
  EXPECT_EQ(Read().tag_class, TagRule);
  // Reaching the end classifies nothing, so the class is still that of the HR. Code that looks at
  // the class has to check the kind first.
  const ReadResult end = Read();
  EXPECT_EQ(end.kind, "end");
  EXPECT_EQ(end.tag_class, TagRule);
  EXPECT_EQ(Ascii(state_.Current.TokenText), "");
}

TEST_F(ReaderTest, WalkPastTheEndFailsWhenItReachesSlot2001) {
  SetChunks({"a"});
  EXPECT_EQ(Read().kind, "text");
  int ends = 0;
  try {
    // Left only by the exception, or by the assertion if a read returns something other than the
    // end. Each further read at the end moves on by one slot.
    for (;;) {
      ASSERT_EQ(Read().kind, "end");
      ++ends;
    }
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, kSubscriptOutOfRange);
  }
  EXPECT_EQ(ends, 2000);  // slots 1 to 2000 are walked, 2001 fails
  // One report for the text and one for each of the 2000 ends; the read that fails gives none.
  EXPECT_EQ(progress_.reports, 2001);
}

TEST_F(ReaderTest, UnclosedTagFailsOncePastTheLastSlot) {
  SetChunks({"a<b", "c"});
  try {  // the text before the "<" is never returned: its read extends first
    Read();
    // Without this, a read that returned normally would let the test pass unnoticed.
    FAIL() << "an unclosed tag must fail the run";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, kSubscriptOutOfRange);
  }
}

TEST_F(ReaderTest, FirstAngleBracketsBeyond32767FailTheRead) {
  // Positions count from 1 and 32767 is the highest allowed, so the character right after this
  // padding stands exactly on the limit.
  const std::string pad32766(32766, 'a');
  const struct {
    std::string chunk;
    bool fails;
  } cases[] = {
      {pad32766.substr(1) + "<>", false},  // "<" at 32766, ">" at 32767
      {pad32766 + "<B>", true},            // ">" at 32769
      {"a>" + pad32766 + "<B>", true},     // "<" at 32769 behind an early ">"
      {pad32766 + ">", false},             // ">" at 32767, no "<" at all
      {pad32766 + "a>", true},             // ">" at 32768 fails even without a "<"
      {"<" + pad32766 + ">", true},        // ">" at 32768 behind a "<"
  };
  for (const auto& c : cases) {
    ConversionState state;
    state.SourceLines.Set(0, c.chunk);
    state.LastLine = 0;
    bool failed = false;
    try {
      ReadClassifiedToken(state, progress_);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, kOverflow);
      failed = true;
    }
    // Compared in both directions, so a read that fails too early is caught as well as one that
    // fails to fail.
    EXPECT_EQ(failed, c.fails) << c.chunk.size();
  }
}

TEST_F(ReaderTest, PositionsCountFromTheFirstUnreadCharacter) {
  std::string chunk;
  while (chunk.size() < 40000) chunk += "<B>xy";
  SetChunks({chunk});
  int tokens = 0;
  while (Read().kind != "end") ++tokens;
  // Each "<B>xy" is 5 characters and gives 2 tokens, so 40000 characters give 16000. The chunk is
  // longer than 32767, yet no read overflows, because the next brackets are always near the unread
  // part's start.
  EXPECT_EQ(tokens, 16000);
}

TEST_F(ReaderTest, ExtensionPositionIsCheckedToo) {
  // Taken alone, the second chunk has its ">" at 32767, which is still allowed. Only the
  // characters joined in front of it push it over the limit.
  SetChunks({"<A", std::string(32766, 'b') + ">"});
  EXPECT_THROW(Read(), RunError);  // the ">" lands at 32768 of the joined chunk
}

TEST_F(ReaderTest, EveryReadReportsTheLineBeingBuilt) {
  SetChunks({"a"});
  // The report names the output line under construction, not the input slot being read, which is
  // still 0 here.
  state_.OutLine = 12;
  Read();
  EXPECT_EQ(progress_.last_text, "( 12行目処理中)");
  Read();  // the end of input reports too
  EXPECT_EQ(progress_.reports, 2);
}

TEST_F(ReaderTest, CancelRequestEndsTheReadBeforeAnyToken) {
  SetChunks({"abc"});
  // The request is answered at the very first report. That the kind is still KindNone shows that
  // reporting comes before any token is stored.
  progress_.cancel_at_report = 1;
  EXPECT_THROW(Read(), RunCancelled);
  EXPECT_EQ(state_.Current.Kind, KindNone);
}

TEST(NumberText, SignPlaceThenDigits) {
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(7), " 7");
  EXPECT_EQ(NumberText(2000), " 2000");
  EXPECT_EQ(NumberText(-3), "-3");
  // The lowest 16-bit value has no positive counterpart in 16 bits, so it checks that the digits
  // are not lost in a change of sign. The minus takes the place that a blank holds for the other
  // numbers.
  EXPECT_EQ(NumberText(-32768), "-32768");
}

}  // namespace
}  // namespace sorvelin
