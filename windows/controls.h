// The controls that Qt has no ready equivalent of: the drive, directory and
// file lists of the page browser, a check box whose caption wraps, a frame
// with its caption in the line, and a picture that can be clicked.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>

#include "file_names.h"
#include "volumes.h"

namespace sorvelin::windows {

// folder and name joined by one "/"; only a volume's root ends in "/" already.
QString JoinPath(const QString& folder, const QString& name);

// The drives: the volumes that the system has mounted, one item per volume,
// following the mount table while the program runs; each item's data is the
// volume's root as bytes.
class DriveList : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveList(QWidget* parent = nullptr);

  // Adds a volume by its root folder, unless it is listed already.
  void AddVolume(const QByteArray& root);
  void AddVolume(const QString& root) { AddVolume(NativePath(root)); }
  // Shows the volume that holds path.
  void ShowVolumeOf(const QByteArray& path);
  // The root of the volume shown, as shown and as bytes.
  QString Volume() const { return ShownPath(NativeVolume()); }
  QByteArray NativeVolume() const { return currentData().toByteArray(); }

  // Whether the volume at root can be used: mounted, ready and readable.
  static bool IsReady(const QByteArray& root);
  // The root of the volume that holds path, among the drives mounted now.
  static QByteArray VolumeOf(const QByteArray& path);

  // Follows table instead of the system's.
  void UseMountTable(MountTable& table);

 protected:
  // The list is read again as it opens, should a change have gone unseen.
  void showPopup() override;

 private:
  // Lists the drives of the mount table, keeping the one shown.
  void Follow();

  MountTable* table_;
  QMetaObject::Connection following_;
};

// The folder last shown on each volume, by the volume's root, as a drive
// keeps its current folder.
class DriveFolders {
 public:
  void Remember(const QByteArray& root, const QByteArray& folder) { folders_.insert(root, folder); }
  // Where picking the volume goes: its last folder, or the nearest folder
  // above it that still exists; the root the first time.
  QByteArray FolderFor(const QByteArray& root) const;

 private:
  QHash<QByteArray, QByteArray> folders_;
};

// The folders from the volume's root down to the current folder, each one
// level further in, then the current folder's subfolders. Opening a folder
// (double-click or Enter) makes it the current folder; a click only marks it.
// Backspace and Alt+Up open the current folder's parent.
class DirectoryList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  // Makes path the current folder; reports a change when it is a new one.
  void SetPath(const QString& path);
  void SetNativePath(const QByteArray& path);
  QString Path() const { return ShownPath(path_); }
  QByteArray NativePath() const { return path_; }

 signals:
  void PathChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // The list shows the folders' nesting by indentation alone: nothing opens or folds.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
  // The current folder carries a dotted focus mark inside its selection
  // while the list has the focus, so that the focus shows apart from the selection.
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  void Open(QTreeWidgetItem* item);

  QByteArray path_;
};

// The files of one folder that match the page patterns, without regard to
// case. The list follows its folder: files added, removed or renamed there by
// anybody show at once, and the selected file stays selected while it exists.
class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  // Lists the matching files of folder, none selected.
  void SetFolder(const QByteArray& folder);
  QString Folder() const { return ShownPath(folder_); }
  QByteArray NativeFolder() const { return folder_; }
  // The selected file's name without folder, as shown and as bytes; empty
  // when none is selected.
  QString SelectedName() const;
  QByteArray SelectedNativeName() const;

 signals:
  // The user selected a file, with the mouse or the keyboard, also when it
  // clicks the file that is selected already.
  void FileSelected();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // The first Down, or any key that moves, selects the first page while none is selected.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Lists the folder's files again, keeping the selection by name; no
  // selection by the user is reported.
  void Refill();

  QByteArray folder_;
  QFileSystemWatcher watcher_;
  // The folder held open while the watcher follows it by descriptor, for a
  // name that Qt's own paths cannot carry.
  int folder_fd_ = -1;
  bool filling_ = false;

 public:
  ~FileList() override;
};

// A file dialog's icons and type names, as QFileIconProvider gives them,
// kept for each file while its size and kind stay the same. A file dialog
// lists its whole folder again whenever anything in it changes, as a run
// writing its text there does, and looks up the type of every file by its
// name and contents: tens of milliseconds for a folder of a thousand pages,
// on the window's thread, after every run. The file's time is not asked:
// Qt gives it in local time, which costs a look at the time zone file each.
class KeptFileIcons : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;  // the icons of the kinds of item
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

 private:
  struct Kept {
    qint64 size = -1;
    int kind = 0;
    std::optional<QIcon> icon;
    std::optional<QString> type;
  };
  // The entry of the file, emptied when the file is no longer what it was.
  Kept& EntryOf(const QFileInfo& info) const;

  mutable QMutex mutex_;
  mutable QHash<QString, Kept> kept_;
};

// Breaks text into lines no wider than width, at spaces only: the layouts
// push a sentence onto the next line with a run of spaces, which hangs past
// the end of its line. A word wider than a whole line is cut where it must be.
QStringList WrapAtSpaces(const QString& text, const QFontMetrics& metrics, int width);

// A check box whose caption wraps onto further lines where the control is
// too narrow, as the layouts expect; the whole control takes the click.
class WrappingCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// A command button that Enter presses as Space does, when it has the focus.
// It is never a default button: Enter elsewhere presses nothing.
class CommandButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CommandButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A frame whose caption sits in its top line, as on the classic control, so
// that the controls placed just below the caption stay clear of the line.
class FrameBox : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A picture that reports a click: a press and a release over it.
class PictureBox : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace sorvelin::windows
