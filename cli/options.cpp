#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "terminal.h"

namespace sorvelin::cli {
namespace {

constexpr int kExitUsage = 2;
constexpr std::size_t kCharactersPerMib = std::size_t{1} << 20;

constexpr const char* kUsage =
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
    "given). Every setting is on unless a flag turns it off:\n"
    "  --no-breaks      <BR> and <P> do not start new lines\n"
    "  --no-rules       <HR> does not become a rule of dashes\n"
    "  --keep-comments  comments are written out instead of deleted\n"
    "  --no-entities    character entities such as &lt; are not decoded\n"
    "  --no-wrap        lines longer than 45 characters are not wrapped\n"
    "  --max-output-size MIB\n"
    "                   the converted text may hold at most MIB Mi characters\n"
    "                   (default 64); a page that would build more fails\n"
    "  --input-encoding ENC\n"
    "                   the page's encoding: cp932 (the default: the bytes as\n"
    "                   they are), auto (byte order mark, then a meta charset\n"
    "                   the bytes agree with, then detection), shift_jis,\n"
    "                   euc-jp, iso-2022-jp, utf-8 or utf-16\n"
    "                   (e.g. --input-encoding auto)\n"
    "  --output-encoding ENC\n"
    "                   cp932 (the default) or utf-8 (e.g. --output-encoding utf-8)\n"
    "  --newline NL     crlf (the default) or lf (e.g. --newline lf)\n"
    "  --verbose        tell which input encoding was used and why\n"
    "  -q, --quiet      no message when the conversion completes\n"
    "  -h, --help       this text\n"
    "  -V, --version    the program's name and version\n"
    "\n"
    "The modern form, for archiving real pages: the page as a browser showed it\n"
    "(blocks, lists, tables fitted to the width, image ALT texts, no scripts),\n"
    "its characters exact in UTF-8 output:\n"
    "  --archive        read the page in the modern form\n"
    "  --width N        wrap at N display columns (default 80; 0: no wrapping);\n"
    "                   selects the modern form (e.g. --width 40)\n"
    "  --ruby MODE      how a ruby is written: paren (the default, 表示（ひょうじ）),\n"
    "                   aozora (｜表示《ひょうじ》), base (表示) or reading\n"
    "                   (ひょうじ); selects the modern form (e.g. --ruby aozora)\n"
    "  --links          a mark [1] after each link's text, and the links' targets\n"
    "                   listed under References at the end; selects the modern form\n"
    "  --keep-spaces, --skip-scripts, --all-entities, --implied-ends,\n"
    "  --no-limits, --display-width\n"
    "                   each was one part of the modern form, and each selects it\n"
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

// A whole number of MiB from 1 up to what the memory can count, or 0.
std::size_t ParseMib(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  std::size_t mib = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    mib = mib * 10 + static_cast<std::size_t>(c - '0');
  }
  return mib;
}

constexpr const char* kBadBound = "--max-output-size needs a whole number of MiB from 1";
constexpr const char* kBadMemory = "--max-memory needs a whole number of MiB from 1";

constexpr std::array<const char*, 7> kModernFlags = {"--archive",      "--keep-spaces", "--skip-scripts",
                                                     "--all-entities", "--implied-ends", "--no-limits",
                                                     "--display-width"};
// Wider than any terminal; a width is display columns, not a bound on memory.
constexpr int kMostWidth = 10000;
constexpr const char* kBadWidth = "--width needs a whole number of columns from 0 to 10000";
constexpr const char* kBadRuby = "--ruby needs paren, aozora, base or reading";

// As before the parser came: besides the short options, a word that starts
// with a single "-" is a name ("-page.htm"), not an unknown option. Such
// words are handed to the parser as stand-ins that it takes for names.
constexpr std::string_view kNameStandIn = "\x01name ";

bool IsShortOption(std::string_view word) {
  if (word == "-h" || word == "-V" || word == "-q") return true;
  // -o and -j, with their value given apart or joined ("-j4").
  return word.size() >= 2 && (word.substr(0, 2) == "-o" || word.substr(0, 2) == "-j");
}

bool TakesValue(std::string_view word) {
  for (const char* option : {"--max-output-size", "--input-encoding", "--output-encoding", "--newline", "-o",
                             "--output", "-j", "--jobs", "--report", "--max-memory", "--width",
                             "--ruby", "--format", "--languages"})
    if (word == option) return true;
  return false;
}

std::vector<std::string> HideDashNames(int argc, char** argv, std::vector<std::string>& hidden) {
  std::vector<std::string> words(argv, argv + argc);
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string word = words[i];
    if (word == "--") break;
    if (TakesValue(word)) {
      ++i;  // its value is the parser's to judge
      continue;
    }
    if (word.size() > 1 && word[0] == '-' && word[1] != '-' && !IsShortOption(word)) {
      words[i] = std::string(kNameStandIn) + std::to_string(hidden.size());
      hidden.push_back(word);
    }
  }
  return words;
}

}  // namespace

int UsageError(const std::string& problem) {
  std::cerr << "sorvelin-convert: " << problem << "\n"
            << "Try 'sorvelin-convert --help' for more information.\n";
  return kExitUsage;
}

Parsed ParseCommandLine(int argc, char** argv) {
  Options options;
  bool help = false;
  bool version = false;
  bool no_breaks = false, no_rules = false, keep_comments = false, no_entities = false, no_wrap = false;
  // --archive, and the six flags that were each one part of it.
  std::array<bool, 7> modern_flags{};
  std::optional<int> width;
  std::optional<std::string> ruby;
  bool links = false;
  std::optional<std::string> max_output, input_encoding, output_encoding, newline;
  std::optional<unsigned> jobs;
  std::optional<std::string> output_folder, report, max_memory, format, languages;

  CLI::App app("", "sorvelin-convert");
  app.set_help_flag();  // the house's own help text, below
  app.allow_extras();   // unknown options are told in the house's words
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  app.add_flag("--no-breaks", no_breaks);
  app.add_flag("--no-rules", no_rules);
  app.add_flag("--keep-comments", keep_comments);
  app.add_flag("--no-entities", no_entities);
  app.add_flag("--no-wrap", no_wrap);
  for (std::size_t i = 0; i < kModernFlags.size(); ++i) app.add_flag(kModernFlags[i], modern_flags[i]);
  app.add_option("--width", width)->check(CLI::Range(0, kMostWidth));
  app.add_option("--ruby", ruby);
  app.add_flag("--links", links);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("--verbose", options.verbose);
  app.add_option("--max-output-size", max_output);
  app.add_option("--input-encoding", input_encoding);
  app.add_option("--output-encoding", output_encoding);
  app.add_option("--newline", newline);
  app.add_flag("--batch", options.batch);
  app.add_option("-o,--output", output_folder);
  app.add_option("-j,--jobs", jobs)->check(CLI::Range(1u, 4096u));
  app.add_option("--report", report);
  app.add_option("--max-memory", max_memory);
  app.add_option("--format", format);
  app.add_option("--languages", languages);
  app.add_option("names", options.names);
  std::vector<std::string> hidden;
  std::vector<std::string> words = HideDashNames(argc, argv, hidden);
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(word.data());
  try {
    app.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
  } catch (const CLI::ParseError& error) {
    const std::string what = error.what();
    if (what.rfind("--max-output-size", 0) == 0) return {std::nullopt, UsageError(kBadBound)};
    if (what.rfind("--max-memory", 0) == 0) return {std::nullopt, UsageError(kBadMemory)};
    if (what.rfind("--width", 0) == 0) return {std::nullopt, UsageError(kBadWidth)};
    return {std::nullopt, UsageError(what)};
  }
  for (std::string& name : options.names) {
    if (name.rfind(kNameStandIn, 0) == 0) name = hidden.at(std::stoul(name.substr(kNameStandIn.size())));
  }
  if (help) {
    std::cout << kUsage;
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

  Settings& engine = options.settings.engine;
  engine.breaks = !no_breaks;
  engine.rules = !no_rules;
  engine.delete_comments = !keep_comments;
  engine.entities = !no_entities;
  engine.wrap = !no_wrap;
  engine.modern = width.has_value() || ruby.has_value() || links ||
                  std::find(modern_flags.begin(), modern_flags.end(), true) != modern_flags.end();
  engine.width = width.value_or(kDefaultWidth);
  engine.links = links;
  if (ruby) {
    const std::optional<RubyMode> mode = RubyModeOfName(*ruby);
    if (!mode) return {std::nullopt, UsageError(kBadRuby)};
    engine.ruby = *mode;
  }
  if (max_output) {
    const std::size_t mib = ParseMib(*max_output);
    if (mib == 0) return {std::nullopt, UsageError(kBadBound)};
    engine.max_output_characters = mib * kCharactersPerMib;
  }
  if (input_encoding) {
    const auto parsed = ParseInputEncoding(*input_encoding);
    if (!parsed) return {std::nullopt, UsageError(UnknownInputEncodingMessage(*input_encoding))};
    options.settings.input_encoding = *parsed;
  }
  if (output_encoding) {
    const auto parsed = ParseOutputEncoding(*output_encoding);
    if (!parsed) return {std::nullopt, UsageError(UnknownOutputEncodingMessage(*output_encoding))};
    options.settings.output_encoding = *parsed;
  }
  if (newline) {
    const auto parsed = ParseNewline(*newline);
    if (!parsed) return {std::nullopt, UsageError(UnknownNewlineMessage(*newline))};
    options.settings.newline = *parsed;
  }
  // The modern form reads the page as Unicode, through the encoding step.
  options.encodings_given = input_encoding || output_encoding || newline || options.verbose || engine.modern;

  if (!options.batch) {
    if (output_folder || jobs || report) return {std::nullopt, UsageError("-o, -j and --report go with --batch")};
    if (max_memory) return {std::nullopt, UsageError("--max-memory goes with --batch")};
    if (format || languages) return {std::nullopt, UsageError("--format and --languages go with --batch")};
    if (options.names.size() != 2) return {std::nullopt, UsageError("expected INPUT and OUTPUT")};
    // The classic code page 932 with CR LF is right for a file, but on a
    // terminal or in a pipe to today's tools the locale's text reads.
    if (options.names[1] == "-" && !output_encoding && !newline && LocaleIsUtf8()) {
      options.settings.output_encoding = OutputEncoding::Utf8;
      options.settings.newline = Newline::Lf;
    }
    return {options, 0};
  }
  if (!output_folder || output_folder->empty()) return {std::nullopt, UsageError("--batch needs -o DIR")};
  if (options.names.empty()) return {std::nullopt, UsageError("expected at least one SOURCE")};
  options.output_folder = *output_folder;
  options.jobs = jobs.value_or(0);
  options.report = report.value_or("");
  if (max_memory) {
    const std::size_t mib = ParseMib(*max_memory);
    if (mib == 0) return {std::nullopt, UsageError(kBadMemory)};
    options.max_memory = mib << 20;
  }
  if (format) {
    const std::optional<RecordFormat> parsed = ParseRecordFormat(*format);
    if (!parsed) return {std::nullopt, UsageError("--format is text, jsonl or wet, not " + *format)};
    options.format = *parsed;
  }
  if (languages) {
    for (std::size_t start = 0; start <= languages->size();) {
      const std::size_t comma = std::min(languages->find(',', start), languages->size());
      const std::string code = languages->substr(start, comma - start);
      if (!code.empty()) options.languages.push_back(code);
      start = comma + 1;
    }
    if (options.languages.empty()) return {std::nullopt, UsageError("--languages needs at least one code")};
  }
  if (options.format != RecordFormat::Text && options.output_folder == "-" && options.report == "-")
    return {std::nullopt, UsageError("the records and the report cannot both go to standard output")};
  return {options, 0};
}

}  // namespace sorvelin::cli
