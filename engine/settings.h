// The settings of one conversion: the window's five boxes first, with the
// values they have when the window opens, then the bounds of a run, then the
// modern form's. Each stage reads only the fields that concern it.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace sorvelin {

// The output lines of a run together may hold at most this many characters
// unless the caller moves the bound; a real page of a few MB builds a few MB.
constexpr std::size_t kDefaultMaxOutputCharacters = std::size_t{64} << 20;

// The characters of a page that code page 932 lacks. The engine knows no
// other encoding; the caller that decoded the page carries such characters
// under double-byte codes that the page does not use, and answers for them.
class CharacterCarrier {
 public:
  virtual ~CharacterCarrier() = default;
  // The code (a single byte's value, or lead * 256 + trail) that stands for
  // a Unicode character outside ASCII: its own code, or a code that carries
  // it from now on; 0 when nothing can stand for it.
  virtual unsigned CodeOf(char32_t character) = 0;
  // The display columns of a carried character by what it stands for: 2 for
  // an East Asian wide or fullwidth one, 1 for any other; 0 when the code
  // carries nothing.
  virtual int CarriedWidth(unsigned code) const = 0;
};

// How the modern form writes a ruby: the reading in brackets after its base
// (the default), in the notation of Japanese plain-text books, or the base
// or the reading alone.
enum class RubyMode : unsigned char { Paren, Aozora, Base, Reading };
// Their names on the command line and in the Python module, in that order.
inline constexpr std::array<std::string_view, 4> kRubyModeNames = {"paren", "aozora", "base", "reading"};
inline std::optional<RubyMode> RubyModeOfName(std::string_view name) {
  for (std::size_t i = 0; i < kRubyModeNames.size(); ++i) {
    if (kRubyModeNames[i] == name) return static_cast<RubyMode>(i);
  }
  return std::nullopt;
}

// The modern form's width when none is given: the terminals' columns.
constexpr int kDefaultWidth = 80;

struct Settings {
  bool breaks = true;           // <BR> and <P> start new lines
  bool rules = true;            // <HR> becomes a rule of full-width dashes
  bool delete_comments = true;  // comments are dropped, not written out
  bool entities = true;         // the seven character entities are decoded
  bool wrap = true;             // lines longer than 45 characters are wrapped
  std::size_t max_output_characters = kDefaultMaxOutputCharacters;
  // The modern form: the page read as a browser showed it, a tree of blocks
  // laid out at `width` display columns (0: no wrapping), in place of the
  // classic conversion. The five boxes keep only the meaning they have
  // there: comments kept, BR and P lines, HR rules, references decoded.
  bool modern = false;
  int width = kDefaultWidth;
  RubyMode ruby = RubyMode::Paren;
  // A mark [n] after each link's text and the list of their targets at the end.
  bool links = false;
  // The page's own address (a WARC record's target URI), against which the
  // links are made absolute; empty when the page has none. Owned by the
  // caller for the whole conversion, as the carrier is.
  std::string_view page_url = {};

  // The characters beyond code page 932 that the caller carries, owned by the
  // caller for the whole conversion; none for a page read as code page 932
  // by itself.
  CharacterCarrier* carrier = nullptr;
};

// The table of settings: each setting that the command line, the Python
// module and the Dask runner take, declared once. Their options, keywords,
// checks, help texts and type stubs are made from these rows or tested
// against them; a setting added here is set in SetSetting (codec/setting_values.h).

// What a setting's value is: a switch, a whole number, one of a few names, or
// a label that the encodings read (their names and aliases are the codec's).
enum class SettingKind : unsigned char { Flag, Number, Choice, Encoding };

// Where a setting is told: the classic conversion's, the encodings, the
// modern form's, and the six flags that were each one part of the modern
// form before it had a tree of its own and each select it now.
enum class SettingGroup : unsigned char { Classic, Encodings, Modern, FormerParts };

// The field of the page's settings that a row sets.
enum class SettingField : unsigned char {
  Breaks,
  Rules,
  DeleteComments,  // the keyword is keep_comments, its opposite
  Entities,
  Wrap,
  MaxOutputCharacters,  // set in MiB
  InputEncoding,
  OutputEncoding,
  Newline,
  Modern,
  Width,
  Ruby,
  Links,
};

struct SettingRow {
  std::string_view keyword = {};  // the Python keyword, which names the row
  std::string_view flag = {};     // the command line's long option
  char short_flag = '\0';         // its short form, '\0' for none
  SettingKind kind = SettingKind::Flag;
  SettingGroup group = SettingGroup::Classic;
  SettingField field = SettingField::Breaks;
  bool selects_modern = false;  // giving it selects the modern form
  // Flag: the keyword's value when the option is not given; the option
  // gives the other value.
  bool on = false;
  // Number: its value when not given and its range. `most_is_own` is false
  // where the largest is only what the memory can count, which the command
  // line does not tell.
  long long number = 0;
  long long least = 0;
  long long most = 0;
  bool most_is_own = true;
  std::string_view unit = {};       // Number: "columns", in "a whole number of columns"
  std::string_view unit_note = {};  // Number: "display columns", in "an int (display columns)"
  // Choice: its names, in the order a help text lists them.
  std::span<const std::string_view> names = {};
  // Choice and Encoding: the name of the value when not given.
  std::string_view name = {};
  std::string_view metavar = {};  // the value's word in help texts
  std::string_view help = {};     // one line, as the Dask runner's help gives it
  // The lines of `sorvelin-convert --help` beside the option, joined by
  // "\n", where they are not the help; consecutive rows with the same lines
  // are listed together.
  std::string_view usage = {};
};

constexpr std::string_view UsageOf(const SettingRow& row) { return row.usage.empty() ? row.help : row.usage; }

// The most MiB of --max-output-size: far below what a size can count, so
// the characters (MiB << 20) never overflow.
inline constexpr long long kMostOutputMib =
    static_cast<long long>(std::numeric_limits<std::size_t>::max() >> 20 >> 1);

// The rows read as a table, a setting to a few lines.
// clang-format off

// A flag that was one part of the modern form; all six share their words.
constexpr SettingRow FormerPart(std::string_view keyword, std::string_view flag) {
  return {.keyword = keyword, .flag = flag, .kind = SettingKind::Flag, .group = SettingGroup::FormerParts,
          .field = SettingField::Modern, .selects_modern = true,
          .help = "once one part of the modern form; selects it, as --archive does",
          .usage = "each was one part of the modern form, and each selects it"};
}

// In the order of the Python keywords; the help texts list them by group.
inline constexpr std::array kSettings = std::to_array<SettingRow>({
    {.keyword = "breaks", .flag = "--no-breaks", .kind = SettingKind::Flag,
     .group = SettingGroup::Classic, .field = SettingField::Breaks, .on = true,
     .help = "<BR> and <P> do not start new lines"},
    {.keyword = "rules", .flag = "--no-rules", .kind = SettingKind::Flag,
     .group = SettingGroup::Classic, .field = SettingField::Rules, .on = true,
     .help = "<HR> does not become a rule of dashes"},
    {.keyword = "keep_comments", .flag = "--keep-comments", .kind = SettingKind::Flag,
     .group = SettingGroup::Classic, .field = SettingField::DeleteComments, .on = false,
     .help = "comments are written out instead of deleted"},
    {.keyword = "entities", .flag = "--no-entities", .kind = SettingKind::Flag,
     .group = SettingGroup::Classic, .field = SettingField::Entities, .on = true,
     .help = "character entities such as &lt; are not decoded"},
    {.keyword = "wrap", .flag = "--no-wrap", .kind = SettingKind::Flag,
     .group = SettingGroup::Classic, .field = SettingField::Wrap, .on = true,
     .help = "lines longer than 45 characters are not wrapped"},
    {.keyword = "input_encoding", .flag = "--input-encoding", .kind = SettingKind::Encoding,
     .group = SettingGroup::Encodings, .field = SettingField::InputEncoding, .name = "cp932", .metavar = "ENC",
     .help = "the pages' encoding: cp932 (default), auto, shift_jis, euc-jp, iso-2022-jp, utf-8, utf-16",
     .usage = "the page's encoding: cp932 (the default: the bytes as\n"
              "they are), auto (byte order mark, then a meta charset\n"
              "the bytes agree with, then detection), shift_jis,\n"
              "euc-jp, iso-2022-jp, utf-8 or utf-16\n"
              "(e.g. --input-encoding auto)"},
    {.keyword = "output_encoding", .flag = "--output-encoding", .kind = SettingKind::Encoding,
     .group = SettingGroup::Encodings, .field = SettingField::OutputEncoding, .name = "cp932", .metavar = "ENC",
     .help = "cp932 (default) or utf-8", .usage = "cp932 (the default) or utf-8 (e.g. --output-encoding utf-8)"},
    {.keyword = "newline", .flag = "--newline", .kind = SettingKind::Encoding,
     .group = SettingGroup::Encodings, .field = SettingField::Newline, .name = "crlf", .metavar = "NL",
     .help = "crlf (default) or lf", .usage = "crlf (the default) or lf (e.g. --newline lf)"},
    {.keyword = "max_output_size", .flag = "--max-output-size", .kind = SettingKind::Number,
     .group = SettingGroup::Classic, .field = SettingField::MaxOutputCharacters,
     .number = static_cast<long long>(kDefaultMaxOutputCharacters >> 20), .least = 1, .most = kMostOutputMib,
     .most_is_own = false, .unit = "MiB", .unit_note = "MiB", .metavar = "MIB",
     .help = "the bound on the text one page builds, in MiB of characters (default 64)",
     .usage = "the converted text may hold at most MIB Mi characters\n"
              "(default 64); a page that would build more fails"},
    {.keyword = "archive", .flag = "--archive", .kind = SettingKind::Flag,
     .group = SettingGroup::Modern, .field = SettingField::Modern, .selects_modern = true,
     .help = "the modern form: the page as a browser showed it", .usage = "read the page in the modern form"},
    FormerPart("keep_spaces", "--keep-spaces"),
    FormerPart("skip_scripts", "--skip-scripts"),
    FormerPart("all_entities", "--all-entities"),
    FormerPart("implied_ends", "--implied-ends"),
    FormerPart("no_limits", "--no-limits"),
    FormerPart("display_width", "--display-width"),
    {.keyword = "width", .flag = "--width", .kind = SettingKind::Number,
     .group = SettingGroup::Modern, .field = SettingField::Width, .selects_modern = true, .number = kDefaultWidth,
     
     .least = 0, .most = 10000,  // wider than any terminal: a width is columns, not a bound on memory
     .unit = "columns", .unit_note = "display columns", .metavar = "N",
     .help = "wrap at N display columns (default 80; 0: no wrapping); selects the modern form",
     .usage = "wrap at N display columns (default 80; 0: no wrapping);\n"
              "selects the modern form (e.g. --width 40)"},
    {.keyword = "ruby", .flag = "--ruby", .kind = SettingKind::Choice,
     .group = SettingGroup::Modern, .field = SettingField::Ruby, .selects_modern = true, .names = kRubyModeNames,
     .name = "paren", .metavar = "MODE", .help = "how a ruby is written: paren (default), aozora, base or reading",
     .usage = "how a ruby is written: paren (the default, 表示（ひょうじ）),\n"
              "aozora (｜表示《ひょうじ》), base (表示) or reading\n"
              "(ひょうじ); selects the modern form (e.g. --ruby aozora)"},
    {.keyword = "links", .flag = "--links", .kind = SettingKind::Flag,
     .group = SettingGroup::Modern, .field = SettingField::Links, .selects_modern = true,
     .help = "a mark [1] after each link's text and the links' targets listed at the end",
     .usage = "a mark [1] after each link's text, and the links' targets\n"
              "listed under References at the end; selects the modern form"},
});
// clang-format on

// The row of a Python keyword, or of a long option; nullptr for none.
constexpr const SettingRow* SettingOfKeyword(std::string_view keyword) {
  for (const SettingRow& row : kSettings)
    if (row.keyword == keyword) return &row;
  return nullptr;
}
constexpr const SettingRow* SettingOfFlag(std::string_view flag) {
  for (const SettingRow& row : kSettings)
    if (row.flag == flag) return &row;
  return nullptr;
}

}  // namespace sorvelin
