// Character references as HTML reads them: the 252 named entities of HTML 4
// ("&hellip;") and numeric references ("&#12354;", "&#x3042;").
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace sorvelin {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct NamedEntity {
  std::string_view name;  // without "&" and ";"
  char32_t character;
};

// Every named entity of HTML 4, sorted by name.
std::span<const NamedEntity> NamedEntities();

// The character of an entity's name, case as written ("Agrave" and
// "agrave" differ); nullopt for a name HTML 4 does not have.
std::optional<char32_t> NamedEntityCharacter(std::string_view name);

// The character of a numeric reference's value: U+FFFD for 0, a surrogate or
// a value beyond Unicode, the windows-1252 character for 128 to 159.
char32_t NumericReferenceCharacter(unsigned long value);

struct CharacterReference {
  std::size_t length = 0;  // characters taken, "&" and any ";" included
  char32_t character = 0;
};

// The longest entity name HTML 4 has ("thetasym").
constexpr std::size_t kLongestEntityName = 8;

// Reads a reference at `at`, where `text` holds an "&". A numeric reference
// needs at least one digit, and its ";" may be left out, as browsers allow;
// a named one needs its ";". Works on any string of character codes whose
// ASCII characters are their own codes.
template <class Text>
std::optional<CharacterReference> ReadCharacterReference(const Text& text, std::size_t at) {
  auto code = [&](std::size_t i) -> unsigned {
    if (i >= text.size()) return 0;
    if constexpr (sizeof(text[i]) == 1) return static_cast<unsigned char>(text[i]);
    return static_cast<unsigned>(text[i]);
  };
  auto is_digit = [](unsigned c) { return c >= '0' && c <= '9'; };
  auto is_alpha = [](unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t i = at + 1;
  if (code(i) == '#') {
    ++i;
    const bool hex = code(i) == 'x' || code(i) == 'X';
    if (hex) ++i;
    const std::size_t digits_start = i;
    unsigned long value = 0;
    for (;; ++i) {
      const unsigned c = code(i);
      unsigned digit = 0;
      if (is_digit(c)) {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        break;
      }
      // Past Unicode's last character the value only has to stay past it.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
    }
    if (i == digits_start) return std::nullopt;
    if (code(i) == ';') ++i;
    return CharacterReference{i - at, NumericReferenceCharacter(value)};
  }
  char name[kLongestEntityName];
  std::size_t length = 0;
  while (length < kLongestEntityName && (is_alpha(code(i)) || (length > 0 && is_digit(code(i))))) {
    name[length++] = static_cast<char>(code(i));
    ++i;
  }
  if (length == 0 || code(i) != ';') return std::nullopt;
  const std::optional<char32_t> character = NamedEntityCharacter(std::string_view(name, length));
  if (!character) return std::nullopt;
  return CharacterReference{i + 1 - at, *character};
}

}  // namespace sorvelin
