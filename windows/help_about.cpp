#include "help_about.h"

namespace sorvelin::windows {

void ShowHelpWindow() {}

void ShowAboutWindow() {}

}  // namespace sorvelin::windows
