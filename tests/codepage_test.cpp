// Code page 932 bytes and character codes.
#include <gtest/gtest.h>

#include "codepage.h"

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

}  // namespace
}  // namespace sorvelin
