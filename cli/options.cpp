/*
 * Turns the command line into the options of a run, or into an exit status once help, the version
 * or an error has been printed. The settings are not named one by one here: the table kSettings
 * drives the usage text, the options registered with CLI11, the checks of their values and the
 * messages about bad ones. The words first pass through HideDashNames, then the parser, and the
 * hidden names are put back before anything reads them. Parsed values wait in arrays indexed like
 * the table and go into the settings only after help, version and unknown options are dealt with.
 * Last come the rules on which options go together, first for one page, then for a batch.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string_view>

#include "setting_values.h"
#include "terminal.h"

namespace sorvelin::cli {
namespace {

// Must agree with the exit statuses listed at the end of kUsageTail, where 2 stands for rejected
// or bad usage.
constexpr int kExitUsage = 2;

// The usage text around the settings, which are listed from their table.
constexpr const char* kUsageHead =
    "usage: sorvelin-convert [SETTINGS] INPUT OUTPUT\n"
    "       sorvelin-convert [SETTINGS] --batch -o DIR [-j N] [--max-memory MIB]\n"
    "                        [--report FILE] SOURCE...\n"
    "       sorvelin-convert [SETTINGS] --batch --format jsonl|wet -o OUT\n"
    "                        [--languages L,...] SOURCE...\n"
    "\n"
    "Converts the HTML page INPUT (code page 932) into the text file OUTPUT,\n"
    "whose name must end in .txt; \"-\" as INPUT reads the page from standard\n"
    "input, \"-\" as OUTPUT writes the text to standard output (in a UTF-8\n"
    "locale as UTF-8 with LF line ends unless --output-encoding or --newline is\n"
    "given). Every setting is on unless a flag turns it off:\n";

// The closing lines introduce the modern form, so the list of its settings has to follow this text
// directly.
constexpr const char* kUsageMessages =
    "  --verbose        tell which input encoding was used and why\n"
    "  -q, --quiet      no message when the conversion completes\n"
    "  -h, --help       this text\n"
    "  -V, --version    the program's name and version\n"
    "\n"
    "The modern form, for archiving real pages: the page as a browser showed it\n"
    "(blocks, lists, tables fitted to the width, image ALT texts, no scripts),\n"
    "its characters exact in UTF-8 output:\n";

// Written by hand, unlike the settings' rows: a change to the batch options, their ranges or their
// defaults in ParseCommandLine has to be made here too.
constexpr const char* kUsageTail =
    "In the modern form --keep-comments writes comments out, --no-breaks makes\n"
    "<BR> a space and <P> no paragraph, --no-rules drops <HR>, --no-entities\n"
    "leaves references as written and --no-wrap is --width 0.\n"
    "\n"
    "Many pages in one run:\n"
    "  --batch          convert every page of every SOURCE: a page, a folder (the\n"
    "                   .htm and .html files in it and below), an archive (zip,\n"
    "                   tar and its compressed forms, 7z, LZH), a WARC or ARC\n"
    "                   crawl (its HTML responses) or a WACZ (its WARCs');\n"
    "                   \"-\" is a page on standard input\n"
    "  -o, --output DIR each text goes to DIR at the page's path in its source,\n"
    "                   ending in .txt (e.g. -o texts: web/a/b.htm -> texts/a/b.txt);\n"
    "                   no link below DIR is followed: a page whose output\n"
    "                   path meets a symbolic link is rejected\n"
    "  -j, --jobs N     pages converted at once (default: one per core; e.g. -j 4)\n"
    "  --max-memory MIB the pages being converted together may take about MIB\n"
    "                   MiB (default: a quarter of the memory); other pages wait\n"
    "                   their turn (e.g. --max-memory 2048)\n"
    "  --report FILE    one JSON line per page, \"-\" for standard output\n"
    "                   (e.g. --report report.jsonl); FILE is replaced whole\n"
    "                   when the batch ends, and may not be a SOURCE or lie\n"
    "                   in one\n"
    "  --format FORMAT  text (the default: the tree of texts under DIR), jsonl\n"
    "                   (one JSON line per page: url, source, record_id, date,\n"
    "                   offset, length, title, language, languages, encoding,\n"
    "                   encoding_reason, outcome, message, digest, text) or wet\n"
    "                   (WARC conversion records of the completed pages, one\n"
    "                   gzip member each); texts in records are UTF-8 with LF.\n"
    "                   -o OUT is then \"-\" (standard output), a file (.gz:\n"
    "                   compressed), or a folder (existing, or ending in \"/\")\n"
    "                   with one shard per SOURCE, NAME.jsonl.gz or\n"
    "                   NAME.warc.wet.gz (e.g. --format jsonl -o - crawl.warc.gz)\n"
    "  --languages L,...\n"
    "                   keep only the pages whose likeliest language (told by\n"
    "                   CLD2) is listed; the others are reported skipped\n"
    "                   (e.g. --languages ja,en)\n"
    "\n"
    "Examples:\n"
    "  sorvelin-convert page.htm page.txt\n"
    "  sorvelin-convert --no-wrap --input-encoding auto --output-encoding utf-8 \\\n"
    "                   --newline lf page.htm page.txt\n"
    "  cat page.htm | sorvelin-convert - - | less\n"
    "  sorvelin-convert --archive --input-encoding auto --output-encoding utf-8 \\\n"
    "                   --newline lf page.htm page.txt\n"
    "  sorvelin-convert --archive --width 40 --output-encoding utf-8 page.htm -\n"
    "  sorvelin-convert --ruby aozora --links --output-encoding utf-8 page.htm -\n"
    "  sorvelin-convert --batch -o texts --report report.jsonl site.zip crawl.warc.gz web\n"
    "  sorvelin-convert --batch --input-encoding auto --format jsonl -o - \\\n"
    "                   --languages ja crawl.warc.gz | head\n"    "  sorvelin-convert --batch --format jsonl -o old.jsonl.gz 1996.arc.gz site.wacz\n"
    "\n"
    "Ctrl-C, SIGTERM, SIGHUP and SIGQUIT cancel the conversion; the output is\n"
    "then left as it was (in a batch: the texts already written stay).\n"
    "Exit status: 0 completed, 1 failed (in a batch: any page neither completed\n"
    "nor skipped), 2 rejected or bad usage, 128 + the signal's number when\n"
    "cancelled (130 for Ctrl-C).\n";

// The settings' part of the usage text: each group's rows, the option (with
// its value's word) in 16 columns and the text beside it, or under it from
// column 19 when the option is longer; consecutive rows with the same text
// share one entry, their options joined and broken before 72 columns.
void ListSettings(std::string& text, std::initializer_list<SettingGroup> groups) {
  constexpr std::size_t kOptionColumns = 16;
  constexpr std::size_t kLabelWidth = 72;
  // Two spaces, the option's 16 columns and one space between: the 19 columns after which the text
  // starts on every line.
  const std::string indent(2 + kOptionColumns + 1, ' ');
  for (const SettingGroup group : groups) {
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
      if (kSettings[i].group != group) continue;
      std::vector<std::string> options;
      std::size_t last = i;
      // The first pass is the row i itself, so there is at least one option. The run ends at the
      // first row of another group or with another text, so equal texts further apart stay
      // separate entries.
      for (std::size_t j = i; j < kSettings.size() && kSettings[j].group == group &&
                              UsageOf(kSettings[j]) == UsageOf(kSettings[i]);
           ++j) {
        options.push_back(std::string(kSettings[j].flag) +
                          (kSettings[j].metavar.empty() ? "" : " " + std::string(kSettings[j].metavar)));
        last = j;
      }
      std::string label = "  ";
      for (std::size_t k = 0; k < options.size(); ++k) {
        const std::string word = options[k] + (k + 1 < options.size() ? "," : "");
        // The width is measured from the last line break in the label, since an entry with many
        // options may already span several lines.
        const std::size_t line_start = label.rfind('\n') == std::string::npos ? 0 : label.rfind('\n') + 1;
        // The 1 is the space before the word, and the word counts its comma. With 60 columns used,
        // a word of 11 makes exactly 72 and stays, while one of 12 starts a new line. The first
        // word is exempt, or a very long one would leave an empty line before it.
        if (k > 0 && label.size() - line_start + 1 + word.size() > kLabelWidth) {
          label += "\n  ";
        } else if (k > 0) {
          label += ' ';
        }
        label += word;
      }
      const std::string_view usage = UsageOf(kSettings[i]);
      std::size_t line_end = usage.find('\n');
      // An option of 5 characters gets 12 spaces: 2 + 5 + 12 is column 19, the same as the indent.
      // One of 16 still keeps a single space. Joined options take the line below for their text
      // even when they are short.
      if (options.size() == 1 && options[0].size() <= kOptionColumns) {
        text += label + std::string(kOptionColumns - options[0].size() + 1, ' ');
      } else {
        text += label + "\n" + indent;
      }
      for (std::size_t start = 0;;) {
        // On the last line line_end is npos, and substr cuts the oversized count down to what is
        // left.
        text += usage.substr(start, line_end - start);
        text += '\n';
        if (line_end == std::string_view::npos) break;
        start = line_end + 1;
        line_end = usage.find('\n', start);
        text += indent;
      }
      // Skips the rows merged into this entry; the loop's own increment then moves on to the row
      // after them.
      i = last;
    }
  }
}

// The order matters, as the head and the messages each end with a sentence that leads into the
// list after it.
std::string UsageText() {
  std::string text = kUsageHead;
  ListSettings(text, {SettingGroup::Classic, SettingGroup::Encodings});
  text += kUsageMessages;
  ListSettings(text, {SettingGroup::Modern, SettingGroup::FormerParts});
  return text + kUsageTail;
}

// A whole number in decimal digits from `least` to `most`, or nullopt: "010"
// is ten, and no sign, space or base is taken.
std::optional<long long> ParseWholeNumber(std::string_view text, long long least, long long most) {
  // Without this an empty value would pass the loop untouched and count as 0 wherever `least`
  // allows it.
  if (text.empty()) return std::nullopt;
  long long number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, so a long run of digits cannot overflow. With `most` 4096 and 409
    // read so far, a 6 gives (4096 - 6) / 10 = 409 and passes, while a 7 gives 408 and is refused.
    if (number > (most - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (number < least) return std::nullopt;
  return number;
}

// The usage error of a row's bad value.
std::string BadValue(const SettingRow& row) {
  if (row.kind == SettingKind::Number) {
    std::string text = std::string(row.flag) + " needs a whole number of " + std::string(row.unit) +
                       " from " + std::to_string(row.least);
    // Without most_is_own the message names only the lower bound, although ParseWholeNumber still
    // holds the value to row.most.
    if (row.most_is_own) text += " to " + std::to_string(row.most);
    return text;
  }
  const std::vector<std::string> names = SettingNames(row);
  std::string text = std::string(row.flag) + " needs ";
  // Three names read "a, b or c"; a single name gets no joining word.
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

// The parser's check of a number's or an encoding's value, so that a bad
// one is a parse error; a choice has CLI11's own check.
CLI::Validator ValueCheck(const SettingRow& row) {
  // An empty string tells CLI11 that the value is good, any other is the error. The lambda holds a
  // reference to the row, so the row must outlive the parser, as those of kSettings do; do not
  // pass a temporary copy.
  return CLI::Validator(
      [&row](std::string& value) -> std::string {
        if (row.kind == SettingKind::Number) return ParseWholeNumber(value, row.least, row.most) ? "" : BadValue(row);
        // The setter itself judges the label, on settings that are thrown away; the real ones are
        // filled after the whole line has parsed.
        PageSettings scratch;
        return SetSetting(scratch, row, std::string_view(value)) ? "" : UnknownLabelMessage(row, value);
      },
      "");  // no words added to the parser's own messages
}

// Shared by the parser's errors for this option and the later check of its range, so both read the
// same.
constexpr const char* kBadMemory = "--max-memory needs a whole number of MiB from 1";

// As before the parser came: besides the short options, a word that starts
// with a single "-" is a name ("-page.htm"), not an unknown option. Such
// words are handed to the parser as stand-ins that it takes for names.
constexpr std::string_view kNameStandIn = "\x01name ";

bool IsShortOption(std::string_view word) {
  // These three count only as whole words: "-qV" is taken for a name. A word starting with -o or
  // -j is always an option, so "-old.htm" means -o with the value "ld.htm"; such a name has to
  // come after "--".
  if (word == "-h" || word == "-V" || word == "-q") return true;
  // -o and -j, with their value given apart or joined ("-j4").
  return word.size() >= 2 && (word.substr(0, 2) == "-o" || word.substr(0, 2) == "-j");
}

bool TakesValue(std::string_view word) {
  if (const SettingRow* row = SettingOfFlag(word)) return row->kind != SettingKind::Flag;
  for (const char* option :
       {"-o", "--output", "-j", "--jobs", "--report", "--max-memory", "--format", "--languages"})
    if (word == option) return true;
  return false;
}

std::vector<std::string> HideDashNames(int argc, char** argv, std::vector<std::string>& hidden) {
  std::vector<std::string> words(argv, argv + argc);
  for (size_t i = 1; i < words.size(); ++i) {
    // A copy, not a reference: words[i] is overwritten below before the original goes into
    // `hidden`.
    const std::string word = words[i];
    // After "--" the parser takes the words as names anyway, so they need no hiding.
    if (word == "--") break;
    if (TakesValue(word)) {
      ++i;  // its value is the parser's to judge
      continue;
    }
    // A lone "-" is left alone, as it means standard input or output. Words with two dashes stay
    // too, so that unknown long options can still be reported.
    if (word.size() > 1 && word[0] == '-' && word[1] != '-' && !IsShortOption(word)) {
      words[i] = std::string(kNameStandIn) + std::to_string(hidden.size());
      hidden.push_back(word);
    }
  }
  return words;
}

// A parse error in the house's words: a number's every error, and a bad
// value of any setting, is told by the setting's own message.
std::string ParseProblem(const CLI::ParseError& error) {
  const std::string what = error.what();
  for (const SettingRow& row : kSettings) {
    // The colon and space belong to the match, so a flag that is the beginning of a longer one
    // does not claim its errors.
    const std::string prefix = std::string(row.flag) + ": ";
    if (what.rfind(prefix, 0) != 0) continue;
    if (row.kind == SettingKind::Number) return BadValue(row);
    // Other kinds of error, such as a missing value, keep the parser's wording.
    if (dynamic_cast<const CLI::ValidationError*>(&error) == nullptr) break;
    // For an encoding ValueCheck has already written the full message, so only the option's name
    // in front is cut off.
    return row.kind == SettingKind::Encoding ? what.substr(prefix.size()) : BadValue(row);
  }
  return what;
}

}  // namespace

int UsageError(const std::string& problem) {
  // Standard error, because standard output may be carrying the converted text or the records.
  std::cerr << "sorvelin-convert: " << problem << "\n"
            << "Try 'sorvelin-convert --help' for more information.\n";
  return kExitUsage;
}

Parsed ParseCommandLine(int argc, char** argv) {
  Options options;
  bool help = false;
  bool version = false;
  // Each setting's option: a flag given, or the value's words.
  std::array<bool, kSettings.size()> flags{};
  // Empty means not given, which differs from an empty value. The parser writes into these
  // variables by reference, so they must stay in place until parse returns; an index here is the
  // row's index in kSettings.
  std::array<std::optional<std::string>, kSettings.size()> values;
  std::optional<unsigned> jobs;
  std::optional<std::string> output_folder, report, max_memory, format, languages;

  CLI::App app("", "sorvelin-convert");
  app.set_help_flag();  // the house's own help text, below
  app.allow_extras();   // unknown options are told in the house's words
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const SettingRow& row = kSettings[i];
    std::string names(row.flag);
    // A short flag 'x' beside "--xyz" is registered as "-x,--xyz".
    if (row.short_flag != '\0') names = std::string{'-', row.short_flag} + "," + names;
    if (row.kind == SettingKind::Flag) {
      app.add_flag(names, flags[i]);
    } else if (row.kind == SettingKind::Choice) {
      const std::vector<std::string> choices = SettingNames(row);
      app.add_option(names, values[i])->check(CLI::IsMember(choices).description(""));
    } else {
      app.add_option(names, values[i])->check(ValueCheck(row));
    }
  }
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("--verbose", options.verbose);
  app.add_flag("--batch", options.batch);
  app.add_option("-o,--output", output_folder);
  // Zero is refused here, which leaves it free to mean that no number was given.
  app.add_option("-j,--jobs", jobs)->check(CLI::Range(1u, 4096u));
  app.add_option("--report", report);
  // Taken as plain text: the range is checked further down, so that without --batch the message is
  // about the missing --batch and not about the number.
  app.add_option("--max-memory", max_memory);
  app.add_option("--format", format);
  app.add_option("--languages", languages);
  app.add_option("names", options.names);
  std::vector<std::string> hidden;
  std::vector<std::string> words = HideDashNames(argc, argv, hidden);
  std::vector<char*> word_pointers;
  // The pointers lead into the strings of `words`, which must not be changed or resized until the
  // parser is done.
  for (std::string& word : words) word_pointers.push_back(word.data());
  try {
    app.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
  } catch (const CLI::ParseError& error) {
    const std::string what = error.what();
    if (what.rfind("--max-memory", 0) == 0) return {std::nullopt, UsageError(kBadMemory)};
    return {std::nullopt, UsageError(ParseProblem(error))};
  }
  for (std::string& name : options.names) {
    // Undone before the names are counted or compared, so later code and its messages see what the
    // user typed.
    if (name.rfind(kNameStandIn, 0) == 0) name = hidden.at(std::stoul(name.substr(kNameStandIn.size())));
  }
  // Comes after parsing but before the unknown options: a bad value beside --help is still an
  // error, while an unknown option beside it is passed over.
  if (help) {
    std::cout << UsageText();
    return {std::nullopt, 0};
  }
  if (version) {
    std::cout << "Sorvelin Version 1.0\n";
    return {std::nullopt, 0};
  }
  for (const std::string& extra : app.remaining()) {
    // The parser hands back the "--" that ended the options among the extras.
    if (extra == "--") continue;
    if (extra.size() > 1 && extra[0] == '-') return {std::nullopt, UsageError("unknown option " + extra)};
  }

  // The values were checked by the parser; an option given sets its row.
  bool encodings_given = options.verbose;
  for (std::size_t i = 0; i < kSettings.size(); ++i) {
    const SettingRow& row = kSettings[i];
    bool set = true;
    if (row.kind == SettingKind::Flag) {
      // Giving a flag sets the opposite of the row's default; a flag not given leaves the setting
      // as it was.
      if (flags[i]) set = SetSetting(options.settings, row, !row.on);
    } else if (values[i]) {
      if (row.kind == SettingKind::Number) {
        // The optional can be read directly because ValueCheck accepted the same text with the
        // same bounds; the two calls must stay alike.
        set = SetSetting(options.settings, row, *ParseWholeNumber(*values[i], row.least, row.most));
      } else {
        set = SetSetting(options.settings, row, std::string_view(*values[i]));
      }
      if (row.group == SettingGroup::Encodings) encodings_given = true;
    }
    // The setter has the last word: a value it refuses ends the run even though the parser let it
    // through.
    if (!set) return {std::nullopt, UsageError(BadValue(row))};
  }
  const Settings& engine = options.settings.engine;
  // The modern form reads the page as Unicode, through the encoding step.
  options.encodings_given = encodings_given || engine.modern;
  // The row's distance from the start of the table is its index in `values`. Use it only with a
  // flag that is in the table and takes a value, since plain flags are kept in `flags`.
  const auto given = [&](std::string_view flag) {
    return values[SettingOfFlag(flag) - kSettings.data()].has_value();
  };

  if (!options.batch) {
    if (output_folder || jobs || report) return {std::nullopt, UsageError("-o, -j and --report go with --batch")};
    if (max_memory) return {std::nullopt, UsageError("--max-memory goes with --batch")};
    if (format || languages) return {std::nullopt, UsageError("--format and --languages go with --batch")};
    if (options.names.size() != 2) return {std::nullopt, UsageError("expected INPUT and OUTPUT")};
    // The classic code page 932 with CR LF is right for a file, but on a
    // terminal or in a pipe to today's tools the locale's text reads.
    if (options.names[1] == "-" && !given("--output-encoding") && !given("--newline") && LocaleIsUtf8()) {
      options.settings.output_encoding = OutputEncoding::Utf8;
      options.settings.newline = Newline::Lf;
    }
    return {options, 0};
  }
  // An empty value, as from an unset shell variable, is refused like a missing one.
  if (!output_folder || output_folder->empty()) return {std::nullopt, UsageError("--batch needs -o DIR")};
  if (options.names.empty()) return {std::nullopt, UsageError("expected at least one SOURCE")};
  options.output_folder = *output_folder;
  options.jobs = jobs.value_or(0);
  options.report = report.value_or("");
  if (max_memory) {
    // The least value is 1 because 0 in max_memory means that the limit comes from the machine.
    const std::optional<long long> mib = ParseWholeNumber(*max_memory, 1, 999999999);
    if (!mib) return {std::nullopt, UsageError(kBadMemory)};
    // MiB to bytes: 2048 becomes 2048 * 1048576 = 2147483648. The cast comes first so that the
    // shift is done in the type of the result.
    options.max_memory = static_cast<std::size_t>(*mib) << 20;
  }
  if (format) {
    const std::optional<RecordFormat> parsed = ParseRecordFormat(*format);
    if (!parsed) return {std::nullopt, UsageError("--format is text, jsonl or wet, not " + *format)};
    options.format = *parsed;
  }
  if (languages) {
    for (std::size_t start = 0; start <= languages->size();) {
      // Without a further comma, find gives npos and the minimum is the end of the text. "ja,,en"
      // yields ja and en: empty pieces are dropped, and after the last piece start passes the size
      // and ends the loop.
      const std::size_t comma = std::min(languages->find(',', start), languages->size());
      const std::string code = languages->substr(start, comma - start);
      if (!code.empty()) options.languages.push_back(code);
      start = comma + 1;
    }
    // Reached by "" or ",", which hold no code at all; an empty list would look the same as the
    // option not being given.
    if (options.languages.empty()) return {std::nullopt, UsageError("--languages needs at least one code")};
  }
  // The text format is left out because there -o names a folder, so "-" does not mean standard
  // output.
  if (options.format != RecordFormat::Text && options.output_folder == "-" && options.report == "-")
    return {std::nullopt, UsageError("the records and the report cannot both go to standard output")};
  return {options, 0};
}

}  // namespace sorvelin::cli
