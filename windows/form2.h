// Form2, the help window: a picture of the main window and the operating
// instructions, side by side on white. Nothing in it reacts to anything.
#pragma once

#include <QWidget>

namespace sorvelin::windows {

class Form2 : public QWidget {
  Q_OBJECT

 public:
  // The window destroys itself when it is closed.
  Form2();
};

}  // namespace sorvelin::windows
