// The engine's messages as Qt message boxes: modal, OK only, with the
// warning icon for an exclamation.
#pragma once

#include <QWidget>

#include <functional>

#include "engine.h"

namespace sorvelin::windows {

class MessageBoxService : public MessageService {
 public:
  // The boxes belong to parent, which may be null, and are centred on it.
  explicit MessageBoxService(QWidget* parent) : parent_(parent) {}
  void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;

  // While over is visible the boxes belong to it instead, so that the window
  // manager keeps it in view beneath them rather than raising parent over it.
  void PreferWhileVisible(QWidget* over) { over_ = over; }
  // Called before each box comes up.
  void BeforeEachMessage(std::function<void()> call) { before_ = std::move(call); }

 private:
  QWidget* parent_;
  QWidget* over_ = nullptr;
  std::function<void()> before_;
};

}  // namespace sorvelin::windows
