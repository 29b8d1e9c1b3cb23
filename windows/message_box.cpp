#include "message_box.h"

#include <QMessageBox>

#include "modal.h"

namespace sorvelin::windows {

void MessageBoxService::ShowMessage(const std::string& text, const std::string& title,
                                    MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  parent_);
  ExecModal(box);
}

}  // namespace sorvelin::windows
