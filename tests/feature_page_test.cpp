// A realistic page that uses every feature at once, converted by
// sorvelin-convert with every setting on and compared byte for byte with the
// text file kept beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter.h"
#include "page_run.h"

namespace sorvelin::test {
namespace {

namespace fs = std::filesystem;

TEST(FeaturePage, ConvertsToExpectedText) {
  const fs::path data = SORVELIN_TEST_DATA;
  const std::string expected = ReadFileBytes(data / "feature_page.txt");
  ASSERT_FALSE(expected.empty());

  TempDir dir;
  const fs::path output = dir.path() / "feature_page.txt";
  const ConverterEnd result =
      RunConverter({(data / "feature_page.htm").string(), output.string()}, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, kCompletedLine);
  ASSERT_TRUE(fs::exists(output));
  const std::string bytes = ReadFileBytes(output);
  // Line by line first, so a difference shows where it is.
  EXPECT_EQ(SplitCrLfLines(bytes), SplitCrLfLines(expected));
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace sorvelin::test
