/*
 * Turns an engine message into a box that lives only for the call, run through ExecModal.
 */
#include "message_box.h"

#include <QMessageBox>

#include "modal.h"

namespace sorvelin::windows {

void MessageBoxService::ShowMessage(const std::string& text, const std::string& title,
                                    MessageIcon icon) {
  if (before_) before_();
  // Visibility is read after before_ has run, so a window it shows or hides counts.
  QWidget* owner = over_ != nullptr && over_->isVisible() ? over_ : parent_;
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner);
  ExecModal(box);
}

}  // namespace sorvelin::windows
