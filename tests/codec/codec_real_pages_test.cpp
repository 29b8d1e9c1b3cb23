// Real Japanese pages: Debian's documentation in UTF-8, re-encoded at test
// time into every encoding, declared rightly or left declaring UTF-8. Each
// must come out exactly as the same page read as UTF-8. The pages are not
// kept in the repository; without the packages the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debian_pages.h"
#include "page.h"
#include "recode.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// The page with its declaration "charset=UTF-8" changed to `label`.
std::string Declared(std::string page, const std::string& label) {
  const std::string head = page.substr(0, 1024);
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.find("charset=utf-8");
  if (at != std::string::npos) page.replace(at + 8, 5, label);
  return page;
}

PageSettings Settings(InputEncoding input, OutputEncoding output) {
  PageSettings settings;
  settings.input_encoding = input;
  settings.output_encoding = output;
  settings.newline = Newline::Lf;
  return settings;
}

struct Variant {
  const char* name;
  const char* label;  // the declaration written into the page; empty leaves UTF-8
  std::string (*encode)(const std::string& utf8);
  // What auto may choose; code page 932 bytes may also fall to the last
  // step, which gives the same bytes.
  std::vector<InputEncoding> chosen;
};

void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

std::string ToCp932(const std::string& utf8) { return test::Recode(utf8, "UTF-8", "CP932"); }
std::string ToEucJp(const std::string& utf8) { return test::Recode(utf8, "UTF-8", "EUC-JP-MS"); }
std::string ToIso2022Jp(const std::string& utf8) { return test::EucJpToIso2022Jp(ToEucJp(utf8)); }
std::string ToUtf16LeMarked(const std::string& utf8) { return "\xFF\xFE" + test::Recode(utf8, "UTF-8", "UTF-16LE"); }
std::string ToUtf16Be(const std::string& utf8) { return test::Recode(utf8, "UTF-8", "UTF-16BE"); }
std::string AsIs(const std::string& utf8) { return utf8; }

class RealPages : public testing::TestWithParam<Variant> {};

TEST_P(RealPages, ComeOutAsTheSamePageReadAsUtf8) {
  const std::vector<fs::path> pages = InstalledPages();
  if (pages.empty()) GTEST_SKIP() << "no Japanese documentation installed (debian-faq-ja, maint-guide-ja, debian-reference-ja)";
  const Variant& variant = GetParam();
  std::map<std::string, int> reasons;
  size_t bytes = 0;
  int failed = 0;
  for (const fs::path& path : pages) {
    SCOPED_TRACE(path.string());
    const std::string original = ReadFile(path);
    const std::string base = test::KeepJapanese(variant.label[0] != '\0' ? Declared(original, variant.label) : original);
    const PageResult utf8 = ConvertPage(base, Settings(InputEncoding::Utf8, OutputEncoding::Utf8));
    const PageResult cp932 = ConvertPage(base, Settings(InputEncoding::Utf8, OutputEncoding::Cp932));
    // Some of the longest pages pass the engine's classic limits; they must
    // then fail alike in every encoding.
    if (utf8.outcome != RunOutcome::Completed) ++failed;
    const std::string encoded = variant.encode(base);
    bytes += encoded.size();
    const PageResult read = ConvertPage(encoded, Settings(InputEncoding::Auto, OutputEncoding::Utf8));
    EXPECT_NE(std::find(variant.chosen.begin(), variant.chosen.end(), read.encoding), variant.chosen.end())
        << read.encoding_detail;
    ++reasons[EncodingName(read.encoding) + " (" + read.encoding_reason + ")"];
    EXPECT_EQ(read.outcome, utf8.outcome);
    EXPECT_EQ(read.message, utf8.message);
    EXPECT_EQ(read.invalid, 0u);
    EXPECT_EQ(read.substituted, 0u);
    EXPECT_TRUE(read.text == utf8.text) << "the UTF-8 output differs";
    const PageResult read932 = ConvertPage(encoded, Settings(InputEncoding::Auto, OutputEncoding::Cp932));
    EXPECT_TRUE(read932.text == cp932.text) << "the code page 932 output differs";
  }
  std::cout << "[ pages    ] " << variant.name << ": " << pages.size() << " pages (" << failed
            << " past the engine's limits), " << bytes << " bytes;";
  for (const auto& [reason, count] : reasons) std::cout << ' ' << count << " as " << reason << ';';
  std::cout << '\n';
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, RealPages,
    testing::Values(Variant{"ShiftJisDeclared", "Shift_JIS", ToCp932, {InputEncoding::ShiftJis}},
                    Variant{"ShiftJisDeclaredUtf8", "", ToCp932, {InputEncoding::ShiftJis, InputEncoding::Cp932}},
                    Variant{"EucJpDeclared", "EUC-JP", ToEucJp, {InputEncoding::EucJp}},
                    Variant{"EucJpDeclaredUtf8", "", ToEucJp, {InputEncoding::EucJp}},
                    Variant{"Iso2022JpDeclared", "ISO-2022-JP", ToIso2022Jp, {InputEncoding::Iso2022Jp}},
                    Variant{"Iso2022JpDeclaredUtf8", "", ToIso2022Jp, {InputEncoding::Iso2022Jp}},
                    Variant{"Utf16LeMarked", "", ToUtf16LeMarked, {InputEncoding::Utf16}},
                    Variant{"Utf16BeUnmarked", "", ToUtf16Be, {InputEncoding::Utf16}},
                    Variant{"Utf8", "", AsIs, {InputEncoding::Utf8}}),
    [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The pages as Debian ships them, with every character code page 932 lacks:
// none is lost in UTF-8, and each is one 〓 in code page 932.
TEST(RealPagesAsShipped, LoseNoCharacterInUtf8) {
  const std::vector<fs::path> pages = InstalledPages();
  if (pages.empty()) GTEST_SKIP() << "no Japanese documentation installed";
  size_t carried = 0;
  size_t marks = 0;
  int completed = 0;
  for (const fs::path& path : pages) {
    SCOPED_TRACE(path.string());
    const std::string original = ReadFile(path);
    const DecodedPage decoded = DecodePage(original, InputEncoding::Auto);
    EXPECT_EQ(decoded.encoding, InputEncoding::Utf8);
    EXPECT_EQ(decoded.reason, "meta charset");
    carried += decoded.carried.size();
    const PageResult utf8 = ConvertPage(original, Settings(InputEncoding::Auto, OutputEncoding::Utf8));
    if (utf8.outcome != RunOutcome::Completed) continue;  // past the engine's limits
    ++completed;
    EXPECT_EQ(utf8.substituted, 0u);
    // Every carried character that reaches the text comes out as itself.
    const PageResult cp932 = ConvertPage(original, Settings(InputEncoding::Auto, OutputEncoding::Cp932));
    size_t in_utf8 = 0;
    for (const auto& [code, character] : decoded.carried) {
      std::string encoded = test::Recode(std::string(reinterpret_cast<const char*>(&character), 4), "UTF-32LE", "UTF-8");
      for (size_t at = utf8.text.find(encoded); at != std::string::npos; at = utf8.text.find(encoded, at + 1)) ++in_utf8;
    }
    EXPECT_EQ(cp932.substituted, in_utf8);
    marks += cp932.substituted;
  }
  std::cout << "[ pages    ] as shipped: " << pages.size() << " pages, " << completed << " converted, " << carried
            << " distinct characters carried, " << marks << " written as 〓 in code page 932\n";
}

}  // namespace
}  // namespace sorvelin
