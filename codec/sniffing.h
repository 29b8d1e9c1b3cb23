// What a page's bytes say about their encoding: a byte order mark, a
// declaration near the start, and whether the bytes agree with an encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvelin::codec {

enum class ByteOrderMark { None, Utf8, Utf16Le, Utf16Be };

ByteOrderMark SniffByteOrderMark(std::string_view bytes);
std::size_t ByteOrderMarkSize(ByteOrderMark mark);

// The charset of the first <meta charset> or <meta http-equiv=Content-Type
// content="...charset=..."> that begins in the first 1024 bytes, as browsers
// look for it; comments are skipped.
std::optional<std::string> FindMetaCharset(std::string_view bytes);

// The charset in a Content-Type value ("text/html; charset=EUC-JP").
std::optional<std::string> CharsetFromContentType(std::string_view content);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates), and
// whether they hold any character beyond ASCII.
struct Utf8Check {
  bool valid = true;
  bool beyond_ascii = false;
};
Utf8Check CheckUtf8(std::string_view bytes);

// Whether every byte is ASCII, half-width katakana or an assigned pair of
// code page 932.
bool IsValidCp932(std::string_view bytes);

// What uchardet finds, as it names it ("EUC-JP", "SHIFT_JIS", "UTF-8",
// "ASCII", ...); empty when it finds nothing.
std::string DetectCharset(std::string_view bytes);

}  // namespace sorvelin::codec
