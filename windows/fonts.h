// The program's default font: a Japanese proportional Gothic at 9 points,
// the face and size the window layouts were drawn with.
#pragma once

#include <QString>

namespace sorvelin::windows {

// The family to use, or empty when no installed font writes Japanese.
QString JapaneseGothicFamily();

// Makes that family at 9 points the application's font, and lets the family
// named "ＭＳ Ｐゴシック" resolve to it. Call once the QApplication exists.
void UseJapaneseFont();

}  // namespace sorvelin::windows
