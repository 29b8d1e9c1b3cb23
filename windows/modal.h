// Every modal box of the program, message or save dialog, is run through
// ExecModal, so that tests can answer it in advance instead of blocking on it.
#pragma once

#include <QDialog>

#include <functional>

namespace sorvelin::windows {

// Stands in for QDialog::exec: gets the dialog, set up and not shown, and
// returns the result that closing it would have given.
using ModalAnswer = std::function<int(QDialog& dialog)>;

// From now on every modal box is answered by answer; an empty one shows them again.
void SetModalAnswer(ModalAnswer answer);

int ExecModal(QDialog& dialog);

}  // namespace sorvelin::windows
