// Labels, the choice of an encoding, the way into code page 932 and the way
// back out.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "codec.h"
#include "codepage.h"
#include "recode.h"

namespace sorvelin {
namespace {

using test::EucJpToIso2022Jp;
using test::Recode;

// ---- Labels -------------------------------------------------------------

struct LabelCase {
  // The name generator hands this to gtest, which needs it to be unique within the suite and made
  // of letters, digits and underscores.
  const char* name;
  const char* label;
  // nullopt where the label must be refused.
  std::optional<InputEncoding> expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class InputLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(InputLabel, ParsesAsTheWebDoes) {
  // Case is ignored and blanks around the label are dropped, but a blank inside it or an extra
  // character at the end makes it unknown.
  EXPECT_EQ(ParseInputEncoding(GetParam().label), GetParam().expected);
}

// Cp932 and ShiftJis stay two values although both take the page's bytes as they are; they differ
// in the name that is reported. Both UTF-16 byte orders share one value, so "utf-16be" does not
// fix the order.
INSTANTIATE_TEST_SUITE_P(
    Labels, InputLabel,
    testing::Values(LabelCase{"Auto", "AUTO", InputEncoding::Auto},
                    LabelCase{"Cp932", "cp932", InputEncoding::Cp932},
                    LabelCase{"Windows31j", "Windows-31J", InputEncoding::Cp932},
                    LabelCase{"ShiftJis", "Shift_JIS", InputEncoding::ShiftJis},
                    LabelCase{"XSjisWithSpaces", "  x-sjis\t", InputEncoding::ShiftJis},
                    LabelCase{"MsKanji", "MS_Kanji", InputEncoding::ShiftJis},
                    LabelCase{"EucJp", "EUC-JP", InputEncoding::EucJp},
                    LabelCase{"XEucJp", "x-euc-jp", InputEncoding::EucJp},
                    LabelCase{"Iso2022Jp", "csISO2022JP", InputEncoding::Iso2022Jp},
                    LabelCase{"Utf8", "UTF8", InputEncoding::Utf8},
                    LabelCase{"Unicode11Utf8", "unicode-1-1-utf-8", InputEncoding::Utf8},
                    LabelCase{"Utf16Be", "utf-16be", InputEncoding::Utf16},
                    LabelCase{"Latin1", "iso-8859-1", std::nullopt},
                    LabelCase{"EucKr", "euc-kr", std::nullopt},
                    LabelCase{"Empty", "", std::nullopt},
                    LabelCase{"NearMiss", "shift_jis2", std::nullopt},
                    LabelCase{"InnerSpace", "utf 8", std::nullopt}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// There are two output encodings, so shift_jis lands on Cp932 here and does not keep a value of
// its own as it does for input. "auto" describes a choice about input and is refused.
TEST(OutputLabels, TakeTheLabelsOfTheirEncodingsAndNothingElse) {
  EXPECT_EQ(ParseOutputEncoding("CP932"), OutputEncoding::Cp932);
  EXPECT_EQ(ParseOutputEncoding("shift_jis"), OutputEncoding::Cp932);
  EXPECT_EQ(ParseOutputEncoding("utf8"), OutputEncoding::Utf8);
  EXPECT_EQ(ParseOutputEncoding("euc-jp"), std::nullopt);
  EXPECT_EQ(ParseOutputEncoding("auto"), std::nullopt);
  EXPECT_EQ(ParseNewline("LF"), Newline::Lf);
  EXPECT_EQ(ParseNewline("crlf"), Newline::CrLf);
  EXPECT_EQ(ParseNewline("cr"), std::nullopt);
}

// The label is quoted as the user typed it, and the list gives the main names, not the aliases.
TEST(UnknownLabels, NameTheLabelAndWhatIsAccepted) {
  EXPECT_EQ(UnknownInputEncodingMessage("latin1"),
            "unknown input encoding \"latin1\" (use auto, cp932, shift_jis, euc-jp, iso-2022-jp, utf-8, utf-16)");
  EXPECT_EQ(UnknownOutputEncodingMessage("euc-jp"), "unknown output encoding \"euc-jp\" (use cp932, utf-8)");
  EXPECT_EQ(UnknownNewlineMessage("cr"), "unknown newline \"cr\" (use crlf, lf)");
}

TEST(Labels, EveryListedNameAndLabelParsesBack) {
  for (const std::string& name : InputEncodingNames()) {
    const std::optional<InputEncoding> parsed = ParseInputEncoding(name);
    // Must be an ASSERT: the next line dereferences the optional.
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(EncodingName(*parsed), name);
  }
  // Aliases need only parse. They do not come back as themselves, since EncodingName gives the
  // main name.
  for (const std::string& label : InputEncodingLabels()) EXPECT_TRUE(ParseInputEncoding(label)) << label;
  for (const std::string& name : OutputEncodingNames()) EXPECT_TRUE(ParseOutputEncoding(name)) << name;
  for (const std::string& name : NewlineNames()) EXPECT_TRUE(ParseNewline(name)) << name;
}

// ---- One page in every encoding and declaration -----------------------------

// Enough Japanese prose for the detector, with 髙 (an IBM extension), ① (an
// NEC extension), the full-width tilde and half-width katakana. uchardet
// does not know the Windows rows, so in code page 932 the page is left to
// the last step, which is its encoding.
std::string PageText(const std::string& declaration) {
  // The declaration goes right after <head>, within the stretch at the start of the page where one
  // is looked for. All the characters have a code page 932 form, which lets the tests demand an
  // empty carried map.
  return "<html><head>" + declaration +
         "<title>髙橋さんの日記</title></head><body>\n"
         "<p>今日は①番目の会議がありました。ﾃｽﾄ用の半角カナも使います。</p>\n"
         "<p>東京から大阪まで新幹線で移動し、駅の近くで昼ご飯を食べました。天気は晴れ～曇りでした。</p>\n"
         "<p>明日は図書館で本を読み、夕方には友達と一緒に映画を見に行く予定です。"
         "来週の月曜日までに報告書を書かなければなりません。</p>\n"
         "</body></html>\n";
}

// What the bytes really are, kept apart from InputEncoding, which is what the decoder concludes.
// The two UTF-16 byte orders need separate values here because they are different bytes.
enum class Bytes { Cp932, EucJp, Iso2022Jp, Utf8, Utf16Le, Utf16Be };

// `mark` matters only for the three Unicode forms; the Japanese encodings have no byte order mark
// and ignore it.
std::string Encode(const std::string& utf8, Bytes bytes, bool mark) {
  switch (bytes) {
    case Bytes::Cp932: return Recode(utf8, "UTF-8", "CP932");
    case Bytes::EucJp: return Recode(utf8, "UTF-8", "EUC-JP-MS");
    // Goes by way of EUC-JP, from which the helper makes the escape sequences.
    case Bytes::Iso2022Jp: return EucJpToIso2022Jp(Recode(utf8, "UTF-8", "EUC-JP-MS"));
    case Bytes::Utf8: return (mark ? "\xEF\xBB\xBF" : "") + utf8;
    // The mark is U+FEFF in the page's own byte order: FF FE here, FE FF for big-endian.
    case Bytes::Utf16Le: return (mark ? std::string("\xFF\xFE") : "") + Recode(utf8, "UTF-8", "UTF-16LE");
    case Bytes::Utf16Be: return (mark ? std::string("\xFE\xFF") : "") + Recode(utf8, "UTF-8", "UTF-16BE");
  }
  // Every enumerator returns above; this satisfies the compiler for values outside the
  // enumeration.
  return {};
}

struct PageCase {
  const char* name;
  Bytes bytes;
  bool mark;
  const char* declaration;   // the page's own, in its <head>
  const char* http_charset;  // a header's, or empty
  InputEncoding expected;
  // The step that settled the choice: byte order mark, http charset, meta charset, detected or
  // fallback.
  const char* reason;
  // Null in the rows that leave it out. When it is set, `declaration` is not used, so the text
  // must carry its own.
  const char* text = nullptr;  // the page, when not PageText's
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageInEveryEncoding : public testing::TestWithParam<PageCase> {};

// Each is the one code page 932 page, whatever its bytes and declaration say.
TEST_P(PageInEveryEncoding, BecomesTheCodePage932Page) {
  const PageCase& c = GetParam();
  const std::string text = c.text != nullptr ? std::string(c.text) : PageText(c.declaration);
  const DecodedPage page = DecodePage(Encode(text, c.bytes, c.mark), InputEncoding::Auto, c.http_charset);
  // Names are compared, not enumerators, so that a failure prints readable words.
  EXPECT_EQ(EncodingName(page.encoding), EncodingName(c.expected)) << page.detail;
  EXPECT_EQ(page.reason, c.reason) << page.detail;
  // The expected page comes from the test's own recoding of the UTF-8 text, independent of the
  // decoder. It still contains the original declaration, even a wrong one: decoding does not edit
  // the markup.
  EXPECT_EQ(page.cp932, Recode(text, "UTF-8", "CP932"));
  EXPECT_TRUE(page.carried.empty());
  EXPECT_EQ(page.invalid, 0u);
}

constexpr const char* kMetaSjis = "<meta charset=\"Shift_JIS\">";
constexpr const char* kMetaEuc = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">";
// Upper case, unquoted and single-quoted attributes and no blank after the semicolon: the search
// must accept all of these.
constexpr const char* kMetaJis = "<META HTTP-EQUIV=Content-Type CONTENT='text/html;charset=iso-2022-jp'>";
constexpr const char* kMetaUtf8 = "<meta charset=utf-8>";

// The rows spell out the order of the steps. A byte order mark beats everything, then comes the
// header, then the page's own declaration, then detection, then code page 932. A label is taken
// only when the bytes agree with it: EucJpByMetaOverWrongHttp rejects the header's utf-8 and moves
// on to the meta tag. In Utf8DeclaredUtf16 the tag could be read byte by byte, so the page cannot
// be UTF-16; the declaration is taken to mean UTF-8 and still counts as the reason.
INSTANTIATE_TEST_SUITE_P(
    Declarations, PageInEveryEncoding,
    testing::Values(
        PageCase{"Cp932Declared", Bytes::Cp932, false, kMetaSjis, "", InputEncoding::ShiftJis, "meta charset"},
        PageCase{"Cp932DeclaredUtf8", Bytes::Cp932, false, kMetaUtf8, "", InputEncoding::Cp932, "fallback"},
        PageCase{"Cp932DeclaredEucJp", Bytes::Cp932, false, kMetaEuc, "", InputEncoding::Cp932, "fallback"},
        PageCase{"Cp932Undeclared", Bytes::Cp932, false, "", "", InputEncoding::Cp932, "fallback"},
        PageCase{"EucJpDeclared", Bytes::EucJp, false, kMetaEuc, "", InputEncoding::EucJp, "meta charset"},
        PageCase{"EucJpDeclaredShiftJis", Bytes::EucJp, false, kMetaSjis, "", InputEncoding::EucJp, "detected"},
        PageCase{"EucJpDeclaredLatin1", Bytes::EucJp, false, "<meta charset=iso-8859-1>", "", InputEncoding::EucJp,
                 "detected"},
        PageCase{"EucJpUndeclared", Bytes::EucJp, false, "", "", InputEncoding::EucJp, "detected"},
        PageCase{"EucJpByHttpOverWrongMeta", Bytes::EucJp, false, kMetaSjis, "euc-jp", InputEncoding::EucJp,
                 "http charset"},
        PageCase{"EucJpByHttpBeforeAgreeingMeta", Bytes::EucJp, false, kMetaEuc, "euc-jp", InputEncoding::EucJp,
                 "http charset"},
        PageCase{"EucJpByMetaOverWrongHttp", Bytes::EucJp, false, kMetaEuc, "utf-8", InputEncoding::EucJp,
                 "meta charset"},
        PageCase{"Iso2022JpDeclared", Bytes::Iso2022Jp, false, kMetaJis, "", InputEncoding::Iso2022Jp,
                 "meta charset"},
        PageCase{"Iso2022JpDeclaredUtf8", Bytes::Iso2022Jp, false, kMetaUtf8, "", InputEncoding::Iso2022Jp,
                 "detected"},
        PageCase{"Iso2022JpUndeclared", Bytes::Iso2022Jp, false, "", "", InputEncoding::Iso2022Jp, "detected"},
        PageCase{"Utf8Declared", Bytes::Utf8, false, kMetaUtf8, "", InputEncoding::Utf8, "meta charset"},
        PageCase{"Utf8DeclaredShiftJis", Bytes::Utf8, false, kMetaSjis, "", InputEncoding::Utf8, "detected"},
        // Its UTF-8 bytes pair up as code page 932 characters too: the declaration is still not believed.
        PageCase{"Utf8AlsoCp932DeclaredShiftJis", Bytes::Utf8, false, kMetaSjis, "", InputEncoding::Utf8, "detected",
                 "<html><head><meta charset=\"Shift_JIS\"><title>あいあい</title></head>"
                 "<body><p>あいあいあい</p><p>ああああ</p></body></html>\n"},
        PageCase{"Utf8DeclaredUtf16", Bytes::Utf8, false, "<meta charset=utf-16>", "", InputEncoding::Utf8,
                 "meta charset"},
        PageCase{"Utf8Undeclared", Bytes::Utf8, false, "", "", InputEncoding::Utf8, "detected"},
        PageCase{"Utf8MarkOverWrongMeta", Bytes::Utf8, true, kMetaSjis, "", InputEncoding::Utf8, "byte order mark"},
        PageCase{"Utf16LeMark", Bytes::Utf16Le, true, "", "", InputEncoding::Utf16, "byte order mark"},
        PageCase{"Utf16BeMark", Bytes::Utf16Be, true, kMetaSjis, "", InputEncoding::Utf16, "byte order mark"},
        PageCase{"Utf16LeUnmarked", Bytes::Utf16Le, false, "", "", InputEncoding::Utf16, "detected"},
        PageCase{"Utf16BeUnmarked", Bytes::Utf16Be, false, kMetaUtf8, "", InputEncoding::Utf16, "detected"}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(AutoDetection, FallsBackToCodePage932WithNothingToGoBy) {
  // A single FD is not valid UTF-8 and says nothing about the encoding. The fallback keeps it as
  // it is, without replacing or counting it.
  const DecodedPage page = DecodePage("<p>plain</p>\xFD", InputEncoding::Auto);
  EXPECT_EQ(page.encoding, InputEncoding::Cp932);
  EXPECT_EQ(page.cp932, "<p>plain</p>\xFD");
}

TEST(AutoDetection, ReadsADeclarationOnlyNearTheStart) {
  // 1100 blanks push the tag beyond the part of the page that is searched.
  const std::string late = std::string(1100, ' ') + "<meta charset=euc-jp>";
  // Both refusals check only that the meta tag was not the reason, because what a later step makes
  // of so short a page is not the point.
  EXPECT_NE(DecodePage(late, InputEncoding::Auto).reason, "meta charset");
  const std::string commented = "<!-- <meta charset=euc-jp> --><p>x</p>";
  EXPECT_NE(DecodePage(commented, InputEncoding::Auto).reason, "meta charset");
  // B0 A1 is the EUC-JP form of the character whose code page 932 form is 88 9F, so the result
  // proves that the declaration was acted on and not merely found.
  const DecodedPage early = DecodePage("<meta charset=euc-jp><p>\xB0\xA1</p>", InputEncoding::Auto);
  EXPECT_EQ(early.reason, "meta charset");
  EXPECT_EQ(early.cp932, "<meta charset=euc-jp><p>\x88\x9F</p>");  // 亜
}

TEST(AutoDetection, SaysWhyADeclarationWasSetAside) {
  const std::string text = PageText(kMetaUtf8);
  const DecodedPage page = DecodePage(Encode(text, Bytes::EucJp, false), InputEncoding::Auto);
  // The detail first says why the declaration was set aside, then names the encoding chosen and
  // what found it.
  EXPECT_EQ(page.detail, "the meta charset says \"utf-8\" but the bytes are not utf-8; euc-jp, found by uchardet");
}

// ---- Requested encodings ----------------------------------------------------

TEST(RequestedEncoding, Cp932AndShiftJisLeaveEveryByteAsItIs) {
  // A mix that decoding would alter: a UTF-8 mark, half-width katakana, あ, the unassigned pair 85
  // 40, the user-defined code F0 40, a stray FF, and a lead byte 81 followed by "<", which cannot
  // be a trail byte. These two encodings are the engine's own, so nothing is decoded, dropped or
  // repaired.
  const std::string bytes = "\xEF\xBB\xBF<p>\xB0\xA1\x82\xA0\x85\x40\xF0\x40\xFF\x81</p>";
  for (const InputEncoding encoding : {InputEncoding::Cp932, InputEncoding::ShiftJis}) {
    const DecodedPage page = DecodePage(bytes, encoding);
    EXPECT_EQ(page.cp932, bytes);
    EXPECT_TRUE(page.carried.empty());
    EXPECT_EQ(page.reason, "requested");
  }
}

TEST(RequestedEncoding, IsUsedWhateverThePageDeclares) {
  const std::string text = PageText(kMetaSjis);
  // The page says Shift_JIS and holds EUC-JP. A requested encoding skips the whole choice, so the
  // wrong label does no harm.
  const DecodedPage page = DecodePage(Encode(text, Bytes::EucJp, false), InputEncoding::EucJp);
  EXPECT_EQ(page.encoding, InputEncoding::EucJp);
  EXPECT_EQ(page.cp932, Recode(text, "UTF-8", "CP932"));
}

TEST(RequestedEncoding, Utf16TakesItsByteOrderFromTheMarkOrTheMarkup) {
  const std::string text = PageText("");
  const std::string expected = Recode(text, "UTF-8", "CP932");
  // Without a mark, the zero bytes of the markup reveal the order: "<" is 00 3C in big-endian. The
  // two calls below have a mark, and since `expected` has none, it must also be dropped.
  EXPECT_EQ(DecodePage(Encode(text, Bytes::Utf16Be, false), InputEncoding::Utf16).cp932, expected);
  EXPECT_EQ(DecodePage(Encode(text, Bytes::Utf16Be, true), InputEncoding::Utf16).cp932, expected);
  EXPECT_EQ(DecodePage(Encode(text, Bytes::Utf16Le, true), InputEncoding::Utf16).cp932, expected);
}

TEST(RequestedEncoding, InvalidBytesAreReadAsReplacementCharactersAndCounted) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // \xFF. FF is one bad sequence; E3 81, a three-byte character cut short, is the second.
  const DecodedPage page = DecodePage("a\xFF" "b\xE3\x81", InputEncoding::Utf8);
  EXPECT_EQ(page.invalid, 2u);
  // Both bad sequences become U+FFFD, and equal characters share one code, so the map has one
  // entry although the count is 2.
  ASSERT_EQ(page.carried.size(), 1u);
  EXPECT_EQ(page.carried.begin()->second, U'\uFFFD');
  EXPECT_EQ(page.cp932, "a\xF0\x40" "b\xF0\x40");
  EXPECT_EQ(InvalidInputWarning(2, InputEncoding::Utf8),
            "2 byte sequences are not valid utf-8 and were read as U+FFFD");
}

TEST(RequestedEncoding, Iso2022JpUnknownEscapesAndEightBitBytesAreInvalid) {
  // ESC $ B selects the two-byte set, where 30 21 is 亜, and ESC ( B returns to ASCII. ESC ( Z is
  // unknown: only the escape byte is replaced, and "(Z" stays as text. A1 has its eighth bit set,
  // which this encoding does not allow, and makes the second error.
  const DecodedPage page = DecodePage("\x1B$B\x30\x21\x1B(B-\x1B(Zx\xA1", InputEncoding::Iso2022Jp);
  EXPECT_EQ(page.invalid, 2u);
  EXPECT_EQ(page.cp932, "\x88\x9F-\xF0\x40(Zx\xF0\x40");
}

TEST(RequestedEncoding, Iso2022JpRomanSetHasTheYenSignAndTheOverline) {
  // ESC ( J selects the Roman set, where 5C is the yen sign and 7E the overline. After ESC ( B the
  // same 5C is a backslash again, so the decoder has to keep track of the current set.
  const DecodedPage page = DecodePage("\x1B(J\\~a\x1B(B\\", InputEncoding::Iso2022Jp);
  ASSERT_EQ(page.carried.size(), 2u);
  EXPECT_EQ(page.carried.at(0xF040), U'\u00A5');
  EXPECT_EQ(page.carried.at(0xF041), U'\u203E');
  EXPECT_EQ(page.cp932, "\xF0\x40\xF0\x41" "a\\");
}

// ---- Folded and Windows-table characters --------------------------------------

struct FoldCase {
  const char* name;
  InputEncoding encoding;
  // The page as it arrives, in `encoding`.
  std::string bytes;
  std::string cp932;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class Folding : public testing::TestWithParam<FoldCase> {};

TEST_P(Folding, GoesToTheWindowsCodeAndLosesNothing) {
  const DecodedPage page = DecodePage(GetParam().bytes, GetParam().encoding);
  EXPECT_EQ(page.cp932, GetParam().cp932);
  // An empty map shows that the character has a real code of its own and was not lent a
  // user-defined one.
  EXPECT_TRUE(page.carried.empty());
}

// Unicode has two candidates for several of these signs, and both must reach the one Windows code:
// U+301C and U+FF5E both give 81 60. The way back is fixed, so U+301C leaves as U+FF5E. A
// character with two Windows codes takes one of them: U+9AD9 goes to FB FC, though EE E0 also
// decodes to it. Utf16WaveDash has neither a mark nor markup and is read as little-endian.
INSTANTIATE_TEST_SUITE_P(
    Characters, Folding,
    testing::Values(FoldCase{"WaveDash", InputEncoding::Utf8, "\u301C", "\x81\x60"},
                    FoldCase{"FullwidthTilde", InputEncoding::Utf8, "\uFF5E", "\x81\x60"},
                    FoldCase{"EmDash", InputEncoding::Utf8, "\u2014", "\x81\x5C"},
                    FoldCase{"HorizontalBar", InputEncoding::Utf8, "\u2015", "\x81\x5C"},
                    FoldCase{"DoubleVerticalLine", InputEncoding::Utf8, "\u2016", "\x81\x61"},
                    FoldCase{"MinusSign", InputEncoding::Utf8, "\u2212", "\x81\x7C"},
                    FoldCase{"CentSign", InputEncoding::Utf8, "\u00A2", "\x81\x91"},
                    FoldCase{"PoundSign", InputEncoding::Utf8, "\u00A3", "\x81\x92"},
                    FoldCase{"NotSign", InputEncoding::Utf8, "\u00AC", "\x81\xCA"},
                    FoldCase{"TakaOfTheIbmRows", InputEncoding::Utf8, "\u9AD9", "\xFB\xFC"},
                    FoldCase{"SmallRomanOneOfTheIbmRows", InputEncoding::Utf8, "\u2170", "\xFA\x40"},
                    FoldCase{"RomanOneOfTheNecRow", InputEncoding::Utf8, "\u2160", "\x87\x54"},
                    FoldCase{"HalfwidthKatakana", InputEncoding::Utf8, "\uFF71", "\xB1"},
                    FoldCase{"EucJpWaveDash", InputEncoding::EucJp, "\xA1\xC1", "\x81\x60"},
                    FoldCase{"EucJpMinus", InputEncoding::EucJp, "\xA1\xDD", "\x81\x7C"},
                    FoldCase{"EucJpDash", InputEncoding::EucJp, "\xA1\xBD", "\x81\x5C"},
                    FoldCase{"EucJpDoubleVerticalLine", InputEncoding::EucJp, "\xA1\xC2", "\x81\x61"},
                    FoldCase{"EucJpCentPoundNot", InputEncoding::EucJp, "\xA1\xF1\xA1\xF2\xA2\xCC",
                             "\x81\x91\x81\x92\x81\xCA"},
                    FoldCase{"EucJpNecCircledOne", InputEncoding::EucJp, "\xAD\xA1", "\x87\x40"},
                    FoldCase{"EucJpKatakana", InputEncoding::EucJp, "\x8E\xB1", "\xB1"},
                    FoldCase{"Iso2022JpWaveDash", InputEncoding::Iso2022Jp, "\x1B$B\x21\x41\x1B(B", "\x81\x60"},
                    FoldCase{"Iso2022JpKatakanaByShift", InputEncoding::Iso2022Jp, "\x0E\x31\x0F", "\xB1"},
                    FoldCase{"Utf16WaveDash", InputEncoding::Utf16, std::string("\x1C\x30", 2), "\x81\x60"},
                    FoldCase{"ByteOrderMarkDropped", InputEncoding::Utf8, "\xEF\xBB\xBF" "a", "a"}),
    [](const testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

// ---- Carried characters -------------------------------------------------------

// é, ü, ẞ, 😀, 𠮷 and a no-break space, each twice apart from ẞ.
constexpr std::string_view kLacking = "\u00E9\u00FC\u1E9E\U0001F600\U00020BB7\u00A0\u00E9\u00FC\U0001F600\U00020BB7\u00A0";

TEST(CarriedCharacters, TakeOneUserDefinedCodeEachInTheirOrder) {
  const DecodedPage page = DecodePage(kLacking, InputEncoding::Utf8);
  // Codes are handed out in order of first appearance from F0 40 on, and a repeated character
  // reuses its code. The eleven characters of kLacking therefore need only six entries.
  const CarriedCharacters expected = {{0xF040, U'\u00E9'},     {0xF041, U'\u00FC'}, {0xF042, U'\u1E9E'},
                                      {0xF043, U'\U0001F600'}, {0xF044, U'\U00020BB7'}, {0xF045, U'\u00A0'}};
  EXPECT_EQ(page.carried, expected);
  EXPECT_EQ(page.cp932, "\xF0\x40\xF0\x41\xF0\x42\xF0\x43\xF0\x44\xF0\x45\xF0\x40\xF0\x41\xF0\x43\xF0\x44\xF0\x45");
}

TEST(CarriedCharacters, AvoidTheUserDefinedCodesThePageUses) {
  // U+E000 and U+E002 are F040 and F042 in the Windows table.
  const DecodedPage page = DecodePage("\uE000\u00E9\uE002\u00FC\u00E0", InputEncoding::Utf8);
  // é takes F0 41 because the page's own U+E000 holds F0 40, and ü skips F0 42, which belongs to
  // U+E002. If a code were shared, the way back could not tell the two characters apart.
  const CarriedCharacters expected = {{0xF041, U'\u00E9'}, {0xF043, U'\u00FC'}, {0xF044, U'\u00E0'}};
  EXPECT_EQ(page.carried, expected);
  EXPECT_EQ(page.cp932, "\xF0\x40\xF0\x41\xF0\x42\xF0\x43\xF0\x44");
  // Codes found in the map come out as the carried character, and other codes of the area as the
  // private-use character of the Windows table.
  EXPECT_EQ(EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::CrLf).bytes,
            "\uE000\u00E9\uE002\u00FC\u00E0");
}

TEST(CarriedCharacters, UseUnassignedPairsOnceTheUserDefinedAreaIsFull) {
  std::string many;
  // 1881 different characters from U+24E00 on, one more than the user-defined area holds: 10 lead
  // bytes times 188 trail bytes makes 1880.
  for (char32_t c = 0x4E00 + 0x20000; c < 0x20000 + 0x4E00 + 1881; ++c) {
    // UTF-8 in four bytes, written by hand. Shifts bind more tightly than & and |, so the first
    // character, U+24E00, gives F0 A4 B8 80.
    many += static_cast<char>(0xF0 | c >> 18);
    many += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    many += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    many += static_cast<char>(0x80 | (c & 0x3F));
  }
  const DecodedPage page = DecodePage(many, InputEncoding::Utf8);
  ASSERT_EQ(page.carried.size(), 1881u);
  // The map is sorted by code, so its last entry shows how far the user-defined area was filled.
  // The overflow code 81 AD is smaller and sorts to the front.
  EXPECT_EQ(page.carried.rbegin()->first, 0xF9FCu);  // the last of the user-defined area
  EXPECT_EQ(page.cp932.substr(page.cp932.size() - 2), "\x81\xAD");  // the first unassigned pair
  EXPECT_EQ(EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::CrLf).bytes, many);
  EXPECT_EQ(page.uncarried, 0u);
}

TEST(CarriedCharacters, ComeOutAsThemselvesInUtf8AndAsGetaMarksInCp932) {
  const DecodedPage page = DecodePage(std::string("a") + std::string(kLacking) + "\r\n", InputEncoding::Utf8);
  const EncodedText utf8 = EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::Lf);
  EXPECT_EQ(utf8.bytes, std::string("a") + std::string(kLacking) + "\n");
  EXPECT_EQ(utf8.substituted, 0u);
  const EncodedText cp932 = EncodeText(page.cp932, page.carried, OutputEncoding::Cp932, Newline::CrLf);
  std::string marks;
  // One mark for each of the eleven characters in the text, repeats included, not for each of the
  // six entries in the map.
  for (int i = 0; i < 11; ++i) marks += "\x81\xAC";
  EXPECT_EQ(cp932.bytes, "a" + marks + "\r\n");
  EXPECT_EQ(cp932.substituted, 11u);
  EXPECT_EQ(SubstitutionWarning(cp932.substituted, OutputEncoding::Cp932),
            "11 characters have no code page 932 form and were written as 〓");
}

TEST(CarriedCharacters, YenSignAndOverlineTakeWindowsOneWayFormsInCp932) {
  const DecodedPage page = DecodePage("\u00A5100\u203E", InputEncoding::Utf8);
  EXPECT_EQ(page.carried.size(), 2u);
  const EncodedText cp932 = EncodeText(page.cp932, page.carried, OutputEncoding::Cp932, Newline::CrLf);
  // Both characters are carried, yet neither becomes 〓: the yen sign is written as 5C and the
  // overline as 7E. They have a Windows form, so they are not counted as substituted, while UTF-8
  // output below still gives back the originals.
  EXPECT_EQ(cp932.bytes, "\\100~");
  EXPECT_EQ(cp932.substituted, 0u);
  EXPECT_EQ(EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::CrLf).bytes, "\u00A5100\u203E");
}

TEST(CarriedCharacters, ControlsOfTheC1RangeBecomeAControlTheEngineRemoves) {
  // U+0085 turns into the single byte 7F and does not take up a carried code. The second literal
  // is separate because "b" would extend the hexadecimal escape.
  EXPECT_EQ(DecodePage("a\u0085b", InputEncoding::Utf8).cp932, "a\x7F" "b");
}

// ---- Out of the engine ----------------------------------------------------------

TEST(Output, Cp932WithCrLfIsTheEngineTextByteForByte) {
  const std::string text = "\x82\xA0\xB1\x85\x40\xF0\x40\r\nx\r\n";
  const EncodedText out = EncodeText(text, {}, OutputEncoding::Cp932, Newline::CrLf);
  EXPECT_EQ(out.bytes, text);
  EXPECT_EQ(out.substituted, 0u);
  // Only the line ends change.
  EXPECT_EQ(EncodeText(text, {}, OutputEncoding::Cp932, Newline::Lf).bytes, "\x82\xA0\xB1\x85\x40\xF0\x40\nx\n");
}

struct Utf8OutCase {
  const char* name;
  // Bytes as the engine would hand them over, with no carried characters among them.
  std::string cp932;
  std::string utf8;
  // Counts codes, not bytes: an unassigned pair is 1, while three stray single bytes are 3.
  std::size_t substituted;
};

void PrintTo(const Utf8OutCase& c, std::ostream* os) { *os << c.name; }

class Utf8Output : public testing::TestWithParam<Utf8OutCase> {};

TEST_P(Utf8Output, FollowsTheWindowsTable) {
  // The empty map matters for UserDefinedArea: F0 40 then means U+E000 itself.
  const EncodedText out = EncodeText(GetParam().cp932, {}, OutputEncoding::Utf8, Newline::CrLf);
  EXPECT_EQ(out.bytes, GetParam().utf8);
  EXPECT_EQ(out.substituted, GetParam().substituted);
}

// These rows are the counterpart of Folding and show which of two candidates comes back: 81 7C
// gives U+FF0D, not U+2212, and 81 61 gives U+2225, not U+2016. FB FC and EE E0 both decode to
// U+9AD9, so a text is not sure to regain its original bytes after a trip through UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Characters, Utf8Output,
    testing::Values(Utf8OutCase{"FullwidthHyphenMinus", "\x81\x7C", "\uFF0D", 0},
                    Utf8OutCase{"FullwidthTilde", "\x81\x60", "\uFF5E", 0},
                    Utf8OutCase{"HorizontalBar", "\x81\x5C", "\u2015", 0},
                    Utf8OutCase{"Parallel", "\x81\x61", "\u2225", 0},
                    Utf8OutCase{"FullwidthCent", "\x81\x91", "\uFFE0", 0},
                    Utf8OutCase{"Taka", "\xFB\xFC", "\u9AD9", 0},
                    Utf8OutCase{"NecSelectedTaka", "\xEE\xE0", "\u9AD9", 0},
                    Utf8OutCase{"HalfwidthKatakanaStays", "\xB1\xDF", "\uFF71\uFF9F", 0},
                    Utf8OutCase{"BackslashAndTilde", "\\~", "\\~", 0},
                    Utf8OutCase{"UserDefinedArea", "\xF0\x40", "\uE000", 0},
                    Utf8OutCase{"UnassignedPair", "a\x85\x40" "b", "a\uFFFD" "b", 1},
                    Utf8OutCase{"StrayBytes", "\x80\xA0\xFD", "\uFFFD\uFFFD\uFFFD", 3},
                    Utf8OutCase{"NoByteOrderMark", "\x82\xA0\r\n", "\u3042\r\n", 0}),
    [](const testing::TestParamInfo<Utf8OutCase>& info) { return std::string(info.param.name); });

TEST(Output, WarningsCountInTheirOwnWords) {
  // Empty means there is nothing to warn about. One character takes the singular, and the reason
  // depends on the output: no code page 932 form in one direction, an unassigned code in the
  // other.
  EXPECT_EQ(SubstitutionWarning(0, OutputEncoding::Cp932), "");
  EXPECT_EQ(SubstitutionWarning(1, OutputEncoding::Cp932), "1 character has no code page 932 form and was written as 〓");
  EXPECT_EQ(SubstitutionWarning(2, OutputEncoding::Utf8),
            "2 characters are unassigned in code page 932 and were written as U+FFFD");
}

// ---- Any text, any bytes ----------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
  // Passes the four bytes of `c` as they lie in memory and calls them UTF-32LE, so this depends on
  // a little-endian machine.
  out += Recode(std::string(reinterpret_cast<const char*>(&c), 4), "UTF-32LE", "UTF-8");
}

// Text of every kind but the folded characters and the C1 controls, which
// are meant to change, comes back from UTF-8 through code page 932 as it was.
TEST(AnyText, ComesBackFromUtf8AsItWas) {
  // Both ends are included. E000 to E757 are 1880 characters, exactly the user-defined area, so a
  // text can mix codes it uses itself with codes lent to carried characters.
  const char32_t ranges[][2] = {{0x20, 0x7E},     {0xA0, 0x17F},    {0x3041, 0x3096},   {0x30A1, 0x30FA},
                                {0x4E00, 0x9FFF}, {0xE000, 0xE757}, {0xFF61, 0xFF9F},   {0x1F600, 0x1F64F},
                                {0x20000, 0x2A6DF}, {0x2000, 0x22FF}, {0xFF01, 0xFFEE}};
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
      // The range is drawn first, so a small range such as kana turns up as often as the huge
      // ones.
      const auto& range = ranges[random() % std::size(ranges)];
      char32_t c = range[0] + random() % (range[1] - range[0] + 1);
      // Folded characters return as their Windows twins, for example U+2212 as U+FF0D, and would
      // break the equality. They are skipped, not redrawn, so a text may have fewer than 60
      // characters.
      if (c == 0x301C || c == 0x2014 || c == 0x2016 || c == 0x2212 || c == 0xA2 || c == 0xA3 || c == 0xAC) continue;
      if (c >= 0xFFF0 && c <= 0xFFFF) continue;
      AppendUtf8(text, c);
    }
    const DecodedPage page = DecodePage(text, InputEncoding::Utf8);
    ASSERT_EQ(page.invalid, 0u);
    EXPECT_EQ(EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::CrLf).bytes, text) << round;
  }
}

// Random bytes in every encoding end in code page 932 whose every carried
// code is a pair the engine keeps and finds whole.
TEST(AnyBytes, GiveCarriedCodesTheEngineKeepsWhole) {
  std::mt19937 random(34);
  // Cp932 and ShiftJis are left out because they take the bytes as they are and carry nothing.
  const InputEncoding encodings[] = {InputEncoding::Auto, InputEncoding::EucJp, InputEncoding::Iso2022Jp,
                                     InputEncoding::Utf8, InputEncoding::Utf16};
  for (int round = 0; round < 400; ++round) {
    // Up to 299 bytes; the empty page is among the possible inputs.
    std::string bytes(random() % 300, '\0');
    // One byte in four falls between 1B and 2A, a range that holds ESC, "$" and "(". Evenly random
    // bytes would seldom form the escape sequences of ISO-2022-JP.
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? 0x1B + random() % 16 : random());
    for (const InputEncoding encoding : encodings) {
      const DecodedPage page = DecodePage(bytes, encoding);
      // The result is not used: the call only has to get through such input.
      EncodeText(page.cp932, page.carried, OutputEncoding::Utf8, Newline::Lf);
      // Code page 932 chosen by auto is the page's own bytes, whatever they are.
      if (page.encoding == InputEncoding::Cp932 || page.encoding == InputEncoding::ShiftJis) continue;
      size_t found = 0;
      for (size_t i = 0; i < page.cp932.size(); ++i) {
        const auto lead = static_cast<unsigned char>(page.cp932[i]);
        // Bytes below 81 and from A0 to DF stand alone in code page 932; the others open a pair.
        if (lead < 0x81 || (lead >= 0xA0 && lead < 0xE0)) continue;
        // A lead byte at the very end would have no partner, and the next line would read beyond
        // the text.
        ASSERT_LT(i + 1, page.cp932.size());
        // For F0 40 this is 0xF040, the form of the map's keys.
        const unsigned code = lead * 256u + static_cast<unsigned char>(page.cp932[i + 1]);
        if (page.carried.count(code) != 0) ++found;
        // Steps over the trail byte, which can itself look like a lead byte and would throw the
        // walk out of step with the pairs.
        ++i;
      }
      // `found` counts occurrences, and a repeated character adds one each time, so it may exceed
      // the number of entries but not fall short of it.
      EXPECT_GE(found, page.carried.size());
      for (const auto& [code, character] : page.carried) {
        // The two halves of the key are checked separately: both must be bytes that the engine
        // accepts as a pair, or it could split the code and the character could not be restored.
        EXPECT_TRUE(IsLeadByte(static_cast<unsigned char>(code >> 8)) &&
                    IsTrailByte(static_cast<unsigned char>(code & 0xFF)))
            << code;
      }
    }
  }
}

}  // namespace
}  // namespace sorvelin
