// Test pages in other encodings, made with iconv at test time.
#pragma once

#include <string>
#include <string_view>

namespace sorvelin::test {

// Every character converted, or a test failure naming the encodings.
std::string Recode(std::string_view bytes, const char* from, const char* to);

// Whether each character of the UTF-8 text converts to `to` and back unchanged.
bool RoundTrips(std::string_view utf8, const char* to);

// EUC-JP (as EUC-JP-MS writes it) re-written as ISO-2022-JP with escapes:
// JIS X 0208 by ESC $ B, JIS X 0212 by ESC $ ( D, katakana by ESC ( I.
std::string EucJpToIso2022Jp(std::string_view euc);

// The characters of a UTF-8 text that convert to both code page 932 and
// EUC-JP-MS and back, so that the text can be written in every encoding;
// the others are left out.
std::string KeepJapanese(std::string_view utf8);

}  // namespace sorvelin::test
