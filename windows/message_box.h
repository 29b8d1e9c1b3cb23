// The engine's messages as Qt message boxes: modal, OK only, with the
// warning icon for an exclamation.
#pragma once

#include <QWidget>

#include "engine.h"

namespace sorvelin::windows {

class MessageBoxService : public MessageService {
 public:
  // The boxes are centred on parent, which may be null.
  explicit MessageBoxService(QWidget* parent) : parent_(parent) {}
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;

 private:
  QWidget* parent_;
};

}  // namespace sorvelin::windows
