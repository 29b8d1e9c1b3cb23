// Encoding labels as the web matches them, and the usage texts around them.
#include <algorithm>
#include <array>
#include <string>

#include "codec.h"

namespace sorvelin {
namespace {

// Turns encoding and newline labels into enum values, turns the values back into one standard name
// each, and words the messages for unknown labels and replaced characters. Input parsing trims and
// lower-cases a label, then looks for an exact match in one table of spellings. Output parsing
// runs the input parser first and keeps only the results that can be written. The messages for
// unknown labels offer the short lists of standard names, not every spelling in the table. No
// function here changes shared state, so they can be called in any order.
struct Label {
  // Must be lower case with no spaces around it: the normalised key is compared exactly, so an
  // entry spelled "UTF-8" could not match.
  std::string_view label;
  // Many labels share one value. "utf-16le" and "utf-16be" both give Utf16, so the byte order a
  // label names is not kept.
  InputEncoding encoding;
};

// The web's labels of each encoding, and the names that tools and old pages
// commonly use for them. "shift_jis" means code page 932, as in browsers.
constexpr Label kInputLabels[] = {
    {"auto", InputEncoding::Auto},
    {"cp932", InputEncoding::Cp932},
    {"ms932", InputEncoding::Cp932},
    {"windows-31j", InputEncoding::Cp932},
    {"cswindows31j", InputEncoding::Cp932},
    {"x-ms-cp932", InputEncoding::Cp932},
    {"shift_jis", InputEncoding::ShiftJis},
    {"shift-jis", InputEncoding::ShiftJis},
    {"sjis", InputEncoding::ShiftJis},
    {"x-sjis", InputEncoding::ShiftJis},
    {"ms_kanji", InputEncoding::ShiftJis},
    {"csshiftjis", InputEncoding::ShiftJis},
    {"euc-jp", InputEncoding::EucJp},
    {"x-euc-jp", InputEncoding::EucJp},
    {"cseucpkdfmtjapanese", InputEncoding::EucJp},
    {"eucjp", InputEncoding::EucJp},
    {"euc_jp", InputEncoding::EucJp},
    {"ujis", InputEncoding::EucJp},
    {"iso-2022-jp", InputEncoding::Iso2022Jp},
    {"csiso2022jp", InputEncoding::Iso2022Jp},
    {"jis", InputEncoding::Iso2022Jp},
    {"utf-8", InputEncoding::Utf8},
    {"utf8", InputEncoding::Utf8},
    {"unicode-1-1-utf-8", InputEncoding::Utf8},
    {"unicode11utf8", InputEncoding::Utf8},
    {"unicode20utf8", InputEncoding::Utf8},
    {"x-unicode20utf8", InputEncoding::Utf8},
    {"utf-16", InputEncoding::Utf16},
    {"utf-16le", InputEncoding::Utf16},
    {"utf-16be", InputEncoding::Utf16},
    {"utf16", InputEncoding::Utf16},
    {"unicode", InputEncoding::Utf16},
    {"unicodefeff", InputEncoding::Utf16},
    {"unicodefffe", InputEncoding::Utf16},
    {"csunicode", InputEncoding::Utf16},
    {"ucs-2", InputEncoding::Utf16},
    {"iso-10646-ucs-2", InputEncoding::Utf16},
};

// Holds one entry for each encoding that EncodingName spells out, in the order the messages list
// them. A new encoding has to be added here by hand.
constexpr InputEncoding kListedInputs[] = {InputEncoding::Auto,      InputEncoding::Cp932,
                                           InputEncoding::ShiftJis,  InputEncoding::EucJp,
                                           InputEncoding::Iso2022Jp, InputEncoding::Utf8,
                                           InputEncoding::Utf16};

// Lower case, without the spaces around it, as the web compares labels.
std::string Normalise(std::string_view label) {
  // A vertical tab or a no-break space is not trimmed.
  constexpr std::string_view kSpaces = " \t\n\f\r";
  const size_t first = label.find_first_not_of(kSpaces);
  // An empty or all-space label becomes an empty key, which matches no entry. Without this return,
  // substr would throw on npos.
  if (first == std::string_view::npos) return {};
  // The last position exists because a first one was found. For "utf-8" with two spaces before it,
  // first is 2 and last is 6, so the length is 6 - 2 + 1 = 5.
  label = label.substr(first, label.find_last_not_of(kSpaces) - first + 1);
  std::string lower(label);
  for (char& c : lower) {
    // Changes A to Z only, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    // The separator goes in front of every name but the first, so none trails at the end.
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The label is quoted as the caller gave it, not normalised. The label "cr" for a newline gives:
// unknown newline "cr" (use crlf, lf).
std::string UnknownMessage(std::string_view what, std::string_view label,
                           const std::vector<std::string>& accepted) {
  return "unknown " + std::string(what) + " \"" + std::string(label) + "\" (use " + Joined(accepted) + ")";
}

}  // namespace

// Scans the table from the top, so the first entry would win if a label were listed twice.
std::optional<InputEncoding> ParseInputEncoding(std::string_view label) {
  const std::string key = Normalise(label);
  for (const Label& entry : kInputLabels) {
    if (entry.label == key) return entry.encoding;
  }
  return std::nullopt;
}

// Every spelling of code page 932, Shift_JIS or UTF-8 that is accepted for input works here too:
// "sjis" gives Cp932.
std::optional<OutputEncoding> ParseOutputEncoding(std::string_view label) {
  const std::optional<InputEncoding> input = ParseInputEncoding(label);
  if (!input) return std::nullopt;
  switch (*input) {
    case InputEncoding::Cp932:
    case InputEncoding::ShiftJis:
      return OutputEncoding::Cp932;
    case InputEncoding::Utf8:
      return OutputEncoding::Utf8;
    // Known labels that are input only, such as "auto" and "euc-jp", end up the same as unknown
    // ones.
    default:
      return std::nullopt;
  }
}

std::optional<Newline> ParseNewline(std::string_view label) {
  const std::string key = Normalise(label);
  if (key == "crlf") return Newline::CrLf;
  if (key == "lf") return Newline::Lf;
  return std::nullopt;
}

// Each name returned for a listed encoding is also in kInputLabels with the same value, so
// ParseInputEncoding turns it back into that encoding. Keep this true when changing a name,
// because the messages tell users to type these.
std::string EncodingName(InputEncoding encoding) {
  switch (encoding) {
    case InputEncoding::Cp932: return "cp932";
    case InputEncoding::Auto: return "auto";
    case InputEncoding::ShiftJis: return "shift_jis";
    case InputEncoding::EucJp: return "euc-jp";
    case InputEncoding::Iso2022Jp: return "iso-2022-jp";
    case InputEncoding::Utf8: return "utf-8";
    case InputEncoding::Utf16: return "utf-16";
  }
  // Reached only by a value outside the cases above. Leaving out a default label lets compilers
  // warn when a new encoding has no case.
  return "cp932";
}

std::string EncodingName(OutputEncoding encoding) {
  return encoding == OutputEncoding::Utf8 ? "utf-8" : "cp932";
}

std::string NewlineName(Newline newline) { return newline == Newline::Lf ? "lf" : "crlf"; }

std::vector<std::string> InputEncodingNames() {
  std::vector<std::string> names;
  for (const InputEncoding encoding : kListedInputs) names.push_back(EncodingName(encoding));
  return names;
}

// Written out by hand, so it has to stay in step with ParseOutputEncoding and with the names
// above.
std::vector<std::string> OutputEncodingNames() { return {"cp932", "utf-8"}; }

std::vector<std::string> NewlineNames() { return {"crlf", "lf"}; }

// Lists every accepted spelling in table order, where InputEncodingNames gives one name for each
// encoding.
std::vector<std::string> InputEncodingLabels() {
  std::vector<std::string> labels;
  for (const Label& entry : kInputLabels) labels.emplace_back(entry.label);
  return labels;
}

std::string UnknownInputEncodingMessage(std::string_view label) {
  return UnknownMessage("input encoding", label, InputEncodingNames());
}

std::string UnknownOutputEncodingMessage(std::string_view label) {
  return UnknownMessage("output encoding", label, OutputEncodingNames());
}

std::string UnknownNewlineMessage(std::string_view label) {
  return UnknownMessage("newline", label, NewlineNames());
}

// Empty for a count of zero, so a caller can test the text instead of the count. The wording
// follows the output: in UTF-8 the loss is a code with no Unicode character, in code page 932 a
// character with no code.
std::string SubstitutionWarning(std::size_t count, OutputEncoding encoding) {
  if (count == 0) return {};
  const std::string number = std::to_string(count);
  const bool one = count == 1;
  if (encoding == OutputEncoding::Utf8) {
    return number + (one ? " character is" : " characters are") +
           " unassigned in code page 932 and " + (one ? "was" : "were") + " written as U+FFFD";
  }
  return number + (one ? " character has" : " characters have") + " no code page 932 form and " +
         (one ? "was" : "were") + " written as 〓";
}

// Counts sequences, not bytes, and is empty for zero. The encoding should be the one really used
// for decoding, since its name appears in the text.
std::string InvalidInputWarning(std::size_t count, InputEncoding encoding) {
  if (count == 0) return {};
  return std::to_string(count) + (count == 1 ? " byte sequence is" : " byte sequences are") +
         " not valid " + EncodingName(encoding) + " and " + (count == 1 ? "was" : "were") +
         " read as U+FFFD";
}

}  // namespace sorvelin
