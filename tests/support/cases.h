// The words the tests share: the texts of a run's messages, the pieces pages
// and expected lines are built from, and the row of a table of page cases
// with its readable name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace sorvelin::test {

// Every message a run can end with, as the window shows it.
inline constexpr char kCompletedText[] = "テキストファイルの作成が完了しました。";
inline constexpr char kCancelledText[] = "テキストファイルの作成が中止されました。";
inline constexpr char kFailedText[] =
    "テキストファイルの作成に失敗しました。入力内容及びデバイスの確認をしてください。";
inline constexpr char kDeviceText[] = "デバイスが用意されていません。";
inline constexpr char kBadNameText[] = "作成するファイル名が誤っています。";
inline constexpr char kErrorTitle[] = "エラーメッセージ";
inline constexpr char kCancelledTitle[] = "中止";
inline constexpr char kCompletedTitle[] = "作業完了";

// What the converter writes to standard error for each: title, ": ", text.
inline const std::string kCompletedLine = std::string(kCompletedTitle) + ": " + kCompletedText + "\n";
inline const std::string kCancelledLine = std::string(kCancelledTitle) + ": " + kCancelledText + "\n";
inline const std::string kFailedLine = std::string(kErrorTitle) + ": " + kFailedText + "\n";
inline const std::string kBadNameLine = std::string(kErrorTitle) + ": " + kBadNameText + "\n";

std::string Repeat(std::string_view text, int count);
std::string Spaces(int count);

// The rule an <HR> becomes: 45 full-width dashes, in UTF-8.
const std::string& Rule();

// A page (UTF-8, or code page 932 bytes where a test says so), the settings
// it runs with and the output lines it gives.
struct PageCase {
  const char* name;
  std::string page;
  Settings settings;
  std::vector<std::string> lines;
};

// Converts the page and checks that it completes with exactly its lines.
void ExpectPageLines(const PageCase& c);

// Names a case of a parameterised test after the `name` of its row, so that
// a failure reads as the behaviour it checks.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Prints a row as its name, in place of its bytes.
void PrintTo(const PageCase& c, std::ostream* os);

}  // namespace sorvelin::test
