/*
 * Supplies the lists, buttons, frame and picture box for a window that browses volumes, folders
 * and the HTML pages in them. Choices travel outwards as signals: the directory list announces a
 * new path once its tree is rebuilt, and the file list announces a file when the user picks it,
 * not when the list refills itself. Volume roots, found through QStorageInfo, tie the drive list,
 * the remembered folder of each drive and the top of the directory tree together. The check box
 * and the frame paint themselves, so their captions wrap and sit independently of the style. Icons
 * and type names are kept in a mutex-guarded table shared by the lookups.
 */
#include "controls.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStorageInfo>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <qdrawutil.h>

#include <algorithm>

namespace sorvelin::windows {
namespace {

// The page patterns "*.html;*.htm".
const QStringList kPagePatterns = {QStringLiteral("*.html"), QStringLiteral("*.htm")};

}  // namespace

// The root already ends in a slash, so "/" and "home" give "/home" and not "//home".
QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// KeptFileIcons ---------------------------------------------------------------

namespace {

// Folders of more files than this start the table afresh.
constexpr qsizetype kMostKeptFiles = 20000;

// Packs the file's traits into bits, so one comparison notices a change in any of them: a
// readable, executable folder gives 1 + 4 + 8 = 13, a plain readable file 8.
int KindOf(const QFileInfo& info) {
  return (info.isDir() ? 1 : 0) | (info.isSymLink() ? 2 : 0) | (info.isExecutable() ? 4 : 0) |
         (info.isReadable() ? 8 : 0);
}

}  // namespace

// Finds or makes the entry for a file and empties it when size or kind differ from the last look,
// so that icon and type are fetched anew. The caller must hold the mutex for as long as it uses
// the returned reference, because another call may clear the table.
KeptFileIcons::Kept& KeptFileIcons::EntryOf(const QFileInfo& info) const {
  // Clearing has to come before the lookup; afterwards it would destroy the entry about to be
  // returned.
  if (kept_.size() >= kMostKeptFiles) kept_.clear();
  Kept& kept = kept_[info.absoluteFilePath()];
  const qint64 size = info.size();
  const int kind = KindOf(info);
  if (kept.size != size || kept.kind != kind) {
    kept = Kept();
    kept.size = size;
    kept.kind = kind;
  }
  return kept;
}

QIcon KeptFileIcons::icon(const QFileInfo& info) const {
  QMutexLocker lock(&mutex_);
  std::optional<QIcon>& icon = EntryOf(info).icon;
  // The qualified call reaches the base class; a plain icon(info) would come back into this
  // method. The result is copied out while the lock is still held.
  if (!icon) icon = QFileIconProvider::icon(info);
  return *icon;
}

QString KeptFileIcons::type(const QFileInfo& info) const {
  QMutexLocker lock(&mutex_);
  std::optional<QString>& type = EntryOf(info).type;
  if (!type) type = QFileIconProvider::type(info);
  return *type;
}

// DriveList -------------------------------------------------------------------

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Bind mounts of single files are volumes to the system but no drives.
    if (volume.isValid() && QFileInfo(volume.rootPath()).isDir()) AddVolume(volume.rootPath());
  }
}

void DriveList::AddVolume(const QString& root) {
  // A volume is listed once, however often it is reported or shown.
  if (findData(root) >= 0) return;
  // Keeps the rows sorted by path: with "/" and "/home" present, "/boot" stops at row 1 and goes
  // between them.
  int row = 0;
  while (row < count() && itemData(row).toString() < root) ++row;
  insertItem(row, root, root);
}

// A volume mounted after the list was built gets its row here, so the findData below finds one.
void DriveList::ShowVolumeOf(const QString& path) {
  QString root = QStorageInfo(path).rootPath();
  if (root.isEmpty()) root = QDir::rootPath();
  AddVolume(root);
  setCurrentIndex(findData(root));
}

QString DriveList::Volume() const { return currentData().toString(); }

bool DriveList::IsReady(const QString& root) {
  const QStorageInfo volume(root);
  const QFileInfo folder(root);
  // An unmounted volume can leave its mount folder behind; the system then reports the volume
  // above it, and the comparison of the root paths catches that. Entering a folder takes the
  // execute permission besides the read permission.
  return volume.isValid() && volume.isReady() && volume.rootPath() == root && folder.isDir() &&
         folder.isReadable() && folder.isExecutable();
}

// DriveFolders ----------------------------------------------------------------

QString DriveFolders::FolderFor(const QString& root) const {
  // Climbs from the remembered folder to the nearest one that still exists, but not above the
  // root: for root "/media/usb" and a remembered "/media/usb/a/b" whose b is gone, the answer is
  // "/media/usb/a".
  QString folder = folders_.value(root, root);
  while (folder.size() > root.size() && !QFileInfo(folder).isDir()) folder = QFileInfo(folder).path();
  return folder.size() > root.size() ? folder : root;
}

// DirectoryList ---------------------------------------------------------------

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  // The user cannot fold the tree; SetPath expands it whole after each rebuild.
  setItemsExpandable(false);
  setIndentation(10);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { Open(item); });
}

// Rebuilds the tree as the chain of folders from the volume root down to the path, with the path's
// subfolders beneath it. Setting the current path again does nothing: no signal, and no fresh
// reading of the subfolders.
void DirectoryList::SetPath(const QString& path) {
  const QString folder = QDir::cleanPath(QDir(path).absolutePath());
  if (folder == path_) return;
  path_ = folder;

  QString root = QStorageInfo(path_).rootPath();
  // The loop below cuts the root off the front of the path by its length, so the root must be a
  // prefix of it.
  if (root.isEmpty() || !path_.startsWith(root)) root = QDir::rootPath();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

  clear();
  auto* item = new QTreeWidgetItem(this, {root});
  item->setIcon(0, open);
  item->setData(0, Qt::UserRole, root);
  QString reached = root;
  // For root "/home" and path "/home/a/b" the names are a and b, and reached runs through
  // "/home/a" to "/home/a/b". Each item keeps its full path as data, which Open reads.
  for (const QString& name : path_.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    reached = JoinPath(reached, name);
    item = new QTreeWidgetItem(item, {name});
    item->setIcon(0, open);
    item->setData(0, Qt::UserRole, reached);
  }
  QTreeWidgetItem* current = item;
  const QStringList subfolders =
      QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : subfolders) {
    auto* child = new QTreeWidgetItem(current, {name});
    child->setIcon(0, closed);
    child->setData(0, Qt::UserRole, JoinPath(path_, name));
  }
  expandAll();
  setCurrentItem(current);
  scrollToItem(current);
  // Comes last, so that listeners find the new path and a finished tree.
  emit PathChanged();
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Open(currentItem());
    return;
  }
  const bool parent = (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) ||
                      (event->key() == Qt::Key_Up && event->modifiers() == Qt::AltModifier);
  if (parent) {
    QDir folder(path_);
    // At the root cdUp fails and the list stays as it is; the key is used up either way.
    if (folder.cdUp()) SetPath(folder.absolutePath());
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void DirectoryList::Open(QTreeWidgetItem* item) {
  // The path is taken out of the item first, because SetPath deletes all items of the tree.
  if (item != nullptr) SetPath(item->data(0, Qt::UserRole).toString());
}

// FileList --------------------------------------------------------------------

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    // Refilling changes the selection too; filling_ keeps that from passing for a choice by the
    // user.
    if (!filling_ && !selectedItems().isEmpty()) emit FileSelected();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileList::Refill);
}

void FileList::SetFolder(const QString& folder) {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  folder_ = folder;
  filling_ = true;
  // Emptied before Refill, which would otherwise carry the selection over to a file of the same
  // name in the new folder, index.html for instance.
  clear();
  filling_ = false;
  if (!folder.isEmpty()) watcher_.addPath(folder);
  Refill();
}

void FileList::Refill() {
  // Without QDir::CaseSensitive the patterns match PAGE.HTM and page.Html too.
  const QStringList names = QDir(folder_).entryList(kPagePatterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
  QStringList shown;
  for (int row = 0; row < count(); ++row) shown << item(row)->text();
  // The watcher also reports changes to files that are not listed; leaving here spares the view a
  // needless rebuild.
  if (names == shown) return;
  const QString selected = SelectedName();
  const int scrolled = verticalScrollBar()->value();
  filling_ = true;
  clear();
  addItems(names);
  // A selected file that has vanished gives -1, which leaves nothing selected and sends no signal.
  const qsizetype row = selected.isEmpty() ? -1 : names.indexOf(selected);
  if (row >= 0) setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
  // Set after the row, since making a row current may scroll the list.
  verticalScrollBar()->setValue(scrolled);
  filling_ = false;
}

QString FileList::SelectedName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

void FileList::mousePressEvent(QMouseEvent* event) {
  // A click on the file that is selected already changes no selection, yet
  // it is a selection by the user all the same.
  QListWidgetItem* before = selectedItems().value(0);
  QListWidget::mousePressEvent(event);
  // A press that moves the selection was already announced through itemSelectionChanged. Requiring
  // the same item, still selected and under the pointer, avoids a second signal and leaves out
  // presses on empty space.
  if (before != nullptr && before->isSelected() && itemAt(event->position().toPoint()) == before) {
    emit FileSelected();
  }
}

// WrappingCheckBox ------------------------------------------------------------

namespace {

bool IsBlank(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; });
}

QString RightTrimmed(QString text) {
  while (text.endsWith(u' ')) text.chop(1);
  return text;
}

// Space between the box and its caption, as on the classic control.
constexpr int kCaptionGap = 4;

}  // namespace

// Breaks lines at runs of spaces and cuts a word only when it is wider than a whole line. With
// room for five equal characters, "ab cdefghijk" gives "ab", "cdefg" and "hijk". An empty text
// gives no lines.
QStringList WrapAtSpaces(const QString& text, const QFontMetrics& metrics, int width) {
  const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
  static const QRegularExpression kRuns(QStringLiteral(" +|[^ ]+"));
  QStringList lines;
  QString line;
  for (const QRegularExpressionMatch& run : kRuns.globalMatch(text)) {
    QString piece = run.captured();
    // Spaces join the line even past the width, as they are trimmed when the line ends; leading
    // ones stay as an indent.
    if (piece.front() == u' ' || fits(line + piece)) {
      line += piece;
      continue;
    }
    if (!IsBlank(line)) {
      lines << RightTrimmed(line);
      line.clear();
    }
    while (!fits(line + piece) && piece.size() > 1) {
      // At least one character is taken in each round, so the loop ends even when the width is too
      // small for any.
      qsizetype keep = piece.size() - 1;
      while (keep > 1 && !fits(line + piece.left(keep))) --keep;
      lines << line + piece.left(keep);
      line.clear();
      piece = piece.mid(keep);
    }
    line += piece;
  }
  if (!line.isEmpty()) lines << RightTrimmed(line);
  return lines;
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);

  QStyleOptionButton indicator = option;
  indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

  const QFontMetrics metrics = fontMetrics();
  const int left = indicator.rect.right() + 1 + kCaptionGap;
  const QStringList lines = WrapAtSpaces(text(), metrics, width() - left);
  if (lines.isEmpty()) return;
  // Lines are centred as a block; where they are taller than the control they
  // close up to the font's size, so that a two-line caption fits its two lines.
  const int count = static_cast<int>(lines.size());
  // Two lines with a spacing of 15 in a height of 24 get a step of 12 and start at 0; in a height
  // of 40 they keep 15 and start at 5.
  const int step = std::min(metrics.lineSpacing(), height() / count);
  const int top = std::max(0, (height() - step * count) / 2);
  QRect caption;
  for (int i = 0; i < count; ++i) {
    const QRect line(left, top + i * step, metrics.horizontalAdvance(lines[i]), metrics.height());
    style()->drawItemText(&painter, line, Qt::AlignLeft | Qt::AlignTop, option.palette, isEnabled(),
                          lines[i], QPalette::WindowText);
    caption |= line;
  }
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = caption.adjusted(-1, 0, 1, 0).intersected(rect());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// The whole control reacts to the mouse, since the caption painted here need not lie where the
// style expects it.
bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// CommandButton ---------------------------------------------------------------

CommandButton::CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAutoDefault(false);
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
  // Repeats of a held key are left out, so one long press clicks once.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

// FrameBox --------------------------------------------------------------------

void FrameBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const QString caption = title();
  QRect frame = rect();
  QRect label;
  if (!caption.isEmpty()) {
    constexpr int kCaptionLeft = 6;
    constexpr int kCaptionPadding = 2;
    // Lowers the top edge to the middle of the caption's height, so the line runs level with the
    // text.
    frame.setTop(metrics.height() / 2);
    label = QRect(kCaptionLeft, 0, metrics.horizontalAdvance(caption) + 2 * kCaptionPadding, metrics.height());
  }
  // An etched line, drawn here because the styles' own group box frames keep
  // clear of the caption instead of running through it.
  painter.setClipRegion(QRegion(rect()).subtracted(label));
  qDrawShadeRect(&painter, frame, palette(), true, 1);
  // The clip shuts out the caption's own rectangle and must be lifted before the text is drawn
  // there.
  painter.setClipping(false);
  style()->drawItemText(&painter, label, Qt::AlignCenter, palette(), isEnabled(), caption, QPalette::WindowText);
}

// PictureBox ------------------------------------------------------------------

void PictureBox::mousePressEvent(QMouseEvent* event) {
  // A press of another button clears the mark, so a click needs both press and release of the left
  // one, the release inside the box.
  pressed_ = event->button() == Qt::LeftButton;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  // Reset before the signal, so a handler already finds the box idle.
  pressed_ = false;
  if (click) emit Clicked();
}

}  // namespace sorvelin::windows
