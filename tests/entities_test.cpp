// Character references as HTML reads them: the named entities of HTML 4 and
// numeric references.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cases.h"
#include "entities.h"

namespace sorvelin::test {
namespace {

TEST(NamedEntities, AreTheWholeOfHtml4) {
  // The three sets hold 96 Latin-1 characters, 124 symbols and 32 special characters, which add up
  // to 252. A dropped or doubled table entry changes the sum.
  EXPECT_EQ(NamedEntities().size(), 252u);
  // One of each of the three sets, at both ends of each.
  EXPECT_EQ(NamedEntityCharacter("nbsp"), U'\u00A0');
  EXPECT_EQ(NamedEntityCharacter("yuml"), U'\u00FF');
  EXPECT_EQ(NamedEntityCharacter("fnof"), U'\u0192');
  EXPECT_EQ(NamedEntityCharacter("diams"), U'\u2666');
  EXPECT_EQ(NamedEntityCharacter("quot"), U'"');
  EXPECT_EQ(NamedEntityCharacter("euro"), U'\u20AC');
}

// Case carries meaning: "Agrave" and "agrave" are different characters, so folding it would merge
// them. A spelling that matches neither, such as "AGRAVE", gives no value, and so does the empty
// name.
TEST(NamedEntities, AreCaseSensitive) {
  EXPECT_EQ(NamedEntityCharacter("Agrave"), U'\u00C0');
  EXPECT_EQ(NamedEntityCharacter("agrave"), U'\u00E0');
  EXPECT_EQ(NamedEntityCharacter("AGRAVE"), std::nullopt);
  EXPECT_EQ(NamedEntityCharacter("hellip"), U'\u2026');
  EXPECT_EQ(NamedEntityCharacter("Hellip"), std::nullopt);
  EXPECT_EQ(NamedEntityCharacter(""), std::nullopt);
  EXPECT_EQ(NamedEntityCharacter("apos"), std::nullopt);  // XML's, not HTML 4's
}

// The length runs from the "&" through the semicolon if there is one: "&#98;" inside "ab&#98;c"
// gives 5, and "&#65 b" gives 4. With length 0 the character is not looked at.
struct ReferenceCase {
  const char* name;
  std::string text;    // the reference is read at its first "&"
  std::size_t length;  // 0: no reference
  char32_t character;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class References : public testing::TestWithParam<ReferenceCase> {};

TEST_P(References, ReadAsHtmlReadsThem) {
  const ReferenceCase& c = GetParam();
  // All the case texts contain an "&", so the position is valid even where no reference follows.
  const std::size_t at = c.text.find('&');
  const std::optional<CharacterReference> bytes = ReadCharacterReference(c.text, at);
  // The same text is read again as 16-bit units, and both forms must agree. Copying byte by byte
  // is a correct conversion just because the case texts are ASCII.
  const std::u16string codes(c.text.begin(), c.text.end());
  const std::optional<CharacterReference> wide = ReadCharacterReference(codes, at);
  if (c.length == 0) {
    EXPECT_FALSE(bytes.has_value());
    EXPECT_FALSE(wide.has_value());
    return;
  }
  // The fatal assertion ends the test here, before an empty optional is dereferenced below.
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->length, c.length);
  EXPECT_EQ(static_cast<unsigned>(bytes->character), static_cast<unsigned>(c.character));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->length, c.length);
  EXPECT_EQ(static_cast<unsigned>(wide->character), static_cast<unsigned>(c.character));
}

// Numeric references may end without a semicolon, at the first character that is no digit:
// "&#x41g;" stops after 5 characters. Named ones need it. 1114111 is 0x10FFFF, the last code
// point; 0x110000 is one more and gives U+FFFD, as do zero and surrogates. The 23 nines exceed 64
// bits, yet all of them count towards the length: 2 + 23 + 1 = 26. Numbers 128 to 159 are taken as
// Windows-1252, so 150 becomes U+2013, while the unassigned 129 stays U+0081.
INSTANTIATE_TEST_SUITE_P(
    Text, References,
    testing::Values(
        ReferenceCase{"Decimal", "&#12354;", 8, U'あ'}, ReferenceCase{"Hexadecimal", "&#x3042;", 8, U'あ'},
        ReferenceCase{"UpperCaseHex", "&#X30A2;x", 8, U'ア'},
        ReferenceCase{"HexDigitsInAnyCase", "&#x1F60a;", 9, U'\U0001F60A'},
        ReferenceCase{"DecimalWithoutSemicolon", "&#65 b", 4, U'A'},
        ReferenceCase{"HexEndsAtNonHexDigit", "&#x41g;", 5, U'A'},
        ReferenceCase{"ReadInsideText", "ab&#98;c", 5, U'b'}, ReferenceCase{"NoDigits", "&#;", 0, 0},
        ReferenceCase{"HexWithoutDigits", "&#x;", 0, 0},
        ReferenceCase{"ZeroIsReplacement", "&#0;", 4, U'\uFFFD'},
        ReferenceCase{"SurrogateIsReplacement", "&#xD800;", 8, U'\uFFFD'},
        ReferenceCase{"BeyondUnicodeIsReplacement", "&#x110000;", 10, U'\uFFFD'},
        ReferenceCase{"EndlessDigitsDoNotOverflow", "&#99999999999999999999999;", 26, U'\uFFFD'},
        ReferenceCase{"LastCharacter", "&#1114111;", 10, U'\U0010FFFF'},
        ReferenceCase{"Windows1252Range", "&#150;&#133;", 6, U'\u2013'},
        ReferenceCase{"Windows1252Unassigned", "&#129;", 6, U'\u0081'},
        ReferenceCase{"Named", "&hellip;", 8, U'\u2026'},
        ReferenceCase{"LongestName", "&thetasym;", 10, U'\u03D1'},
        ReferenceCase{"NameWithDigits", "&sup2;", 6, U'\u00B2'},
        ReferenceCase{"NamedNeedsSemicolon", "&hellip more", 0, 0},
        ReferenceCase{"UnknownName", "&foo;", 0, 0}, ReferenceCase{"NameTooLong", "&thetasymx;", 0, 0},
        ReferenceCase{"WrongCase", "&HELLIP;", 0, 0}, ReferenceCase{"AmpersandAlone", "R&D", 0, 0},
        ReferenceCase{"AmpersandAtEnd", "a&", 0, 0}),
    CaseName());

}  // namespace
}  // namespace sorvelin::test
