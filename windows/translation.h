// Qt's own texts in Japanese: the save dialog's captions and buttons and its
// questions, which are the only texts that the program does not write itself.
#pragma once

namespace sorvelin::windows {

// Loads Qt's Japanese translation from the folder where Qt keeps its
// translations; answers whether it was found. Without it Qt speaks English.
bool UseJapaneseQtTexts();

}  // namespace sorvelin::windows
