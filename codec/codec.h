// Encodings around the engine: a page in any Japanese encoding becomes code
// page 932 bytes plus the characters that code page 932 lacks, carried as
// codes of the user-defined area; the engine's text goes back out as code
// page 932 or UTF-8 with CR LF or LF line ends.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sorvelin {

enum class InputEncoding { Cp932, Auto, ShiftJis, EucJp, Iso2022Jp, Utf8, Utf16 };
enum class OutputEncoding { Cp932, Utf8 };
enum class Newline { CrLf, Lf };

// A label as the web's encoding labels are matched: case-insensitively, with
// the usual aliases ("x-sjis", "windows-31j", "utf8", ...); nullopt when
// unknown. "auto" and "cp932" are labels too.
std::optional<InputEncoding> ParseInputEncoding(std::string_view label);
std::optional<OutputEncoding> ParseOutputEncoding(std::string_view label);
std::optional<Newline> ParseNewline(std::string_view label);
// The canonical name: "cp932", "shift_jis", "euc-jp", "iso-2022-jp", "utf-8", "utf-16".
std::string EncodingName(InputEncoding encoding);

// Characters that code page 932 lacks, by the user-defined-area code (lead
// * 256 + trail, lead 0xF0 to 0xF9) that stands for them in the engine.
using CarriedCharacters = std::map<unsigned, char32_t>;

struct DecodedPage {
  std::string cp932;            // the page as code page 932 bytes
  CarriedCharacters carried;    // the stand-ins used, and what they stand for
  InputEncoding encoding = InputEncoding::Cp932;  // the one used, never Auto
  std::string reason;           // why it was chosen: "default", "byte order mark", "meta charset", "http charset", "detected", "fallback", "requested"
};

// http_charset is a charset from an HTTP header, which counts as a
// declaration for Auto.
DecodedPage DecodePage(std::string_view bytes, InputEncoding requested,
                       std::string_view http_charset = {});

struct EncodedText {
  std::string bytes;
  // Characters written as 〓 (code page 932 output) or U+FFFD (UTF-8 output
  // of an unassigned pair).
  std::size_t substituted = 0;
};

// cp932_crlf is the engine's text: code page 932 with CR LF line ends.
// With Cp932, CrLf and nothing carried the bytes come back unchanged.
EncodedText EncodeText(std::string_view cp932_crlf, const CarriedCharacters& carried,
                       OutputEncoding encoding, Newline newline);

}  // namespace sorvelin
