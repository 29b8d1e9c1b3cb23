/*
 * Runs a dialog through one program-wide answer function when that is set, otherwise through its
 * own exec.
 */
#include "modal.h"

#include <utility>

namespace sorvelin::windows {
namespace {

ModalAnswer& Answer() {
  static ModalAnswer answer;
  return answer;
}

}  // namespace

void SetModalAnswer(ModalAnswer answer) { Answer() = std::move(answer); }

int ExecModal(QDialog& dialog) { return Answer() ? Answer()(dialog) : dialog.exec(); }

}  // namespace sorvelin::windows
