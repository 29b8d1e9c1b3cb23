// The main of the window tests: a QApplication with the program's font and
// Qt's texts in Japanese, as the program has them.
#include <gtest/gtest.h>

#include <QApplication>

#include "fonts.h"
#include "translation.h"
#include "window_system.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A death test starts the test program afresh, with an X connection of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sorvelin::windows::PrepareWindowSystem();
  QApplication app(argc, argv);
  sorvelin::windows::UseJapaneseFont();
  sorvelin::windows::UseJapaneseQtTexts();
  return RUN_ALL_TESTS();
}
