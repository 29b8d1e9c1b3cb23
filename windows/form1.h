// Form1, the main window: the page browser, the output name, the five
// settings and the buttons. It answers a run's questions from its controls
// at the moment each is asked, and owns the state that runs work on.
#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <memory>

#include "controls.h"
#include "engine.h"
#include "form5.h"
#include "layout.h"
#include "message_box.h"

namespace sorvelin::windows {

// The output name proposed for the page file_name in folder: the page's name
// with its .htm or .html ending turned into .txt, in the same folder.
QString ProposeOutputName(const QString& folder, const QString& file_name);
// The same name as the system takes it, made of the page's own bytes.
QByteArray ProposeNativeOutputName(const QByteArray& folder, const QByteArray& file_name);

class Form1 : public QWidget, public RunInputs {
  Q_OBJECT

 public:
  Form1();
  ~Form1() override;

  std::string SelectedFileName() const override;
  std::string FileListDirectory() const override;
  std::string OutputName() const override;
  bool IsChecked(CheckBox box) const override;

  // The progress window; null until the first run.
  Form5* ProgressWindow() const { return progress_.get(); }

 protected:
  // Closing the window ends the program as Exit does.
  void closeEvent(QCloseEvent* event) override;
  // Every control that takes the focus shows it, however it got it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void Drive1_Change();
  void Dir1_Change();
  void File1_Click();
  void Command1_Click();  // Run
  void Command2_Click();  // Browse
  void Command3_Click();  // Help
  void Command4_Click();  // Exit
  void Image1_Click();    // About (the smiley)

 private:
  DriveList* Drive1;
  DirectoryList* Dir1;
  FileList* File1;
  QLineEdit* Text1;                   // the output name
  std::array<QCheckBox*, 5> checks_;  // Check1 to Check5
  KeptFileIcons dialog_icons_;        // outlives the dialog, which uses it
  QFileDialog* CommonDialog1;         // the save dialog of Browse
  // The last proposal as shown in Text1 and as bytes: while Text1 shows it,
  // the run writes to the page's own bytes, which the shown name may not carry.
  QString proposed_;
  QByteArray proposed_native_;

  DriveFolders drive_folders_;

  ConversionState state_;
  MessageBoxService messages_;      // the window's own messages
  MessageBoxService run_messages_;  // a run's, over the progress window while it shows
  std::unique_ptr<Form5> progress_;
  bool running_ = false;
};

}  // namespace sorvelin::windows
