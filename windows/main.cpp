// Sorvelin's desktop program: the main window, and nothing else at start.
#include <QApplication>

#include "fonts.h"
#include "form1.h"
#include "translation.h"
#include "window_system.h"

int main(int argc, char* argv[]) {
  sorvelin::windows::PrepareWindowSystem();
  QApplication app(argc, argv);
  sorvelin::windows::UseJapaneseFont();
  sorvelin::windows::UseJapaneseQtTexts();
  sorvelin::windows::Form1 form1;
  form1.show();
  return app.exec();
}
