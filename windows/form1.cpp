#include "form1.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "file_names.h"
#include "files.h"
#include "help_about.h"
#include "modal.h"
#include "pictures.h"
#include "window_system.h"

namespace sorvelin::windows {
namespace {

using Kind = ControlKind;

constexpr WindowLayout kWindow = {"Sorvelin", 1425, 1560, 6975, 6660};

// Each row gives name, kind, parent, place, size, tab position and caption, or the picture for a
// Picture. Places count from the parent's corner: Check1 at 240, 240 lies inside Frame4, which is
// itself at 240, 4200 in the window. The constructor looks the controls up by these names, so a
// name changed here must change there too.
constexpr ControlRow kControls[] = {
    {"Frame1", Kind::Frame, "", 240, 120, 6495, 3015, 0, "HTM/HTMLファイルの選択"},
    {"Dir1", Kind::DirectoryList, "Frame1", 120, 240, 3255, 2340, 2, ""},
    {"Drive1", Kind::DriveList, "Frame1", 120, 2640, 3255, 300, 1, ""},
    {"File1", Kind::FileList, "Frame1", 3600, 240, 2775, 2580, 3, ""},
    {"Frame2", Kind::Frame, "", 240, 3240, 6495, 855, 4, ""},
    {"Label1", Kind::Label, "Frame2", 120, 240, 975, 375, 6, "作成する   ファイル名"},  // output name caption
    {"Text1", Kind::TextBox, "Frame2", 1080, 240, 4335, 270, 5, "C:"},
    {"Command2", Kind::Button, "Frame2", 5520, 240, 855, 495, 13, "参照"},  // Browse
    {"Frame4", Kind::Frame, "", 240, 4200, 4335, 1815, 7, "設定"},
    {"Check1", Kind::CheckBox, "Frame4", 240, 240, 3015, 255, 8, "<BR><P> ⇒ 改行コードに置きかえ"},
    {"Check2", Kind::CheckBox, "Frame4", 240, 480, 2415, 255, 9, "<HR> ⇒ 点線に置きかえ"},
    {"Check4", Kind::CheckBox, "Frame4", 240, 720, 2895, 255, 15, "特殊文字の自動変換を行う"},
    {"Check3", Kind::CheckBox, "Frame4", 240, 960, 2895, 255, 14, "ＨＴＭ文中のコメント行を削除する"},
    // 37 spaces push the second sentence onto the second line.
    {"Check5", Kind::CheckBox, "Frame4", 240, 1320, 3855, 375, 16,
     "右端で折り返す。                                     (表組みが、崩れてしまう場合があります。)"},
    {"Command1", Kind::Button, "", 4800, 4320, 1215, 1095, 10, "実行"},          // Run
    {"Image1", Kind::Picture, "", 6240, 4320, 480, 480, kNoTabStop, kSmiley},  // About
    {"Command3", Kind::Button, "", 3720, 6120, 1335, 375, 11, "簡易 Help"},      // Help
    {"Command4", Kind::Button, "", 5280, 6120, 1335, 375, 12, "終了(閉じる)"},   // Exit
};

// Ends the process on the spot: no destructor, no exit handler and no
// buffered write runs. A run that is writing loses its temporary file, so the
// old output stays as it was.
[[noreturn]] void EndProgram() {
  // Has to come before _Exit, after which no code of the program runs that could remove the files.
  RemoveTemporaryFilesInProgress();
  std::_Exit(EXIT_SUCCESS);
}

QByteArray CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return NativePath(QDir::currentPath());
    buffer.resize(buffer.size() * 2);
  }
  return QByteArray(buffer.data());
}

// Japanese headers and sizes are wider than the dialog's default columns.
void SizeColumnsToContents(QFileDialog& dialog) {
  for (auto* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

}  // namespace

QString ProposeOutputName(const QString& folder, const QString& file_name) {
  // Four characters tell both endings apart in any case of letters. The dot stays in the name:
  // "a.HTM" loses "HTM" and becomes "a.txt", "index.html" loses "html" and becomes "index.txt".
  // Any other name keeps its ending, so "notes.doc" gives "notes.doc.txt".
  const QString ending = file_name.right(4).toUpper();
  QString name = file_name + QLatin1String(".txt");
  if (ending == QLatin1String(".HTM")) name = file_name.chopped(3) + QLatin1String("txt");
  if (ending == QLatin1String("HTML")) name = file_name.chopped(4) + QLatin1String("txt");
  return JoinPath(folder, name);
}

QByteArray ProposeNativeOutputName(const QByteArray& folder, const QByteArray& file_name) {
  // The endings are ASCII, one byte a character in every encoding the
  // names may have, so the characters cut off are as many bytes.
  const QString ending = ShownName(file_name).right(4).toUpper();
  QByteArray name = file_name + ".txt";
  if (ending == QLatin1String(".HTM")) name = file_name.chopped(3) + "txt";
  if (ending == QLatin1String("HTML")) name = file_name.chopped(4) + "txt";
  return JoinNative(folder, name);
}

Form1::Form1() : QWidget(nullptr), messages_(this), run_messages_(this) {
  setObjectName(QStringLiteral("Form1"));
  KeepModalWithinReach();
  PlaceWindow(*this, kWindow);
  setWindowIcon(LoadIcon(kProgramIcon));
  BuildControls(*this, kControls);

  Drive1 = Control<DriveList>(*this, "Drive1");
  Dir1 = Control<DirectoryList>(*this, "Dir1");
  File1 = Control<FileList>(*this, "File1");
  Text1 = Control<QLineEdit>(*this, "Text1");
  for (int i = 0; i < 5; ++i) {
    checks_[i] = Control<QCheckBox>(*this, "Check" + std::to_string(i + 1));
    checks_[i]->setChecked(true);
  }
  // Styles mark the focus only once the keyboard has moved it, and Qt
  // forgets that whenever the window is activated or clicked; the classic
  // window always marks it, so that the user sees where keys go from the start.
  for (QWidget* control : findChildren<QWidget*>()) {
    if (control->focusPolicy() != Qt::NoFocus) control->installEventFilter(this);
  }
  CommonDialog1 = new QFileDialog(this);
  CommonDialog1->setObjectName(QStringLiteral("CommonDialog1"));
  CommonDialog1->setAcceptMode(QFileDialog::AcceptSave);
  CommonDialog1->setIconProvider(&dialog_icons_);
  // Set once, so that the filter the user chose stays chosen for the next Browse.
  CommonDialog1->setNameFilters({QStringLiteral("Text file (*.txt)"), QStringLiteral("All File (*)")});
  SizeColumnsToContents(*CommonDialog1);

  auto* image1 = Control<PictureBox>(*this, "Image1");
  image1->setCursor(LoadCursor(kHandCursor));

  connect(Drive1, &QComboBox::activated, this, &Form1::Drive1_Change);
  connect(Dir1, &DirectoryList::PathChanged, this, &Form1::Dir1_Change);
  connect(File1, &FileList::FileSelected, this, &Form1::File1_Click);
  connect(Control<QPushButton>(*this, "Command1"), &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Control<QPushButton>(*this, "Command2"), &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Control<QPushButton>(*this, "Command3"), &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Control<QPushButton>(*this, "Command4"), &QPushButton::clicked, this, &Form1::Command4_Click);
  connect(image1, &PictureBox::Clicked, this, &Form1::Image1_Click);

  // The start folder by its bytes: its name may be one that Qt's paths cannot carry.
  const QByteArray start = CurrentFolder();
  Drive1->ShowVolumeOf(start);
  Dir1->SetNativePath(start);
  Drive1->setFocus();
}

// The dialog goes before the icons it uses: as a child it would go after them.
Form1::~Form1() { delete CommonDialog1; }

std::string Form1::SelectedFileName() const { return File1->SelectedNativeName().toStdString(); }

std::string Form1::FileListDirectory() const { return File1->NativeFolder().toStdString(); }

std::string Form1::OutputName() const {
  const QString text = Text1->text();
  if (!proposed_native_.isEmpty() && text == proposed_) return proposed_native_.toStdString();
  return NativePath(text).toStdString();
}

// BreaksBox stands for index 0, Check1; at() throws for a value outside the five boxes.
bool Form1::IsChecked(CheckBox box) const { return checks_.at(box - BreaksBox)->isChecked(); }

void Form1::closeEvent(QCloseEvent*) { EndProgram(); }

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) setAttribute(Qt::WA_KeyboardFocusChange);
  return QWidget::eventFilter(watched, event);
}

void Form1::Drive1_Change() {
  const QByteArray root = Drive1->NativeVolume();
  if (!DriveList::IsReady(root)) {
    messages_.ShowMessage("ドライブが準備されていません。", "エラーメッセージ", MessageIcon::Exclamation);
    return;
  }
  Dir1->SetNativePath(drive_folders_.FolderFor(root));
}

void Form1::Dir1_Change() {
  drive_folders_.Remember(DriveList::VolumeOf(Dir1->NativePath()), Dir1->NativePath());
  File1->SetFolder(Dir1->NativePath());
}

void Form1::File1_Click() {
  proposed_ = ProposeOutputName(File1->Folder(), File1->SelectedName());
  proposed_native_ = ProposeNativeOutputName(File1->NativeFolder(), File1->SelectedNativeName());
  Text1->setText(proposed_);
}

void Form1::Command1_Click() {
  // Ignored during a run: the one state record serves one run at a time.
  if (running_) return;
  if (!progress_) {
    progress_ = std::make_unique<Form5>();
    run_messages_.PreferWhileVisible(progress_.get());
    // The box shows over the last line that the run reached.
    run_messages_.BeforeEachMessage([this] { progress_->ShowPendingProgress(); });
  }
  running_ = true;
  RunConversion(state_, *this, *progress_, run_messages_);
  running_ = false;
}

void Form1::Command2_Click() {
  // The dialog opens where the output name points, with its name filled in;
  // a text that names no folder leaves the folder of the file list.
  const QFileInfo output(Text1->text());
  const QString folder = output.isAbsolute() && output.absoluteDir().exists() ? output.absolutePath() : File1->Folder();
  if (QFileInfo(folder).isDir()) CommonDialog1->setDirectory(folder);
  CommonDialog1->selectFile(output.isAbsolute() && !output.fileName().isEmpty() ? output.fileName() : QString());
  QString name;
  if (ExecModal(*CommonDialog1) == QDialog::Accepted) name = CommonDialog1->selectedFiles().value(0);
  if (!name.isEmpty()) Text1->setText(name);
}

void Form1::Command3_Click() { ShowHelpWindow(); }

void Form1::Command4_Click() { EndProgram(); }

void Form1::Image1_Click() { ShowAboutWindow(); }

}  // namespace sorvelin::windows
