// A realistic page that uses every feature at once, converted by
// sorvelin-convert with every setting on and compared byte for byte with the
// text file kept beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "page_run.h"

namespace sorvelin::test {
namespace {

namespace fs = std::filesystem;

struct ConvertResult {
  int exit_status = -1;
  std::string error_output;
};

// Runs the converter directly, without a shell, its standard error captured.
ConvertResult RunConverter(const std::vector<std::string>& arguments, const TempDir& dir) {
  const fs::path error_file = dir.path() / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::string program = SORVELIN_CONVERT;
  std::vector<std::string> owned = arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ConvertResult result;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.error_output = ReadFileBytes(error_file);
  return result;
}

TEST(FeaturePage, ConvertsToExpectedText) {
  const fs::path data = SORVELIN_TEST_DATA;
  const std::string expected = ReadFileBytes(data / "feature_page.txt");
  ASSERT_FALSE(expected.empty());

  TempDir dir;
  const fs::path output = dir.path() / "feature_page.txt";
  const ConvertResult result =
      RunConverter({(data / "feature_page.htm").string(), output.string()}, dir);
  ASSERT_EQ(result.exit_status, 0) << result.error_output;
  EXPECT_EQ(result.error_output, "作業完了: テキストファイルの作成が完了しました。\n");
  ASSERT_TRUE(fs::exists(output));
  const std::string bytes = ReadFileBytes(output);
  // Line by line first, so a difference shows where it is.
  EXPECT_EQ(SplitCrLfLines(bytes), SplitCrLfLines(expected));
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace sorvelin::test
