// The help window Form2 and the About window Form4, each shown without
// blocking and brought to the front when it is open already.
#pragma once

namespace sorvelin::windows {

void ShowHelpWindow();
void ShowAboutWindow();

}  // namespace sorvelin::windows
