// Code page 932 by the Windows table, as glibc's iconv knows it: both
// directions for every code, and the codes that a page can borrow to carry a
// character the code page lacks.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvelin::codec {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

class Cp932Table {
 public:
  // The one table, built on first use (thread-safe).
  static const Cp932Table& Get();

  // The character of a code (a single byte's value or lead * 256 + trail),
  // kNoCharacter when the code page leaves it unassigned.
  char32_t ToUnicode(unsigned code) const { return code < to_unicode_.size() ? to_unicode_[code] : kNoCharacter; }

  // The code of a character, with Windows' choice among duplicates (the IBM
  // extension rows for the kanji, so 髙 is FBFC); 0 when the code page lacks
  // it. U+0000 is code 0 as well, which callers treat as ASCII.
  unsigned FromUnicode(char32_t character) const {
    return character < from_unicode_.size() ? from_unicode_[character] : 0;
  }

  // Double-byte codes the engine keeps that no page character uses when the
  // page was converted here: the user-defined area F040 to F9FC first, then
  // the pairs the code page leaves unassigned.
  const std::vector<std::uint16_t>& CarrierCodes() const { return carriers_; }

 private:
  Cp932Table();
  std::vector<char32_t> to_unicode_;
  std::vector<std::uint16_t> from_unicode_;
  std::vector<std::uint16_t> carriers_;
};

bool IsUserDefinedArea(unsigned code);

}  // namespace sorvelin::codec
