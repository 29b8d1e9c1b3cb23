// How Unicode text shows on a fixed-width terminal: the display columns of a
// character and of a text, and the Japanese line-breaking class of a
// character, for the modern form, which lays text out by code points.
#pragma once

#include <cstddef>
#include <string_view>

#include "display.h"

namespace sorvelin::modern {

// The code point that starts at `at` in UTF-8 text, moving `at` past it. A
// malformed sequence gives U+FFFD for its first byte, so any bytes can be
// walked.
char32_t NextCodePoint(std::string_view utf8, std::size_t& at);

// 2 for an East Asian wide or fullwidth character, 0 for a combining mark,
// a format character or a control, 1 for any other.
int CharacterColumns(char32_t character);

// The display columns of UTF-8 text.
int TextColumns(std::string_view utf8);

// The line-breaking class the classic form gives the same character in code
// page 932, and a class for the few kana and brackets the code page lacks.
LineBreakClass LineBreakClassOf(char32_t character);

bool MayNotBeginLine(char32_t character);
bool MayNotEndLine(char32_t character);

}  // namespace sorvelin::modern
