/*
 * Drives the main window by simulated clicks, on pages that PageFolder writes to a temporary
 * folder. MainWindow finds its controls by object name and shares Click with the tests. Run
 * returns only after the run, so a ModalAnswers or PumpProbe that is to act during it must exist
 * beforehand. A failed ASSERT leaves only the helper it stands in; the calling test goes on.
 */
#include "window_test_support.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include "modal.h"

namespace sorvelin::windows::test {

QString ToQ(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

bool UnderWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void Click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void ShowAndActivate(QWidget& window) {
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

ModalAnswers::ModalAnswers() {
  // The handler holds this object's address, so the destructor has to take it out again.
  SetModalAnswer([this](QDialog& dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      QWidget* progress = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("Form5")) progress = window;
      }
      const QWidget* owner = box->parentWidget();
      // Recorded before on_message runs, so the callback already finds its box as the last entry.
      messages.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(),
                          box->standardButtons(), progress != nullptr && progress->isVisible(),
                          owner != nullptr ? owner->objectName().toStdString() : std::string()});
      if (on_message) on_message(*box);
      return static_cast<int>(QMessageBox::Ok);
    }
    auto* file_dialog = qobject_cast<QFileDialog*>(&dialog);
    if (file_dialog == nullptr) return static_cast<int>(QDialog::Rejected);
    dialogs.push_back(file_dialog);
    if (dialog_answers.empty()) return static_cast<int>(QDialog::Rejected);
    // Taken off the queue before it is called, so an answer that opens another dialog does not
    // meet itself again.
    auto answer = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    return answer(*file_dialog);
  });
}

ModalAnswers::~ModalAnswers() { SetModalAnswer({}); }

PumpProbe::PumpProbe(std::function<bool(int)> act) : act_(std::move(act)) {
  // Posted, not called directly: the first pass comes when events are next delivered, after the
  // constructor has returned.
  QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

bool PumpProbe::event(QEvent* event) {
  if (event->type() != QEvent::User) return QObject::event(event);
  if (done_) return true;
  ++passes_;
  done_ = !act_(passes_);
  // An event posted while the pump delivers events waits for its next pass,
  // so the probe runs exactly once per pass.
  if (!done_) QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  return true;
}

void PageFolder::Add(const std::string& name, const std::string& page_utf8) const {
  dir_.Write(name, sorvelin::test::ToCp932(page_utf8));
}

void PageFolder::AddBytes(const std::string& name, const std::string& bytes) const {
  dir_.Write(name, bytes);
}

MainWindow::MainWindow(const std::filesystem::path& folder) {
  // The path goes in as raw bytes, without passing through QString, so a name that is not valid
  // UTF-8 keeps its bytes.
  Find<DirectoryList>(form, "Dir1")->SetNativePath(QByteArray(std::filesystem::absolute(folder).c_str()));
  ShowAndActivate(form);
}

void MainWindow::SelectFile(const std::string& name) {
  auto* list = Find<FileList>(form, "File1");
  const QList<QListWidgetItem*> items = list->findItems(QString::fromStdString(name), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1) << name;
  // The click goes to a point in the viewport, so the item must be scrolled into view first.
  list->scrollToItem(items.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
  ASSERT_EQ(list->SelectedName().toStdString(), name);
}

void MainWindow::SetOutputName(const std::filesystem::path& path) {
  Find<QLineEdit>(form, "Text1")->setText(ToQ(path));
}

void MainWindow::SetChecked(int check, bool ticked) {
  auto* box = Find<QCheckBox>(form, ("Check" + std::to_string(check)).c_str());
  // A click toggles the box, so one already in the wanted state is left alone.
  if (box->isChecked() != ticked) Click(box);
  ASSERT_EQ(box->isChecked(), ticked);
}

void MainWindow::Run() { Click(control("Command1")); }

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  return sorvelin::test::SplitCrLfLines(sorvelin::test::FromCp932(sorvelin::test::ReadFileBytes(path)));
}

std::string LongPage(int lines) {
  std::string page;
  for (int i = 0; i < lines; ++i) {
    // Each group is 11 bytes, so a line has 20 * 11 + 5 = 225 and the default 200 lines make
    // 45000.
    for (int j = 0; j < 20; ++j) page += "a<B>b</B>c ";
    page += "<BR>\n";
  }
  return page;
}

}  // namespace sorvelin::windows::test
