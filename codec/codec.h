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
#include <vector>

namespace sorvelin {

enum class InputEncoding { Cp932, Auto, ShiftJis, EucJp, Iso2022Jp, Utf8, Utf16 };
enum class OutputEncoding { Cp932, Utf8 };
enum class Newline { CrLf, Lf };

// A label as the web's encoding labels are matched: case-insensitively,
// surrounding spaces ignored, with the usual aliases ("x-sjis",
// "windows-31j", "utf8", ...); nullopt when unknown. "auto" and "cp932" are
// labels too. Output encodings take the same labels of code page 932 and
// UTF-8; newlines are "crlf" and "lf".
std::optional<InputEncoding> ParseInputEncoding(std::string_view label);
std::optional<OutputEncoding> ParseOutputEncoding(std::string_view label);
std::optional<Newline> ParseNewline(std::string_view label);

// The canonical name: "auto", "cp932", "shift_jis", "euc-jp", "iso-2022-jp", "utf-8", "utf-16".
std::string EncodingName(InputEncoding encoding);
std::string EncodingName(OutputEncoding encoding);  // "cp932", "utf-8"
std::string NewlineName(Newline newline);           // "crlf", "lf"

// The canonical names, in the order a help text lists them.
std::vector<std::string> InputEncodingNames();
std::vector<std::string> OutputEncodingNames();
std::vector<std::string> NewlineNames();
// Every label ParseInputEncoding accepts, canonical names and aliases, lower case.
std::vector<std::string> InputEncodingLabels();

// Usage errors for a label that does not parse, naming the accepted ones:
// `unknown input encoding "latin1" (use auto, cp932, shift_jis, ...)`.
std::string UnknownInputEncodingMessage(std::string_view label);
std::string UnknownOutputEncodingMessage(std::string_view label);
std::string UnknownNewlineMessage(std::string_view label);

// Characters that code page 932 lacks, by the code (lead * 256 + trail) that
// stands for them in the engine: one of the user-defined area F040 to F9FC
// that the page itself does not use, or once those are used up one of the
// pairs that code page 932 leaves unassigned.
using CarriedCharacters = std::map<unsigned, char32_t>;

struct DecodedPage {
  std::string cp932;            // the page as code page 932 bytes
  CarriedCharacters carried;    // the stand-ins used, and what they stand for
  InputEncoding encoding = InputEncoding::Cp932;  // the one used, never Auto
  // Why it was chosen: "requested", "byte order mark", "http charset",
  // "meta charset", "detected", "fallback".
  std::string reason;
  // The same as a sentence for a verbose report, with any declaration that
  // was set aside: "the meta charset says utf-8 but the bytes are not utf-8;
  // euc-jp, found by uchardet".
  std::string detail;
  // Byte sequences that are not valid in the encoding, each read as U+FFFD
  // (carried like any other character the code page lacks).
  std::size_t invalid = 0;
  // Characters written as 〓 already on the way in, because the page has more
  // distinct characters that code page 932 lacks than there are codes to
  // carry them (about 3,300).
  std::size_t uncarried = 0;
};

// http_charset is a charset from an HTTP header, which counts as a
// declaration for Auto, ahead of the page's own. Cp932 and ShiftJis leave
// the bytes unchanged.
DecodedPage DecodePage(std::string_view bytes, InputEncoding requested,
                       std::string_view http_charset = {});

// The page for the modern form: its characters as UTF-8, with the control
// characters a page can not show left out (tab, line feed, carriage return
// and form feed stay).
struct DecodedText {
  std::string utf8;
  InputEncoding encoding = InputEncoding::Cp932;  // as DecodedPage
  std::string reason;
  std::string detail;
  std::size_t invalid = 0;  // byte sequences read as U+FFFD
};

DecodedText DecodePageText(std::string_view bytes, InputEncoding requested, std::string_view http_charset = {});

struct EncodedText {
  std::string bytes;
  // Characters written as 〓 (code page 932 output: carried characters with
  // no code page 932 form) or as U+FFFD (UTF-8 output: pairs that code page
  // 932 leaves unassigned).
  std::size_t substituted = 0;
};

// cp932_crlf is the engine's text: code page 932 with CR LF line ends.
// With Cp932, CrLf and nothing carried the bytes come back unchanged.
EncodedText EncodeText(std::string_view cp932_crlf, const CarriedCharacters& carried,
                       OutputEncoding encoding, Newline newline);

// The modern form's UTF-8 text with LF line ends out as code page 932 (the
// JIS and Windows forms of a character folded together, 〓 for a character
// the code page lacks, counted) or as UTF-8, its characters unchanged.
EncodedText EncodeUtf8Text(std::string utf8_lf, OutputEncoding encoding, Newline newline);

// The warning for characters written as substitutes, empty for none:
// "3 characters have no code page 932 form and were written as 〓", or for
// UTF-8 output "... are unassigned in code page 932 and were written as U+FFFD".
std::string SubstitutionWarning(std::size_t count, OutputEncoding encoding);
// The warning for invalid input, empty for none:
// "2 byte sequences are not valid euc-jp and were read as U+FFFD".
std::string InvalidInputWarning(std::size_t count, InputEncoding encoding);

}  // namespace sorvelin
