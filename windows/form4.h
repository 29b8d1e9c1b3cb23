// Form4, the About window: the program icon, its name and version, and OK.
#pragma once

#include <QWidget>

namespace sorvelin::windows {

class Form4 : public QWidget {
  Q_OBJECT

 public:
  // The window destroys itself when it is closed, by OK or its close box.
  Form4();

 private slots:
  void Command1_Click();  // OK
};

}  // namespace sorvelin::windows
