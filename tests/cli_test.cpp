// sorvelin-convert end to end: exit status, the message on standard error
// and the bytes of the output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "converter.h"
#include "page_run.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ConverterEnd;
using test::ConverterRun;
using test::ReadFileBytes;
using test::RunConverter;
using test::TempDir;
using test::ToCp932;

// Starts the converter as a separate process on pages made in a temporary folder, then compares
// what it leaves behind with expected text, written here in UTF-8 and recoded to code page 932
// where it holds Japanese. A shared fixture sets up that folder and a first page anew for each
// test, runs the program there on plain file names and reads its output as raw bytes. Larger
// groups of cases are table rows fed to parameterized suites built on the fixture. Cases that need
// an environment, a page on standard input or a signal in mid-run fill in a ConverterRun
// themselves.
const std::string& kCompleted = test::kCompletedLine;
const std::string& kFailed = test::kFailedLine;
// Bad usage: one line for the error, one for where the help is.
const std::string kTryHelp = "Try 'sorvelin-convert --help' for more information.\n";
// Expected for none, one or three names, and for an unknown short form, which counts as a name. It
// is built from kTryHelp, so it must stay below it: constants in one file are initialized from top
// to bottom.
const std::string kExpectedNames = "sorvelin-convert: expected INPUT and OUTPUT\n" + kTryHelp;
// One message serves for a missing value, zero, trailing letters and hexadecimal.
const std::string kBadBound = "sorvelin-convert: --max-output-size needs a whole number of MiB from 1\n" + kTryHelp;

// The cause when the classic form runs out of room. The literals join into one line, and there is
// no newline at the end because WithCause adds it.
const std::string kNoRoom =
    "the page needs more room than the conversion has: more than 2001 lines, a table beyond 26 columns or 51 "
    "rows, a source line of 32767 characters, or more text than --max-output-size (--archive has none of them "
    "but the last)";
// The modern form has no line or table limits to list, so its cause names the text bound alone.
const std::string kModernNoRoom = "the page would build more text than --max-output-size allows";

// The classic message and the line after it that says why.
std::string WithCause(const std::string& message, const std::string& cause) {
  // `message` must bring its own newline and `cause` must not: "A\n" and "b" give
  // "A\nsorvelin-convert: b\n".
  return message + "sorvelin-convert: " + cause + "\n";
}

// A page that every setting changes.
std::string SettingsPage() {
  // Each piece answers to one flag: <BR> and <P> to --no-breaks, <HR> to --no-rules, the comment
  // to --keep-comments, the references to --no-entities. The fifty x have no space among them, so
  // wrapping has to cut inside the run, which --no-wrap prevents.
  return ToCp932("<HTML><TITLE>題名</TITLE>一行目<BR>二行目<HR><!-- memo -->&lt;b&gt;<P>" +
                 std::string(50, 'x') + "</HTML>");
}

// gtest builds a new fixture object for each test and each table row, so files written by one case
// are not seen by the next.
class ConverterTest : public ::testing::Test {
 protected:
  // Members are built before the constructor body runs, so dir_ is ready here although it is
  // declared last.
  ConverterTest() { dir_.Write("page.htm", SettingsPage()); }
  ConverterEnd Run(std::vector<std::string> args) { return RunConverter(std::move(args), dir_.path()); }
  // Reads bytes without recoding them or changing line ends, so expected values must spell out CR
  // LF and, for Japanese, go through ToCp932.
  std::string Output(const char* name = "page.txt") { return ReadFileBytes(dir_.path() / name); }
  TempDir dir_;
};

struct FlagCase {
  const char* name;
  // Placed before the two file names; an empty list runs the default settings.
  std::vector<std::string> flags;
  std::string expected;  // UTF-8
};

// gtest finds this by argument-dependent lookup and prints the row's name in a failure. Without it
// gtest would dump the bytes of the struct.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one ConverterTest already has.
class SettingFlag : public ConverterTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(SettingFlag, UnticksItsSetting) {
  const FlagCase& c = GetParam();
  std::vector<std::string> args = c.flags;
  args.push_back("page.htm");
  args.push_back("page.txt");
  const ConverterEnd result = Run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kCompleted);
  EXPECT_EQ(Output(), ToCp932(c.expected));
}

// The first line of the wrapped run: classic text is cut after 45 columns, so fifty x become 45
// and then 5.
const std::string kX45(45, 'x');
const std::string kX50(50, 'x');

// Each row differs from AllOn only where its flag acts, but the effects can spread. With
// --no-breaks the <P> makes no new line either, so "<b>" takes 3 of the 45 columns, 42 x follow it
// and 8 are left for the next line: hence substr(3) and eight x. With --no-rules the line breaks
// around the rule go too, and "<b>" joins the second line.
INSTANTIATE_TEST_SUITE_P(
    Converter, SettingFlag,
    testing::Values(
        FlagCase{"AllOn",
                 {},
                 "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{"NoBreaks",
                 {"--no-breaks"},
                 "題名\r\n一行目二行目\r\n" + test::Rule() + "\r\n<b>" + kX45.substr(3) + "\r\nxxxxxxxx\r\n"},
        FlagCase{"NoRules", {"--no-rules"}, "題名\r\n一行目\r\n二行目<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{
            "KeepComments",
            {"--keep-comments"},
            "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\nMEMO--\r\n<b>\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{
            "NoEntities",
            {"--no-entities"},
            "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n&lt;b&gt;\r\n" + kX45 + "\r\nxxxxx\r\n"},
        FlagCase{"NoWrap",
                 {"--no-wrap"},
                 "題名\r\n一行目\r\n二行目\r\n" + test::Rule() + "\r\n<b>\r\n" + kX50 + "\r\n"}),
    test::CaseName());

// --archive, --width and each of the six flags that were once parts of the
// modern form select it: script dropped, spaces collapsed, references decoded.
class ModernFlag : public ConverterTest, public testing::WithParamInterface<std::vector<std::string>> {};

// The expected text is the same for every flag, so a flag that switched on only the part it is
// named after would fail here. The reference 12354 is U+3042, あ. ArchiveSettingsAreOffByDefault
// feeds the same pieces to the classic form and gets a different text.
TEST_P(ModernFlag, SelectsTheModernForm) {
  dir_.Write("modern.htm", ToCp932("a  b<SCRIPT>x</SCRIPT>&#12354;"));
  std::vector<std::string> args = GetParam();
  args.push_back("modern.htm");
  args.push_back("modern.txt");
  const ConverterEnd result = Run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, kCompleted);
  EXPECT_EQ(Output("modern.txt"), ToCp932("a bあ\r\n"));
}

// There is no name generator, so gtest numbers these cases from 0 in the order of the list.
// "--width" and its value are two separate arguments.
INSTANTIATE_TEST_SUITE_P(Converter, ModernFlag,
                         testing::Values(std::vector<std::string>{"--archive"},
                                         std::vector<std::string>{"--keep-spaces"},
                                         std::vector<std::string>{"--skip-scripts"},
                                         std::vector<std::string>{"--all-entities"},
                                         std::vector<std::string>{"--implied-ends"},
                                         std::vector<std::string>{"--no-limits"},
                                         std::vector<std::string>{"--display-width"},
                                         std::vector<std::string>{"--width", "0"}));

TEST_F(ConverterTest, WidthOutsideItsRangeIsBadUsage) {
  // -1 and 10001 lie just outside the range. The last three are forms that the C library's number
  // parsers can accept, a base prefix, a plus sign and a leading space, so the option has to check
  // the digits itself.
  for (const char* width : {"-1", "10001", "wide", "", "0x10", "+5", " 5"}) {
    const ConverterEnd result = Run({"--width", width, "page.htm", "page.txt"});
    EXPECT_EQ(result.status, 2) << width;
    EXPECT_NE(result.err.find("--width needs a whole number of columns from 0 to 10000"), std::string::npos)
        << result.err;
  }
}

// A number is read in decimal digits: a leading zero is not octal.
TEST_F(ConverterTest, WidthIsReadInDecimal) {
  dir_.Write("words.htm", "aaaa bbbb cccc dddd");
  std::vector<std::string> texts;
  // Read as octal, "010" would mean 8, which is why 8 is the third width. Two words take 9
  // columns: they fit in 10 but not in 8.
  for (const char* width : {"010", "10", "8"}) {
    ASSERT_EQ(Run({"--width", width, "words.htm", "words.txt"}).status, 0) << width;
    // Read before the next round, which writes to the same file.
    texts.push_back(Output("words.txt"));
  }
  EXPECT_EQ(texts[0], texts[1]);
  // Shows that the page can tell the two widths apart; otherwise the equality above would prove
  // nothing.
  EXPECT_NE(texts[0], texts[2]);
}

TEST_F(ConverterTest, ArchiveSettingsAreOffByDefault) {
  dir_.Write("archive.htm", ToCp932("a  b&#12354;<SCRIPT>x</SCRIPT>"));
  EXPECT_EQ(Run({"archive.htm", "archive.txt"}).status, 0);
  // The classic form drops both spaces, leaves this numeric reference as it was typed and prints
  // the script's contents.
  EXPECT_EQ(Output("archive.txt"), "ab&#12354;x\r\n");
}

TEST_F(ConverterTest, HelpNamesEveryArchiveSetting) {
  const ConverterEnd result = Run({"--help"});
  for (const char* flag : {"--archive", "--width", "--keep-spaces", "--skip-scripts", "--all-entities",
                           "--implied-ends", "--no-limits", "--display-width"}) {
    // "--width" is not found inside "--display-width", where a single dash stands before the word,
    // so it needs a help entry of its own.
    EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
  }
}

struct OutcomeCase {
  const char* name;
  std::vector<std::string> args;
  // 0 for a finished run, 1 for a conversion that failed, 2 for bad usage or unusable names. Being
  // interrupted has its own status and its own test.
  int status;
  // Only the start is compared, so the help text can grow; an empty string accepts whatever was
  // printed.
  std::string out_start;
  // Compared whole when it is empty or ends in a newline, otherwise as a prefix. An empty string
  // here therefore demands silence, unlike out_start.
  std::string err_start;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class Outcome : public ConverterTest, public testing::WithParamInterface<OutcomeCase> {};

// Each end of a run, and each use of the command line, has its exit status
// and its words on standard output or standard error.
TEST_P(Outcome, GivesItsExitStatusAndMessage) {
  const OutcomeCase& c = GetParam();
  fs::create_directory(dir_.path() / "folder.htm");
  // A second name for the same file. Comparing the two paths as text would not reveal that writing
  // the output would overwrite the page.
  fs::create_hard_link(dir_.path() / "page.htm", dir_.path() / "same.txt");
  // 2100 lines pass the classic limit of 2001.
  dir_.Write("lines.htm", test::Repeat("x<BR>", 2100));
  // 1,200,000 letters exceed 1 MiB, 1,048,576 bytes, even before line ends are counted.
  dir_.Write("big.htm", test::Repeat("xxxxxxxxxx<BR>", 120'000));  // 1.2 Mi characters of text
  const ConverterEnd result = Run(c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
  // The empty test must come first: back() on an empty string is undefined.
  if (c.err_start.empty() || c.err_start.back() == '\n') {
    EXPECT_EQ(result.err, c.err_start);
  } else {
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
  // A failed run must not create the folder its output name asks for.
  EXPECT_FALSE(fs::exists(dir_.path() / "nofolder"));
}

// The rows also fix how arguments are read: an option may follow the names, a value may be joined
// by "=" or stand alone, and "-x" makes a third name, not an unknown option. --quiet silences the
// completion line but not a failure. TextBeyondTheBound needs --no-limits so that the text bound
// is what stops it and not the number of lines.
INSTANTIATE_TEST_SUITE_P(
    Converter, Outcome,
    testing::Values(
        OutcomeCase{"QuietCompletion", {"--quiet", "page.htm", "page.txt"}, 0, "", ""},
        OutcomeCase{"QuietShortForm", {"-q", "page.htm", "page.txt"}, 0, "", ""},
        OutcomeCase{"Completion", {"./page.htm", "sub.txt"}, 0, "", kCompleted},
        OutcomeCase{"MissingPage",
                    {"missing.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot read 'missing.htm': No such file or directory")},
        OutcomeCase{"FolderAsPage",
                    {"folder.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot read 'folder.htm': Is a directory")},
        // A file that opens but whose first read fails, whoever reads it.
        OutcomeCase{"UnreadablePage",
                    {"/proc/self/mem", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot read '/proc/self/mem': Input/output error")},
        OutcomeCase{"UnreadablePageThroughTheEncodingStep",
                    {"--input-encoding", "auto", "missing.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot read 'missing.htm': No such file or directory")},
        OutcomeCase{"OutputInAMissingFolder",
                    {"page.htm", "nofolder/page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot write 'nofolder/page.txt': No such file or directory")},
        OutcomeCase{"OutputInAFile",
                    {"page.htm", "page.htm/page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot write 'page.htm/page.txt': Not a directory")},
        OutcomeCase{"PageBeyondTheLimits",
                    {"lines.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, kNoRoom)},
        OutcomeCase{"TextBeyondTheBound",
                    {"--no-limits", "--max-output-size", "1", "big.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, kModernNoRoom)},
        OutcomeCase{"QuietKeepsTheFailure",
                    {"--quiet", "missing.htm", "page.txt"},
                    1,
                    "",
                    WithCause(kFailed, "cannot read 'missing.htm': No such file or directory")},
        OutcomeCase{"OutputNotEndingInTxt",
                    {"page.htm", "page.doc"},
                    2,
                    "",
                    WithCause(test::kBadNameLine, "OUTPUT must end in .txt")},
        OutcomeCase{"OutputIsThePage",
                    {"page.htm", "same.txt"},
                    2,
                    "",
                    WithCause(test::kBadNameLine, "OUTPUT 'same.txt' is the page INPUT itself")},
        OutcomeCase{"EmptyOutputName",
                    {"page.htm", ""},
                    2,
                    "",
                    WithCause("エラーメッセージ: 作成するファイル名が入力されていません。\n", "OUTPUT is empty")},
        OutcomeCase{"EmptyInput",
                    {"", "page.txt"},
                    2,
                    "",
                    WithCause("エラーメッセージ: htm/htmlファイルが選択されていません。\n", "INPUT is empty")},
        OutcomeCase{"InputIsAFolderName",
                    {"somewhere/", "page.txt"},
                    2,
                    "",
                    WithCause("エラーメッセージ: htm/htmlファイルが選択されていません。\n",
                              "INPUT 'somewhere/' names a folder, not a page")},
        OutcomeCase{"Version", {"--version"}, 0, "Sorvelin Version 1.0\n", ""},
        OutcomeCase{"VersionShortForm", {"-V"}, 0, "Sorvelin Version 1.0\n", ""},
        OutcomeCase{"Help", {"--help"}, 0, "usage: sorvelin-convert", ""},
        OutcomeCase{"HelpShortForm", {"-h"}, 0, "usage: sorvelin-convert", ""},
        OutcomeCase{"NoNames", {}, 2, "", kExpectedNames},
        OutcomeCase{"OneName", {"page.htm"}, 2, "", kExpectedNames},
        OutcomeCase{"ThreeNames", {"a", "b", "c"}, 2, "", kExpectedNames},
        OutcomeCase{"UnknownOption",
                    {"--bogus", "page.htm", "page.txt"},
                    2,
                    "",
                    "sorvelin-convert: unknown option --bogus\n" + kTryHelp},
        OutcomeCase{"UnknownShortFormIsAName", {"-x", "page.htm", "page.txt"}, 2, "", kExpectedNames},
        OutcomeCase{"BoundWithoutANumber", {"page.htm", "page.txt", "--max-output-size"}, 2, "", kBadBound},
        OutcomeCase{"BoundOfZero", {"--max-output-size=0", "page.htm", "page.txt"}, 2, "", kBadBound},
        OutcomeCase{"BoundNotANumber", {"--max-output-size", "4x", "page.htm", "page.txt"}, 2, "", kBadBound},
        OutcomeCase{"BoundInHexadecimal", {"--max-output-size", "0x10", "page.htm", "page.txt"}, 2, "", kBadBound},
        OutcomeCase{
            "OneMibBoundFitsAPage", {"--max-output-size", "1", "page.htm", "page.txt"}, 0, "", kCompleted}),
    test::CaseName());

// Modes stop every user but root, so these cases need another user.
TEST_F(ConverterTest, FilesThatTheModesForbidSayPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the modes say";
  const fs::path locked = dir_.Write("locked.htm", "x");
  fs::permissions(locked, fs::perms::none);
  EXPECT_EQ(Run({"locked.htm", "page.txt"}).err,
            WithCause(kFailed, "cannot read 'locked.htm': Permission denied"));
  fs::create_directory(dir_.path() / "shut");
  // Reading and entering stay allowed and only writing is missing, so the refusal comes from
  // making the file, not from reaching the folder.
  fs::permissions(dir_.path() / "shut", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Run({"page.htm", "shut/page.txt"}).err,
            WithCause(kFailed, "cannot write 'shut/page.txt': Permission denied"));
}

// A folder whose file system makes no files, so that root is refused too.
TEST_F(ConverterTest, OutputInAFolderThatTakesNoFilesSaysPermissionDenied) {
  if (!fs::exists("/sys/kernel")) GTEST_SKIP() << "/sys is not the kernel's file system here";
  EXPECT_EQ(Run({"page.htm", "/sys/page.txt"}).err,
            WithCause(kFailed, "cannot write '/sys/page.txt': Permission denied"));
}

// A locale built into `folder` from the system's sources, as localedef
// builds one; false where they or localedef are missing.
bool BuildLocale(const fs::path& folder, const std::string& name, const char* source, const char* charmap) {
  // -c makes localedef write the locale even when its sources draw warnings. The output goes to a
  // path, not to the system's archive, so no special rights are needed.
  const std::string command = "localedef -c -i " + std::string(source) + " -f " + charmap + " '" +
                              (folder / name).string() + "' >/dev/null 2>&1";
  std::ignore = std::system(command.c_str());  // warnings give a status of 1 for a usable locale
  // The exit status cannot tell a warning from a failure, so the presence of the character-type
  // file decides.
  return fs::exists(folder / name / "LC_CTYPE");
}

struct LocaleCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> flags;
  bool utf8;  // UTF-8 with LF, else the classic code page 932 with CR LF
  bool shift_jis_locale = false;  // the case needs ja_JP.SJIS built
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class StandardOutputLocale : public ConverterTest, public testing::WithParamInterface<LocaleCase> {};

// "-" as OUTPUT writes the text the locale reads unless the encoding or the
// line ends are given; a file always gets the classic text.
TEST_P(StandardOutputLocale, FollowsTheLocaleUnlessTold) {
  const LocaleCase& c = GetParam();
  TempDir locales;
  // The flag is tested first, so localedef runs only for the row that needs it.
  if (c.shift_jis_locale && !BuildLocale(locales.path(), "ja_JP.SJIS", "ja_JP", "SHIFT_JIS"))
    GTEST_SKIP() << "no Shift-JIS locale can be built here (localedef or the locales package is missing)";
  // The converter itself makes both reference texts, with the encoding and line ends given
  // outright for the second. The case's environment is not applied to these two runs.
  ASSERT_EQ(Run({"page.htm", "classic.txt"}).status, 0);
  ASSERT_EQ(Run({"--output-encoding", "utf-8", "--newline", "lf", "page.htm", "utf8.txt"}).status, 0);
  const std::string expected = Output(c.utf8 ? "utf8.txt" : "classic.txt");
  // If both texts were equal, the comparison with `expected` could not show which one was chosen.
  ASSERT_NE(Output("classic.txt"), Output("utf8.txt"));

  ConverterRun run;
  run.args = c.flags;
  run.args.insert(run.args.end(), {"-q", "-", "-"});
  run.cwd = dir_.path();
  run.standard_input = dir_.path() / "page.htm";
  run.environment = c.environment;
  // Points the C library at the folder just built; for the other rows that folder is empty.
  run.environment.push_back("LOCPATH=" + locales.path().string());
  const ConverterEnd piped = RunConverter(run);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, expected);

  // Reuses the run with the same environment but a named page and a named output. The flags in the
  // table ask only for classic values, so even with them the file must equal the classic text.
  run.args = c.flags;
  run.args.insert(run.args.end(), {"-q", "page.htm", "file.txt"});
  run.standard_input.clear();
  EXPECT_EQ(RunConverter(run).status, 0);
  EXPECT_EQ(Output("file.txt"), Output("classic.txt"));
}

// NewlineGiven shows that settling one of the two choices takes both away from the locale: with
// only crlf given, the encoding is code page 932 as well. Empty LC_ALL and LC_CTYPE count as
// unset, so LANG is what Utf8LocaleNotInstalled tests.
INSTANTIATE_TEST_SUITE_P(
    Converter, StandardOutputLocale,
    testing::Values(LocaleCase{"Utf8Locale", {"LC_ALL=C.UTF-8"}, {}, true},
                    LocaleCase{"ClassicLocale", {"LC_ALL=C"}, {}, false},
                    LocaleCase{"ShiftJisLocale", {"LC_ALL=ja_JP.SJIS"}, {}, false, true},
                    // A locale that is named but not installed is judged by its name.
                    LocaleCase{"Utf8LocaleNotInstalled", {"LC_ALL=", "LC_CTYPE=", "LANG=xx_XX.UTF-8"}, {}, true},
                    LocaleCase{"LcAllOverLang", {"LC_ALL=C", "LANG=C.UTF-8"}, {}, false},
                    LocaleCase{"NewlineGiven", {"LC_ALL=C.UTF-8"}, {"--newline", "crlf"}, false},
                    LocaleCase{"EncodingGiven", {"LC_ALL=C.UTF-8"}, {"--output-encoding", "cp932"}, false}),
    test::CaseName());

// The system's reason is in the user's language where the system has one.
TEST_F(ConverterTest, CauseSpeaksTheLocalesLanguage) {
  TempDir locales;
  if (!BuildLocale(locales.path(), "ja_JP.UTF-8", "ja_JP", "UTF-8"))
    GTEST_SKIP() << "no Japanese locale can be built here (localedef or the locales package is missing)";
  if (!fs::exists("/usr/share/locale/ja/LC_MESSAGES/libc.mo"))
    GTEST_SKIP() << "the system's messages have no Japanese translation (Debian: libc-l10n)";
  ConverterRun run;
  run.args = {"missing.htm", "page.txt"};
  run.cwd = dir_.path();
  run.environment = {"LC_ALL=ja_JP.UTF-8", "LOCPATH=" + locales.path().string()};
  const ConverterEnd result = RunConverter(run);
  EXPECT_EQ(result.status, 1);
  const std::string english = WithCause(kFailed, "cannot read 'missing.htm': No such file or directory");
  const std::string start = WithCause(kFailed, "cannot read 'missing.htm': ");
  // WithCause ends `start` with a newline; leaving out that last character compares everything up
  // to where the system's reason begins.
  EXPECT_EQ(result.err.substr(0, start.size() - 1), start.substr(0, start.size() - 1));
  // The translated wording belongs to the system, so the test asks only that it is not the English
  // one.
  EXPECT_NE(result.err, english);
}

TEST_F(ConverterTest, AbsolutePathsAndTheRootFolder) {
  const ConverterEnd result = Run({(dir_.path() / "page.htm").string(), (dir_.path() / "abs.txt").string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "abs.txt"));
  // A device read as a page holds nothing: one empty line.
  const ConverterEnd root = Run({"/dev/null", "root.txt"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(Output("root.txt"), "\r\n");
}

TEST_F(ConverterTest, DoubleDashEndsTheOptions) {
  // Without "--" in front, this name would be taken for an unknown option.
  dir_.Write("--page.htm", "x");
  const ConverterEnd result = Run({"--", "--page.htm", "page.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Output(), "x\r\n");
}

TEST_F(ConverterTest, InterruptIsTheCancelButton) {
  // The page comes through a pipe, so the interrupt is certain to arrive
  // while the page loads; the first token read then sees it.
  const fs::path fifo = dir_.path() / "pipe.htm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An existing output shows that cancelling leaves the old file untouched.
  dir_.Write("page.txt", "old");
  ConverterRun run;
  run.args = {"pipe.htm", "page.txt"};
  run.cwd = dir_.path();
  // The order matters: open, signal, then write. The converter has the pipe open but no page bytes
  // yet when the signal is sent, so it cannot finish first.
  run.while_running = [&](pid_t pid) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // returns once the converter opened it
    ::kill(pid, SIGINT);
    const std::string page = "a<BR>b";
    EXPECT_EQ(::write(fd, page.data(), page.size()), static_cast<ssize_t>(page.size()));
    ::close(fd);
  };
  const ConverterEnd result = RunConverter(run);
  // 128 plus 2, the number of SIGINT: the shell's convention for a program ended by that signal.
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(result.err, "中止: テキストファイルの作成が中止されました。\n");
  EXPECT_EQ(Output(), "old");
}

}  // namespace
}  // namespace sorvelin
