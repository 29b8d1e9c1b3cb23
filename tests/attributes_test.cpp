// Numeric attributes of a tag read as HTML reads them, whether the page's
// spaces were kept or removed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "attributes.h"
#include "cases.h"

namespace sorvelin::test {
namespace {

// One table of tags drives one test, which reads COLSPAN and ROWSPAN from each tag with
// NumericAttribute and compares them with the expected optionals. The tags range from well-formed
// ones to ones with their spaces removed, stray quotes or values without digits.
struct AttributeCase {
  const char* name;
  std::string tag;
  std::optional<long> colspan;
  std::optional<long> rowspan;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class NumericAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(NumericAttributes, AreReadAsHtmlReadsThem) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(NumericAttribute(c.tag, "COLSPAN"), c.colspan);
  EXPECT_EQ(NumericAttribute(c.tag, "ROWSPAN"), c.rowspan);
  // Widens the tag unit by unit to try the UTF-16 form as well, which is right only while the tags
  // in the table are ASCII.
  const std::u16string codes(c.tag.begin(), c.tag.end());
  EXPECT_EQ(NumericAttribute(codes, "COLSPAN"), c.colspan);
}

// Keeps "no number found" apart from a written 0, which is read as 0.
constexpr std::optional<long> kNone;

// In "TDALIGN=leftCOLSPAN=2ROWSPAN=3" the name is found straight after another value, and the
// digits end at the R. A number too large to hold is given as one above the largest allowed.
INSTANTIATE_TEST_SUITE_P(
    Tags, NumericAttributes,
    testing::Values(
        AttributeCase{"NoAttributes", "TD", kNone, kNone},
        AttributeCase{"OneDigit", "TD COLSPAN=2", 2, kNone},
        AttributeCase{"SeveralDigits", "TD COLSPAN=12", 12, kNone},
        AttributeCase{"DoubleQuoted", "TD COLSPAN=\"3\"", 3, kNone},
        AttributeCase{"SingleQuoted", "TD ROWSPAN='4'", kNone, 4},
        AttributeCase{"SpacesAroundEquals", "td colspan = \" 5 \"", 5, kNone},
        AttributeCase{"AnyCase", "td CoLsPaN=6", 6, kNone},
        AttributeCase{"BothOnOneTag", "TD COLSPAN=2 ROWSPAN=3", 2, 3},
        AttributeCase{"OtherAttributesFirst", "TD CLASS=x STYLE=\"a:b\" ALIGN=left COLSPAN=7", 7, kNone},
        AttributeCase{"GluedWithoutSpaces", "TDALIGN=leftCOLSPAN=2ROWSPAN=3", 2, 3},
        AttributeCase{"GluedQuoted", "TDCOLSPAN=\"10\"ROWSPAN=\"2\"", 10, 2},
        AttributeCase{"NameInsideQuotedValueIgnored", "TD TITLE=\"COLSPAN=9\" COLSPAN=2", 2, kNone},
        AttributeCase{"DigitsThenJunk", "TD COLSPAN=3px", 3, kNone},
        AttributeCase{"PlusSign", "TD COLSPAN=+2", 2, kNone},
        AttributeCase{"NoDigits", "TD COLSPAN=x", kNone, kNone},
        AttributeCase{"NoValue", "TD COLSPAN", kNone, kNone},
        AttributeCase{"FirstOneCounts", "TD COLSPAN=2 COLSPAN=5", 2, kNone},
        AttributeCase{"Zero", "TD COLSPAN=0", 0, kNone},
        AttributeCase{"HugeNumberBounded", "TD COLSPAN=99999999999999999999", kLargestAttributeNumber + 1,
                      kNone},
        AttributeCase{"ApostropheInUnquotedValue", "TD TITLE=Bob's COLSPAN=2", 2, kNone}),
    CaseName());

}  // namespace
}  // namespace sorvelin::test
