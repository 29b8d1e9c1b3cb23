// The codes the engine gets for characters that decoded references name:
// the code page's own, or a borrowed code the page does not use, carried out
// as the character itself; and the display width of every carried code.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>

#include "carrying.h"

namespace sorvelin::codec {
namespace {

// These tests drive PageCarrier, which is built from a page's code page 932 bytes and the
// characters already carried for it, and which hands out a code for each character it is asked
// about. Two tables check single characters, one for the code and one for the display width looked
// up by that code. The plain tests follow the state that builds up between CodeOf calls: codes
// kept, codes skipped and characters left without one. The last test passes the collected map to
// EncodeText to get the characters back.
struct CodeCase {
  const char* name;
  char32_t character;
  unsigned code;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class CodesOfCharacters : public testing::TestWithParam<CodeCase> {};

TEST_P(CodesOfCharacters, AreTheCodePagesOwnOrCarried) {
  // A new carrier for each case: both carried characters in the table expect 0xF040, the first
  // borrowed code, which only an unused carrier gives.
  PageCarrier carrier("", {});
  EXPECT_EQ(carrier.CodeOf(GetParam().character), GetParam().code);
}

// An expected code of 0 means the character gets neither a code of the page nor a borrowed one.
INSTANTIATE_TEST_SUITE_P(Characters, CodesOfCharacters,
                         testing::Values(CodeCase{"Ascii", U'A', 0x41}, CodeCase{"Hiragana", U'あ', 0x82A0},
                                         CodeCase{"HalfWidthKatakana", U'\uFF71', 0xB1},
                                         CodeCase{"NecRow13", U'①', 0x8740},
                                         CodeCase{"IbmKanjiTakenAsWindowsDoes", U'髙', 0xFBFC},
                                         CodeCase{"WaveDashFolded", U'\u301C', 0x8160},
                                         CodeCase{"EmDashFolded", U'\u2014', 0x815C},
                                         CodeCase{"MinusSignFolded", U'\u2212', 0x817C},
                                         CodeCase{"C1ControlHasNoCode", U'\u0085', 0},
                                         CodeCase{"LackedCharacterCarried", U'\u00E9', 0xF040},
                                         CodeCase{"EmojiCarried", U'\U0001F600', 0xF040}),
                         [](const testing::TestParamInfo<CodeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CarriedCharacters, TakeOneCodeEachAndKeepIt) {
  PageCarrier carrier("", {});
  EXPECT_EQ(carrier.CodeOf(U'é'), 0xF040u);
  EXPECT_EQ(carrier.CodeOf(U'ü'), 0xF041u);
  EXPECT_EQ(carrier.CodeOf(U'é'), 0xF040u);
  EXPECT_EQ(carrier.carried(), (CarriedCharacters{{0xF040, U'é'}, {0xF041, U'ü'}}));
}

// The literal is split because the b after \x40 would otherwise be read as a further hex digit.
TEST(CarriedCharacters, NeverTakeACodeThePageUses) {
  // The page itself has F040 and F041 (user-defined characters of its own).
  PageCarrier carrier(
      "a\xF0\x40"
      "b\xF0\x41",
      {});
  EXPECT_EQ(carrier.CodeOf(U'é'), 0xF042u);
}

TEST(CarriedCharacters, GoOnFromThoseOfTheDecodedPage) {
  // Decoding carried ß under F040; its page holds that code.
  PageCarrier carrier("\xF0\x40", {{0xF040, U'ß'}});
  // The map passed in already pairs ß with F040, so ß gets that code again and é takes the next
  // one, F041.
  EXPECT_EQ(carrier.CodeOf(U'ß'), 0xF040u);
  EXPECT_EQ(carrier.CodeOf(U'é'), 0xF041u);
}

TEST(CarriedCharacters, BecomeGetaMarksOnceNoCodeIsLeft) {
  PageCarrier carrier("", {});
  char32_t character = 0x10000;  // each a character code page 932 lacks
  unsigned last = 0;
  // The increment comes after the call, so on leaving the loop character is one past the first
  // that found no code. That failed call is the one uncarried() has counted.
  while ((last = carrier.CodeOf(character++)) != kGetaMark) {
    // Bounds the loop at 65,536 characters in case the geta mark never comes.
    ASSERT_LT(character, 0x20000u) << "no end to the codes";
  }
  EXPECT_EQ(carrier.uncarried(), 1u);
  EXPECT_EQ(carrier.CodeOf(character), kGetaMark);
  EXPECT_EQ(carrier.uncarried(), 2u);
  // Those already carried keep their codes.
  EXPECT_EQ(carrier.CodeOf(0x10000), 0xF040u);
}

struct WidthCase {
  const char* name;
  char32_t character;
  int width;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class CarriedWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(CarriedWidths, FollowEastAsianWidth) {
  PageCarrier carrier("", {});
  // CarriedWidth takes a code and not a character, so CodeOf must run first to enter the
  // character.
  const unsigned code = carrier.CodeOf(GetParam().character);
  EXPECT_EQ(carrier.CarriedWidth(code), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, CarriedWidths,
    testing::Values(WidthCase{"LatinLetter", U'é', 1}, WidthCase{"SharpS", U'ẞ', 1},
                    WidthCase{"NoBreakSpace", U'\u00A0', 1}, WidthCase{"Emoji", U'\U0001F600', 2},
                    WidthCase{"KanjiBeyondTheCodePage", U'\U00020BB7', 2},  // 𠮷
                    WidthCase{"HangulSyllable", U'\uAC00', 2}, WidthCase{"AmbiguousMiddleDot", U'\u00B7', 1},
                    WidthCase{"FullwidthWon", U'\uFFE6', 2}, WidthCase{"HalfwidthHangul", U'\uFFA1', 1}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// The table the codec keeps is ICU's East Asian Width, every character of it.
TEST(CarriedWidths, AreIcusEastAsianWidthForEveryCharacter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const int property = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    // Only Wide and Fullwidth count as two columns; Ambiguous falls in with the narrow ones, as
    // the middle dot in the table above does.
    const int width = property == U_EA_WIDE || property == U_EA_FULLWIDTH ? 2 : 1;
    // Stops at the first mismatch, as one wrong range could otherwise report thousands.
    ASSERT_EQ(EastAsianWidth(c), width) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(CarriedWidths, AreZeroForCodesThatCarryNothing) {
  PageCarrier carrier("", {{0xF040, U'é'}});
  EXPECT_EQ(carrier.CarriedWidth(0xF040), 1);
  EXPECT_EQ(carrier.CarriedWidth(0xF041), 0);
  // 82A0 is あ in the page's own table, yet its width here is 0, because only carried codes are
  // looked up.
  EXPECT_EQ(carrier.CarriedWidth(0x82A0), 0);
}

TEST(CarriedCharacters, ComeOutAsThemselvesInUtf8) {
  PageCarrier carrier("", {});
  const unsigned code = carrier.CodeOf(U'é');
  // The engine's text holds a code as lead byte then trail byte, so F040 becomes F0 40.
  const std::string text{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '\r', '\n'};
  EXPECT_EQ(EncodeText(text, carrier.carried(), OutputEncoding::Utf8, Newline::Lf).bytes, "\u00E9\n");
  const EncodedText cp932 = EncodeText(text, carrier.carried(), OutputEncoding::Cp932, Newline::CrLf);
  EXPECT_EQ(cp932.bytes, "\x81\xAC\r\n");
  EXPECT_EQ(cp932.substituted, 1u);
}

}  // namespace
}  // namespace sorvelin::codec
