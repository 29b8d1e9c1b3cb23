// The table of settings: its rows against the setter, and the texts kept
// beside the rows against them: the usage text, the manual page's options
// and the bash completion's. A row changed without its texts fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "converter.h"
#include "page_run.h"
#include "setting_values.h"

namespace sorvelin {

void PrintTo(const SettingRow& row, std::ostream* os) { *os << row.keyword; }

namespace {

// Runs of white space as one space, so that wrapped prose reads as one line.
std::string Squeezed(std::string_view text) {
  std::string squeezed;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += space ? ' ' : c;
  }
  return squeezed;
}

// Whether `word` stands in the text as a word of its own, not inside another
// ("lf" in "crlf").
bool HasWord(std::string_view text, std::string_view word) {
  const auto part_of_word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  };
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !part_of_word(text[at - 1])) && (end == text.size() || !part_of_word(text[end])))
      return true;
  }
  return false;
}

std::vector<std::string> Words(std::string_view text) {
  std::istringstream stream{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string Label(const SettingRow& row) {
  return std::string(row.flag) + (row.metavar.empty() ? "" : " " + std::string(row.metavar));
}

// A value of the row's kind: its default, or one that is not.
SettingValue ValueFor(const SettingRow& row, bool the_default) {
  switch (row.kind) {
    case SettingKind::Flag: return the_default == row.on;
    case SettingKind::Number:
      if (the_default) return row.number;
      return row.number == row.least ? row.most : row.least;
    case SettingKind::Choice:
    case SettingKind::Encoding: break;
  }
  if (the_default) return row.name;
  static std::set<std::string> others;  // outlives the views handed out
  for (const std::string& name : SettingNames(row))
    if (name != row.name) return std::string_view(*others.insert(name).first);
  return std::string_view{};
}

// The fields in which two page settings differ.
std::set<SettingField> Differing(const PageSettings& a, const PageSettings& b) {
  std::set<SettingField> fields;
  const Settings& x = a.engine;
  const Settings& y = b.engine;
  if (x.breaks != y.breaks) fields.insert(SettingField::Breaks);
  if (x.rules != y.rules) fields.insert(SettingField::Rules);
  if (x.delete_comments != y.delete_comments) fields.insert(SettingField::DeleteComments);
  if (x.entities != y.entities) fields.insert(SettingField::Entities);
  if (x.wrap != y.wrap) fields.insert(SettingField::Wrap);
  if (x.max_output_characters != y.max_output_characters) fields.insert(SettingField::MaxOutputCharacters);
  if (a.input_encoding != b.input_encoding) fields.insert(SettingField::InputEncoding);
  if (a.output_encoding != b.output_encoding) fields.insert(SettingField::OutputEncoding);
  if (a.newline != b.newline) fields.insert(SettingField::Newline);
  if (x.modern != y.modern) fields.insert(SettingField::Modern);
  if (x.width != y.width) fields.insert(SettingField::Width);
  if (x.ruby != y.ruby) fields.insert(SettingField::Ruby);
  if (x.links != y.links) fields.insert(SettingField::Links);
  return fields;
}

// The words a row's texts give its values: each name of a choice, and its
// default, and a number's default.
void ExpectValuesTold(const SettingRow& row, const std::string& text, const std::string& where) {
  const std::string number = std::to_string(row.number);
  if (row.kind == SettingKind::Number) {
    EXPECT_TRUE(text.find("default is " + number) != std::string::npos ||
                text.find("default " + number) != std::string::npos)
        << where << " does not tell the default of " << row.flag;
  }
  if (row.kind != SettingKind::Choice && row.kind != SettingKind::Encoding) return;
  for (const std::string& name : SettingNames(row))
    EXPECT_TRUE(HasWord(text, name)) << where << " does not name " << row.flag << " " << name;
  EXPECT_TRUE(text.find(std::string(row.name) + " (the default") != std::string::npos ||
              text.find(std::string(row.name) + " (default") != std::string::npos)
      << where << " does not tell the default of " << row.flag;
}

class SettingRowTest : public testing::TestWithParam<SettingRow> {};

std::string RowName(const testing::TestParamInfo<SettingRow>& info) {
  return std::string(info.param.keyword);
}

// The names of one setting agree: the keyword is the long option's words,
// less the "no" of an option that turns a setting off.
TEST_P(SettingRowTest, NamesItsOptionAfterItsKeyword) {
  const SettingRow& row = GetParam();
  std::string words(row.keyword);
  for (char& c : words) c = c == '_' ? '-' : c;
  const bool turns_off = row.kind == SettingKind::Flag && row.on;
  EXPECT_EQ(row.flag, (turns_off ? "--no-" : "--") + words);
  EXPECT_EQ(row.metavar.empty(), row.kind == SettingKind::Flag);
  EXPECT_FALSE(row.help.empty());
  EXPECT_EQ(row.help.find('\n'), std::string_view::npos) << "the help is one line";
  EXPECT_EQ(std::count_if(kSettings.begin(), kSettings.end(),
                          [&](const SettingRow& other) {
                            return other.keyword == row.keyword || other.flag == row.flag;
                          }),
            1)
      << "another row has its keyword or option";
}

// Its default is the one the settings record has, and a value that is not
// the default sets exactly the row's field (and the modern form, where the
// row selects it).
TEST_P(SettingRowTest, SetsItsOwnField) {
  const SettingRow& row = GetParam();
  const PageSettings defaults;
  PageSettings settings;
  ASSERT_TRUE(SetSetting(settings, row, ValueFor(row, true)));
  std::set<SettingField> changed = Differing(defaults, settings);
  changed.erase(SettingField::Modern);
  EXPECT_TRUE(changed.empty()) << "the row's default is not the record's";

  settings = PageSettings{};
  ASSERT_TRUE(SetSetting(settings, row, ValueFor(row, false)));
  std::set<SettingField> expected;
  if (row.field != SettingField::Modern) expected.insert(row.field);
  if (row.selects_modern) expected.insert(SettingField::Modern);
  EXPECT_EQ(Differing(defaults, settings), expected);
}

TEST_P(SettingRowTest, RefusesAValueOutsideItsRowAndSetsNothing) {
  const SettingRow& row = GetParam();
  std::vector<SettingValue> refused;
  switch (row.kind) {
    case SettingKind::Flag: refused = {std::string_view("yes"), 1LL}; break;
    case SettingKind::Number: refused = {row.least - 1, row.most + 1, true, std::string_view("1")}; break;
    case SettingKind::Choice:
    case SettingKind::Encoding: refused = {std::string_view("nope"), std::string_view(""), false}; break;
  }
  for (const SettingValue& value : refused) {
    PageSettings settings;
    EXPECT_FALSE(SetSetting(settings, row, value)) << value.index();
    EXPECT_TRUE(Differing(PageSettings{}, settings).empty());
  }
}

// The default of a choice is one of its names, and a number's lies in its
// range; the help tells them.
TEST_P(SettingRowTest, HasADefaultOfItsOwnValues) {
  const SettingRow& row = GetParam();
  ExpectValuesTold(row, std::string(row.help), "the help");
  if (row.kind == SettingKind::Number) {
    EXPECT_LE(row.least, row.number);
    EXPECT_LE(row.number, row.most);
    EXPECT_FALSE(row.unit.empty());
  }
  if (row.kind == SettingKind::Choice || row.kind == SettingKind::Encoding) {
    const std::vector<std::string> names = SettingNames(row);
    EXPECT_NE(std::find(names.begin(), names.end(), row.name), names.end()) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingRowTest, testing::ValuesIn(kSettings), RowName);

// The texts beside the table. Each test goes through every row and tells
// each row it finds wanting.
class SettingTexts : public testing::Test {
 protected:
  static std::string Usage() {
    const test::ConverterEnd end = test::RunConverter({"--help"}, ".");
    EXPECT_EQ(end.status, 0);
    return end.out;
  }
};

// Each row is listed once, in its group's part of the text, with its value's
// word and its values; no line of theirs is wider than a terminal.
TEST_F(SettingTexts, UsageListsEveryRowInItsPart) {
  const std::string usage = Usage();
  const std::size_t modern_part = usage.find("\nThe modern form");
  const std::size_t batch_part = usage.find("\nMany pages in one run:");
  ASSERT_NE(modern_part, std::string::npos);
  ASSERT_NE(batch_part, std::string::npos);
  for (const SettingRow& row : kSettings) {
    const std::regex entry("\n  (--[a-z-]+(?: [A-Z]+)?,?\\s+)*" + Label(row) + "[ ,\n]");
    const auto entries = std::sregex_iterator(usage.begin(), usage.end(), entry);
    ASSERT_NE(entries, std::sregex_iterator()) << row.flag << " is not listed";
    EXPECT_EQ(std::distance(entries, std::sregex_iterator()), 1) << row.flag << " is listed more than once";
    const std::size_t at = static_cast<std::size_t>(entries->position(0));
    const bool modern = row.group == SettingGroup::Modern || row.group == SettingGroup::FormerParts;
    EXPECT_EQ(at > modern_part, modern) << row.flag;
    EXPECT_LT(at, batch_part) << row.flag;
    ExpectValuesTold(row, Squeezed(UsageOf(row)), "--help");
  }
  // The settings' lines, which are made from the rows.
  std::istringstream lines(usage.substr(0, batch_part));
  for (std::string line; std::getline(lines, line);) {
    // A character of three UTF-8 bytes here is a wide one, two columns.
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(line[i]);
      if ((byte & 0xC0) == 0x80) continue;
      columns += byte >= 0xE0 ? 2 : 1;
    }
    EXPECT_LE(columns, 80u) << line;
  }
}

// The manual page's option entries for the settings: one per row in the
// part of its group, with its value's word, and its values in bold.
TEST_F(SettingTexts, ManualPageHasAnEntryForEveryRow) {
  const std::string page = test::ReadFileBytes(SORVELIN_SOURCE_DIR "/man/sorvelin-convert.1.md");
  const std::string options = page.substr(page.find("\n# OPTIONS\n"));
  const auto part = [&](const char* title) {
    const std::size_t start = options.find(std::string("\n## ") + title + "\n");
    EXPECT_NE(start, std::string::npos) << title;
    const std::size_t end = options.find("\n## ", start + 1);
    return options.substr(start, end - start);
  };
  for (const SettingRow& row : kSettings) {
    const char* title = row.group == SettingGroup::Classic     ? "Settings of the conversion"
                        : row.group == SettingGroup::Encodings ? "Encodings"
                                                               : "The modern form";
    const std::string text = part(title);
    const std::string term = "**" + std::string(row.flag) + "**" +
                             (row.metavar.empty() ? "" : " *" + std::string(row.metavar) + "*");
    const std::size_t at = text.find(term);
    ASSERT_NE(at, std::string::npos) << title << " has no entry " << term;
    // The entry: from its term's line to the next entry's.
    const std::size_t line = text.rfind('\n', at) + 1;
    const std::size_t end = text.find("\n\n**", at);
    EXPECT_EQ(text.compare(text.find('\n', at), 3, "\n: "), 0) << term << " is not a term of its own";
    const std::string told = Squeezed(text.substr(line, end - line));
    for (const std::string& name : SettingNames(row))
      EXPECT_NE(told.find("**" + name + "**"), std::string::npos) << term << " does not name " << name;
    if (row.kind == SettingKind::Number) {
      EXPECT_NE(told.find("default is " + std::to_string(row.number)), std::string::npos) << term;
    }
    if (row.kind == SettingKind::Choice || row.kind == SettingKind::Encoding) {
      EXPECT_NE(told.find("**" + std::string(row.name) + "** (the default"), std::string::npos) << term;
    }
  }
}

// The completion offers every row's option, skips the value of every row
// that takes one, and offers a choice's names as the table has them.
TEST_F(SettingTexts, CompletionKnowsEveryRow) {
  const std::string script = test::ReadFileBytes(SORVELIN_SOURCE_DIR "/completion/sorvelin-convert");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(script, found, std::regex("local long_options='([^']*)'")));
  const std::vector<std::string> long_options = Words(found[1].str());
  // The arms of a `case`: the options before ")" and the words of the arm.
  std::vector<std::pair<std::vector<std::string>, std::string>> arms;
  const std::regex arm("\n\\s*(-[-a-z]*(?:\\s*\\|\\s*\\\\?\\s*-[-a-z]*)*)\\)([^;]*);;");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), arm); it != std::sregex_iterator();
       ++it) {
    std::string names = (*it)[1].str();
    for (char& c : names) c = c == '|' || c == '\\' ? ' ' : c;
    arms.emplace_back(Words(names), (*it)[2].str());
  }
  const auto arm_of = [&](std::string_view flag, std::size_t skip) -> const std::string* {
    for (const auto& [names, body] : arms)
      if (std::find(names.begin(), names.end(), flag) != names.end() && skip-- == 0) return &body;
    return nullptr;
  };
  for (const SettingRow& row : kSettings) {
    EXPECT_NE(std::find(long_options.begin(), long_options.end(), row.flag), long_options.end())
        << "long_options lacks " << row.flag;
    if (row.kind == SettingKind::Flag) continue;
    // The first arm completes the value, the second skips it among the names.
    const std::string* value = arm_of(row.flag, 0);
    const std::string* skip = arm_of(row.flag, 1);
    ASSERT_NE(value, nullptr) << "no value is completed for " << row.flag;
    EXPECT_NE(skip, nullptr) << "the value of " << row.flag << " is counted as a name";
    if (row.kind == SettingKind::Number) continue;
    std::string offered;
    if (std::regex_search(*value, found, std::regex("compgen -W '([^']*)'"))) {
      offered = found[1].str();
    } else if (std::regex_search(*value, found, std::regex("compgen -W \"\\$([a-z_]+)\""))) {
      std::smatch list;
      ASSERT_TRUE(std::regex_search(script, list, std::regex("local " + found[1].str() + "='([^']*)'")));
      offered = list[1].str();
    }
    const std::vector<std::string> offered_words = Words(offered), names = SettingNames(row);
    EXPECT_EQ(std::set<std::string>(offered_words.begin(), offered_words.end()),
              std::set<std::string>(names.begin(), names.end()))
        << row.flag;
  }
}

}  // namespace
}  // namespace sorvelin
