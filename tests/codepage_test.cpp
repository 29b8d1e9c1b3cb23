// Code page 932 bytes: their character codes, and stepping over their
// characters, which every count of the engine goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "codepage.h"
#include "stages.h"

namespace sorvelin {
namespace {

TEST(Cp932, BytesBecomeOneCodePerCharacterAndBack) {
  const struct {
    const char* name;
    std::string bytes;
    CharacterCodes codes;
  } cases[] = {
      {"ASCII", "aZ<", u"aZ<"},
      {"double-byte", "\x81\x7c\x81\x45", {0x817C, 0x8145}},
      {"trail bytes 0x40 and 0xFC", "\x88\x40\x9f\xfc\xe0\x80\xfc\x7e", {0x8840, 0x9FFC, 0xE080, 0xFC7E}},
      {"half-width katakana", "\xb1\xdf", {0xB1, 0xDF}},
      {"stray lead byte", "\x81 ", {0x81, 0x20}},
      {"lead byte before an invalid trail", "\x82\x7f", {0x82, 0x7F}},
      {"lead byte at the end", "a\xe0", {u'a', 0xE0}},
      {"0xFD to 0xFF are single", "\xfd\xfe\xff", {0xFD, 0xFE, 0xFF}},
      {"unassigned pair", "\x85\x40", {0x8540}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeCp932(c.bytes), c.codes) << c.name;
    EXPECT_EQ(EncodeCp932(c.codes), c.bytes) << c.name;
  }
}

struct SteppingCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> characters;  // the bytes cut into characters
};

void PrintTo(const SteppingCase& c, std::ostream* os) { *os << c.name; }

class Stepping : public testing::TestWithParam<SteppingCase> {};

// Walking, counting and skipping all cut the bytes where the character codes
// do, so a count in bytes and one in codes never differ.
TEST_P(Stepping, CutsTheBytesIntoTheirCharacters) {
  const SteppingCase& c = GetParam();
  std::vector<std::string> walked;
  for (std::size_t at = 0; at < c.bytes.size(); at += CharacterBytes(c.bytes, at)) {
    walked.push_back(c.bytes.substr(at, CharacterBytes(c.bytes, at)));
  }
  EXPECT_EQ(walked, c.characters);
  EXPECT_EQ(CountCharacters(c.bytes), c.characters.size());
  EXPECT_EQ(CountCharacters(c.bytes), DecodeCp932(c.bytes).size());
  std::size_t offset = 0;
  for (std::size_t n = 0; n <= c.characters.size() + 1; ++n) {
    EXPECT_EQ(SkipCharacters(c.bytes, n), std::min(offset, c.bytes.size())) << "skipping " << n;
    if (n < c.characters.size()) offset += c.characters[n].size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cp932, Stepping,
    testing::Values(SteppingCase{"Empty", "", {}}, SteppingCase{"Ascii", "ab<", {"a", "b", "<"}},
                    SteppingCase{"Pairs", "\x82\xa0\x81\x7c", {"\x82\xa0", "\x81\x7c"}},
                    SteppingCase{"LeadByteAtTheEnd", "a\x82", {"a", "\x82"}},
                    SteppingCase{"LeadByteAlone", "\x82", {"\x82"}},
                    // Trail bytes that look like ASCII belong to their lead byte...
                    SteppingCase{"TrailLikeBackslash",
                                 "\x95\x5c"
                                 "a",
                                 {"\x95\x5c", "a"}},
                    SteppingCase{"TrailLikeLetters", "\x83\x53\x83\x73", {"\x83\x53", "\x83\x73"}},
                    // ... and "<", ">", "&", CR and LF never are one: the lead stands alone.
                    SteppingCase{"LeadBeforeOpen", "\x82<", {"\x82", "<"}},
                    SteppingCase{"LeadBeforeClose", "\x82>", {"\x82", ">"}},
                    SteppingCase{"LeadBeforeAmpersand", "\x82&", {"\x82", "&"}},
                    SteppingCase{"LeadBeforeLineBreak", "\x82\r\n", {"\x82", "\r", "\n"}},
                    SteppingCase{"LeadBeforeDel", "\x82\x7f", {"\x82", "\x7f"}},
                    // A trail byte that looks like a lead byte is still a trail byte.
                    SteppingCase{"TrailLikeLead", "\x81\x81\x81", {"\x81\x81", "\x81"}},
                    SteppingCase{
                        "UnassignedPairs", "\x85\x40\xf0\x40\xfc\xfc", {"\x85\x40", "\xf0\x40", "\xfc\xfc"}},
                    SteppingCase{"KatakanaIsSingle", "\xb1\xdf", {"\xb1", "\xdf"}},
                    SteppingCase{"NoLeadAbove0xFC", "\xfd\x40", {"\xfd", "\x40"}}),
    test::CaseName());

TEST(Cp932, FindsOnlyACharacterOfItsOwnNotATrailByte) {
  const struct {
    std::string bytes;
    std::size_t found;
  } cases[] = {
      {"COLSPAN", 3},
      {"\x83\x53S", 2},  // the first "S" is the trail byte of a katakana
      {"\x83\x53", std::string::npos},
      {"\x81\x81S", 2},  // a trail byte like a lead byte does not lead again
      {"\x82"
       "S",
       std::string::npos},  // right after a lead byte, "S" is its trail byte
      {"\x82<S", 2},        // a lead byte before "<" stands alone
  };
  for (const auto& c : cases) EXPECT_EQ(FindCharacter(c.bytes, 'S'), c.found) << c.bytes;
}

TEST(Cp932, UpperCasesLettersButNotTrailBytes) {
  const struct {
    std::string bytes;
    std::string upper;
  } cases[] = {
      {"br", "BR"},
      {"tdcolspan=2", "TDCOLSPAN=2"},
      {"\x82\x82r", "\x82\x82R"},  // full-width b keeps its trail byte
      {"\x83\x61\x83\x7a"
       "a",
       "\x83\x61\x83\x7a"
       "A"},                                                       // trails like a and z
      {"abcdefgh\x83\x61ijklmnopq", "ABCDEFGH\x83\x61IJKLMNOPQ"},  // past eight bytes at once
      {"\x82"
       "a",
       "\x82"
       "a"},  // "a" after a lead is its trail
      {"`az{@", "`AZ{@"},
  };
  for (const auto& c : cases) {
    std::string text = c.bytes;
    UpperCaseAscii(text.data(), text.size());
    EXPECT_EQ(text, c.upper) << c.bytes;
  }
}

// The loader takes a page in read blocks; a double-byte character whose
// bytes fall into two blocks is kept whole, and a lead byte at the end of a
// block is judged by the first byte of the next.
TEST(Cp932, PagesLoadAlikeInEveryBlockSize) {
  const std::string pages[] = {
      "\x82\xa0<B>\x82\xa0\x95\x5c\r\n\x81\x7c&\x82",
      "a\x82\r\nb\x82<\x83\x53S\x81\x81\x81",
      "\x81\x40\x81\x40\x81\x40 \x82\n\x82\x82",
  };
  for (const std::string& page : pages) {
    ConversionState whole;
    SourceLoader loader(whole);
    loader.Feed(page);
    loader.Finish();
    const std::string expected(whole.SourceLines[0]);
    for (std::size_t block = 1; block < page.size(); ++block) {
      ConversionState state;
      SourceLoader blocks(state);
      for (std::size_t at = 0; at < page.size(); at += block)
        blocks.Feed(std::string_view(page).substr(at, block));
      blocks.Finish();
      EXPECT_EQ(std::string(state.SourceLines[0]), expected) << "blocks of " << block;
    }
  }
  ConversionState state;
  SourceLoader loader(state);
  loader.Feed("\x82");
  loader.Feed("\xa0\x82");
  loader.Feed(" \x82");
  loader.Finish();
  EXPECT_EQ(std::string(state.SourceLines[0]), "\x82\xa0");
}

}  // namespace
}  // namespace sorvelin
