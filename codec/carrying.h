// Each character's code page 932 code, and the codes that carry the
// characters the code page lacks: one borrowed code per distinct character,
// never one that the page itself uses.
#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "codec.h"
#include "settings.h"

namespace sorvelin::codec {

// 〓, written for a character once no code is left to carry it.
constexpr unsigned kGetaMark = 0x81AC;

// The display columns of a Unicode character on a terminal: 2 for an East
// Asian wide or fullwidth character, 1 for any other.
int EastAsianWidth(char32_t character);

// The code page 932 code of a character, the JIS and Windows forms of the
// same character folded together (U+301C is 8160, like U+FF5E); 0 when the
// code page lacks it.
unsigned Cp932CodeOf(char32_t character);

class CharacterCodes {
 public:
  // `carried` holds the stand-ins already in use, if any.
  explicit CharacterCodes(CarriedCharacters carried = {});

  // Marks the double-byte codes of code page 932 bytes as used by the page.
  void MarkUsed(std::string_view cp932);
  // Marks one code as used by the page.
  void MarkUsed(unsigned code) { used_.set(code & 0xFFFF); }

  // The code of a character at or beyond U+00A0: the code page's own (with
  // the JIS and Windows forms of the same character folded together), or
  // the code that carries it, or 〓 once no code is left (counted).
  unsigned CodeOf(char32_t character);

  const CarriedCharacters& carried() const { return carried_; }
  CarriedCharacters& carried() { return carried_; }
  std::size_t uncarried() const { return uncarried_; }

 private:
  CarriedCharacters carried_;
  std::unordered_map<char32_t, unsigned> carrier_of_;
  std::bitset<0x10000> used_;
  std::size_t next_carrier_ = 0;
  std::size_t uncarried_ = 0;
};

// The engine's side of the carried characters of one page: codes for the
// characters its decoded references name, and the width of every carried
// code. The page's own bytes are looked at only when a first character
// needs a new stand-in.
class PageCarrier : public CharacterCarrier {
 public:
  // `cp932` is the page as the engine gets it; it must outlive the carrier.
  PageCarrier(std::string_view cp932, CarriedCharacters carried);
  unsigned CodeOf(char32_t character) override;
  int CarriedWidth(unsigned code) const override;

  const CarriedCharacters& carried() const { return codes_.carried(); }
  std::size_t uncarried() const { return codes_.uncarried(); }

 private:
  std::string_view cp932_;
  bool page_marked_ = false;
  CharacterCodes codes_;
};

}  // namespace sorvelin::codec
