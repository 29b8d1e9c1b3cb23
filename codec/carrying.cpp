// Code page 932 codes for characters, and borrowed codes for the characters
// the code page lacks, with their display width.
#include "carrying.h"

#include <algorithm>
#include <iterator>

#include "codepage.h"
#include "cp932_table.h"

namespace sorvelin::codec {
namespace {

// The known differences between the JIS tables and Windows' for the same
// characters: each goes to the code Windows has for it, so none is lost.
unsigned FoldedCode(char32_t character) {
  switch (character) {
    case U'\u301C': return 0x8160;  // wave dash, shown as Windows' full-width tilde
    case U'\u2014': return 0x815C;  // em dash, Windows' horizontal bar
    case U'\u2016': return 0x8161;  // double vertical line, Windows' parallel
    case U'\u2212': return 0x817C;  // minus sign, Windows' full-width hyphen-minus
    case U'\u00A2': return 0x8191;  // cent sign, Windows' full-width cent
    case U'\u00A3': return 0x8192;  // pound sign, Windows' full-width pound
    case U'\u00AC': return 0x81CA;  // not sign, Windows' full-width not
    default: return 0;
  }
}

struct CharacterRange {
  char32_t first;
  char32_t last;
};

// Unicode's East Asian Wide and Fullwidth characters, as ICU gives them:
// kept as a table so that the converter does not link ICU for a property.
constexpr CharacterRange kWideCharacters[] = {
#include "east_asian_width.inc"
};

}  // namespace

int EastAsianWidth(char32_t character) {
  const auto found = std::upper_bound(std::begin(kWideCharacters), std::end(kWideCharacters), character,
                                      [](char32_t c, const CharacterRange& range) { return c < range.first; });
  return found != std::begin(kWideCharacters) && character <= std::prev(found)->last ? 2 : 1;
}

unsigned Cp932CodeOf(char32_t character) {
  const unsigned folded = FoldedCode(character);
  return folded != 0 ? folded : Cp932Table::Get().FromUnicode(character);
}

CharacterCodes::CharacterCodes(CarriedCharacters carried) : carried_(std::move(carried)) {
  for (const auto& [code, character] : carried_) {
    carrier_of_.emplace(character, code);
    used_.set(code);
  }
}

void CharacterCodes::MarkUsed(std::string_view cp932) {
  for (std::size_t i = 0; i + 1 < cp932.size(); ++i) {
    const auto lead = static_cast<unsigned char>(cp932[i]);
    const auto trail = static_cast<unsigned char>(cp932[i + 1]);
    if (IsLeadByte(lead) && IsTrailByte(trail)) {
      used_.set(lead * 256u + trail);
      ++i;
    }
  }
}

unsigned CharacterCodes::CodeOf(char32_t character) {
  const Cp932Table& table = Cp932Table::Get();
  unsigned code = Cp932CodeOf(character);
  if (code != 0) return code;
  if (const auto known = carrier_of_.find(character); known != carrier_of_.end()) return known->second;
  const std::vector<std::uint16_t>& carriers = table.CarrierCodes();
  while (next_carrier_ < carriers.size() && used_.test(carriers[next_carrier_])) ++next_carrier_;
  if (next_carrier_ == carriers.size()) {
    ++uncarried_;
    return kGetaMark;
  }
  code = carriers[next_carrier_++];
  used_.set(code);
  carrier_of_.emplace(character, code);
  carried_.emplace(code, character);
  return code;
}

PageCarrier::PageCarrier(std::string_view cp932, CarriedCharacters carried)
    : cp932_(cp932), codes_(std::move(carried)) {}

unsigned PageCarrier::CodeOf(char32_t character) {
  if (character < 0x80) return character;
  if (character < 0xA0) return 0;  // C1 controls: nothing to show
  if (!page_marked_ && Cp932Table::Get().FromUnicode(character) == 0) {
    codes_.MarkUsed(cp932_);
    page_marked_ = true;
  }
  return codes_.CodeOf(character);
}

int PageCarrier::CarriedWidth(unsigned code) const {
  const auto found = codes_.carried().find(code);
  return found == codes_.carried().end() ? 0 : EastAsianWidth(found->second);
}

}  // namespace sorvelin::codec
