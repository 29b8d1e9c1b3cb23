/*
 * Builds a small window of fixed size from a table of controls, with one button that closes it.
 * Closing also deletes the window, so it must be created with new.
 */
#include "form4.h"

#include <QLabel>
#include <QPushButton>

#include "layout.h"
#include "pictures.h"
#include "window_system.h"

namespace sorvelin::windows {
namespace {

using Kind = ControlKind;

constexpr WindowLayout kWindow = {"バージョン情報", 1140, 1515, 4440, 1830};

constexpr ControlRow kControls[] = {
    {"Image1", Kind::Picture, "", 240, 240, 480, 480, kNoTabStop, kProgramIcon},        // program icon
    {"Label1", Kind::Label, "", 1080, 240, 2655, 375, kNoTabStop, "Sorvelin"},           // name
    {"Label2", Kind::Label, "", 1080, 720, 1095, 255, kNoTabStop, "Version １．０"},      // version
    {"Label3", Kind::Label, "", 2280, 720, 1335, 255, kNoTabStop, "For Ｗｉｎｄｏｗ９５"},  // platform
    {"Command1", Kind::Button, "", 3120, 1320, 1215, 375, 0, "ＯＫ"},                    // OK
};

}  // namespace

// A tool window: a narrow caption with a close box only, and no task-bar button.
Form4::Form4() : QWidget(nullptr) {
  MakeToolWindow(*this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("Form4"));
  setAttribute(Qt::WA_DeleteOnClose);
  PlaceWindow(*this, kWindow);
  // Freezes the size the window has at this moment, so it has to follow PlaceWindow.
  setFixedSize(size());
  setWindowIcon(LoadIcon(kProgramIcon));
  BuildControls(*this, kControls);
  // The family name resolves through the substitution that UseJapaneseFont registers.
  Control<QLabel>(*this, "Label1")->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12, QFont::Bold));
  auto* ok = Control<QPushButton>(*this, "Command1");
  connect(ok, &QPushButton::clicked, this, &Form4::Command1_Click);
  ok->setFocus();
}

// Takes the same way as the close box; Qt defers the deletion, so the button's signal can finish
// first.
void Form4::Command1_Click() { close(); }

}  // namespace sorvelin::windows
