/*
 * Takes the user from a volume to a folder to a page, and paints the controls that Qt would draw
 * otherwise. Items in the three lists carry their path or name as raw bytes in their data, and
 * lookups and joins go by those bytes; the text on show is only a label. The drive list refills
 * from the mount table, the directory list rebuilds its tree for a new path and then emits
 * PathChanged, and the file list watches one folder and refills when it changes. No list updates
 * another: their owner has to carry the path across.
 */
#include "controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <qdrawutil.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>


namespace sorvelin::windows {

QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// KeptFileIcons ---------------------------------------------------------------

namespace {

// Folders of more files than this start the table afresh.
constexpr qsizetype kMostKeptFiles = 20000;

// Packs what can alter a file's icon or type name into bits, so that one comparison finds a
// change: a readable link to a plain file gives 2 + 8 = 10.
int KindOf(const QFileInfo& info) {
  return (info.isDir() ? 1 : 0) | (info.isSymLink() ? 2 : 0) | (info.isExecutable() ? 4 : 0) |
         (info.isReadable() ? 8 : 0);
}

}  // namespace

// The caller must hold mutex_ and finish with the reference before the next call, which may clear
// or rehash the table. The clearing comes before the lookup, so the entry handed out is not lost
// by it.
KeptFileIcons::Kept& KeptFileIcons::EntryOf(const QFileInfo& info) const {
  if (kept_.size() >= kMostKeptFiles) kept_.clear();
  Kept& kept = kept_[info.absoluteFilePath()];
  const qint64 size = info.size();
  const int kind = KindOf(info);
  // A new entry has size -1, which no file has, so it passes through here too and gets its real
  // size and kind. Icon and type are dropped together.
  if (kept.size != size || kept.kind != kind) {
    kept = Kept();
    kept.size = size;
    kept.kind = kind;
  }
  return kept;
}

QIcon KeptFileIcons::icon(const QFileInfo& info) const {
  QMutexLocker lock(&mutex_);
  // The optional tells "not looked up yet" from a null icon, so an empty answer is kept as well.
  // The lock spans the lookup because icon refers into the table.
  std::optional<QIcon>& icon = EntryOf(info).icon;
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

DriveList::DriveList(QWidget* parent) : QComboBox(parent) { UseMountTable(MountTable::Shared()); }

// The table is not owned and must outlive its use here. The old connection goes first, or the
// former table would still refill the list; Follow() runs at once because the signal reports later
// changes only.
void DriveList::UseMountTable(MountTable& table) {
  disconnect(following_);
  table_ = &table;
  following_ = connect(table_, &MountTable::DrivesChanged, this, &DriveList::Follow);
  Follow();
}

// The shown root is read before clear(), which leaves no current item. It is added again even if
// the table has dropped it, so the choice does not jump to another volume. Signals are not
// blocked, so currentIndexChanged goes out during the refill.
void DriveList::Follow() {
  const QByteArray shown = NativeVolume();
  QByteArrayList keep;
  if (!shown.isEmpty()) keep << shown;
  clear();
  for (const QByteArray& root : table_->drives()) AddVolume(root);
  for (const QByteArray& root : keep) AddVolume(root);
  if (!shown.isEmpty()) setCurrentIndex(findData(shown));
}

void DriveList::showPopup() {
  table_->Reread();
  QComboBox::showPopup();
}

// Keeps the rows in byte order, which the search for the row relies on: with "/" and "/mnt"
// listed, "/home" passes "/" and goes in at row 1.
void DriveList::AddVolume(const QByteArray& root) {
  if (findData(root) >= 0) return;
  int row = 0;
  while (row < count() && itemData(row).toByteArray() < root) ++row;
  insertItem(row, ShownPath(root), root);
}

// The volume is added first, so that findData() has a row to find even for a root not listed yet.
void DriveList::ShowVolumeOf(const QByteArray& path) {
  const QByteArray root = VolumeOf(path);
  AddVolume(root);
  setCurrentIndex(findData(root));
}

QByteArray DriveList::VolumeOf(const QByteArray& path) { return DriveOf(path, MountTable::Shared().drives()); }

// The table is reread first, so a volume unmounted a moment ago fails. Its mount point may remain
// as an ordinary folder that passes the other tests, hence the check against the drives, which
// needs the exact root and not a folder below it.
bool DriveList::IsReady(const QByteArray& root) {
  MountTable::Shared().Reread();
  struct stat info;
  struct statvfs volume;
  return MountTable::Shared().drives().contains(root) && ::stat(root.constData(), &info) == 0 &&
         S_ISDIR(info.st_mode) && ::access(root.constData(), R_OK | X_OK) == 0 &&
         ::statvfs(root.constData(), &volume) == 0;
}

// DriveFolders ----------------------------------------------------------------

namespace {

// stat() follows links, so a link to a folder counts as one and a dangling link does not.
bool IsFolder(const QByteArray& path) {
  struct stat info;
  return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// With root "/mnt/usb" and "/mnt/usb/a/b" remembered, the loss of both folders leads up through
// "/mnt/usb/a" to the root, where the length test stops the climb. The root itself is not tested
// here.
QByteArray DriveFolders::FolderFor(const QByteArray& root) const {
  QByteArray folder = folders_.value(root, root);
  while (folder.size() > root.size() && !IsFolder(folder)) folder = ParentOf(folder);
  return folder.size() > root.size() ? folder : root;
}

// DirectoryList ---------------------------------------------------------------

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  // This holds for the user only; expandAll() still opens the levels when the tree is rebuilt.
  setItemsExpandable(false);
  setIndentation(10);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { Open(item); });
}

// A relative path counts from the program's current folder, and "." and ".." are resolved as text,
// without following links. The comparison with path_ needs this one clean spelling.
void DirectoryList::SetPath(const QString& path) {
  SetNativePath(windows::NativePath(QDir::cleanPath(QDir(path).absolutePath())));
}

// Expects an absolute, clean path. The same path again returns early: no signal, and the
// subfolders are not read anew. The signal goes out last, when Path() and the tree already agree.
void DirectoryList::SetNativePath(const QByteArray& path) {
  if (path == path_) return;
  path_ = path;

  const QByteArray root = DriveList::VolumeOf(path_);
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

  clear();
  auto* item = new QTreeWidgetItem(this, {ShownPath(root)});
  item->setIcon(0, open);
  item->setData(0, Qt::UserRole, root);
  // For root "/mnt/usb" and path "/mnt/usb/docs/web" the rest is "/docs/web"; its empty first part
  // is skipped, and reached grows to "/mnt/usb/docs" and then to the full path. At the root itself
  // no part is left and the root item stays the current one.
  QByteArray reached = root;
  for (const QByteArray& name : path_.mid(root.size()).split('/')) {
    if (name.isEmpty()) continue;
    reached = JoinNative(reached, name);
    item = new QTreeWidgetItem(item, {ShownName(name)});
    item->setIcon(0, open);
    item->setData(0, Qt::UserRole, reached);
  }
  QTreeWidgetItem* current = item;
  for (const QByteArray& name : FolderEntries(path_, EntryKind::Folders)) {
    auto* child = new QTreeWidgetItem(current, {ShownName(name)});
    child->setIcon(0, closed);
    child->setData(0, Qt::UserRole, JoinNative(path_, name));
  }
  expandAll();
  setCurrentItem(current);
  scrollToItem(current);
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
    // The parent of a volume's root can lie on another volume; SetNativePath() then looks up the
    // new root. At "/" the key is used up without effect.
    if (path_ != "/") SetNativePath(ParentOf(path_));
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void DirectoryList::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QTreeWidget::drawRow(painter, option, index);
  if (!hasFocus() || index != currentIndex()) return;
  // Cut to the viewport so that the right edge shows even for a long name, and one pixel smaller
  // because drawRect() draws its outline one pixel beyond the width and height.
  const QRect text = visualRect(index).intersected(viewport()->rect()).adjusted(0, 0, -1, -1);
  painter->save();
  const bool selected = selectionModel()->isSelected(index);
  QPen dots(palette().color(selected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine);
  painter->setPen(dots);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(text);
  painter->restore();
}

// The path is copied out of the item before the call, since rebuilding the tree deletes the item.
void DirectoryList::Open(QTreeWidgetItem* item) {
  if (item != nullptr) SetNativePath(item->data(0, Qt::UserRole).toByteArray());
}

// FileList --------------------------------------------------------------------

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // filling_ keeps the list's own refills from passing as a choice by the user, and a selection
  // that becomes empty is not reported.
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    if (!filling_ && !selectedItems().isEmpty()) emit FileSelected();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileList::Refill);
}

FileList::~FileList() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

// The old watch ends before its descriptor is closed. The new watch starts before the folder is
// read, so a file added in between still causes a refill.
void FileList::SetFolder(const QByteArray& folder) {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
  folder_ = folder;
  filling_ = true;
  // Without this, Refill() would carry the selection over by name: "index.html" selected in the
  // old folder would come up selected in the new one.
  clear();
  filling_ = false;
  if (!folder.isEmpty()) {
    const QString path = QFile::decodeName(folder);
    // A name survives only if decoding and encoding give the same bytes. Under UTF-8 a lone byte
    // 0xFF decodes to the replacement character, which encodes to three other bytes, so that
    // folder is watched through its descriptor. If it cannot be opened, the list is filled but
    // does not follow changes.
    if (QFile::encodeName(path) == folder) {
      watcher_.addPath(path);
    } else {
      // The system follows the folder itself through the descriptor's link.
      folder_fd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder_fd_ >= 0) watcher_.addPath(QStringLiteral("/proc/self/fd/%1").arg(folder_fd_));
    }
  }
  Refill();
}

void FileList::Refill() {
  const QList<QByteArray> names = FolderEntries(folder_, EntryKind::Pages);
  QList<QByteArray> shown;
  for (int row = 0; row < count(); ++row) shown << item(row)->data(Qt::UserRole).toByteArray();
  // A change that leaves the pages as they were, such as a new text file, must not disturb the
  // selection or the scrolling.
  if (names == shown) return;
  const QByteArray selected = SelectedNativeName();
  const int scrolled = verticalScrollBar()->value();
  filling_ = true;
  clear();
  for (const QByteArray& name : names) {
    auto* entry = new QListWidgetItem(ShownName(name), this);
    entry->setData(Qt::UserRole, name);
  }
  // Looked up by bytes in the new names; a selected file that was deleted or renamed gives -1 and
  // leaves nothing selected.
  const qsizetype row = selected.isEmpty() ? -1 : names.indexOf(selected);
  if (row >= 0) setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
  // Comes after the selection, because making a row current may scroll to it.
  verticalScrollBar()->setValue(scrolled);
  filling_ = false;
}

QString FileList::SelectedName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QString() : selected.front()->text();
}

QByteArray FileList::SelectedNativeName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? QByteArray() : selected.front()->data(Qt::UserRole).toByteArray();
}

void FileList::keyPressEvent(QKeyEvent* event) {
  // Qt gives an item view the focus with its first row current but not
  // selected, so that Down would go on to the second.
  const int key = event->key();
  const bool moves = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Home || key == Qt::Key_PageDown;
  if (moves && selectedItems().isEmpty() && count() > 0 && event->modifiers() == Qt::NoModifier) {
    // Up takes the current row, or the first when currentRow() is -1; the other keys take the
    // first. filling_ is off here, so FileSelected goes out through the selection change.
    setCurrentRow(key == Qt::Key_Up ? std::max(currentRow(), 0) : 0, QItemSelectionModel::ClearAndSelect);
    return;
  }
  QListWidget::keyPressEvent(event);
}

void FileList::mousePressEvent(QMouseEvent* event) {
  // A click on the file that is selected already changes no selection, yet
  // it is a selection by the user all the same.
  QListWidgetItem* before = selectedItems().value(0);
  QListWidget::mousePressEvent(event);
  // A click on another file has already been reported through the selection change, so each click
  // gives one report; a click on the empty area finds no item and gives none.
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

// With room for five equal characters, "ab  cdefghi" gives "ab", "cdefg" and "hi": the spaces hang
// on the first line and are trimmed, and the long word is cut. Empty text gives no lines; text of
// spaces alone gives one empty line.
QStringList WrapAtSpaces(const QString& text, const QFontMetrics& metrics, int width) {
  const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
  static const QRegularExpression kRuns(QStringLiteral(" +|[^ ]+"));
  QStringList lines;
  QString line;
  for (const QRegularExpressionMatch& run : kRuns.globalMatch(text)) {
    QString piece = run.captured();
    if (piece.front() == u' ' || fits(line + piece)) {
      line += piece;
      continue;
    }
    // Only spaces at the very start of the text can make line blank here; they stay as an indent
    // before the word instead of becoming an empty line.
    if (!IsBlank(line)) {
      lines << RightTrimmed(line);
      line.clear();
    }
    while (!fits(line + piece) && piece.size() > 1) {
      // At least one character is taken each time, even if it is too wide, so the loop ends at any
      // width, zero or negative included.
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
  // Also keeps count from being zero in the division below.
  if (lines.isEmpty()) return;
  // Lines are centred as a block; where they are taller than the control they
  // close up to the font's size, so that a two-line caption fits its two lines.
  const int count = static_cast<int>(lines.size());
  // With a line spacing of 18, two lines in a height of 40 keep the step of 18 and start at 2; in
  // a height of 30 the step shrinks to 15 and they start at 0.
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
    // Copies only the common base part, such as state and palette; the rectangle is then set for
    // the caption.
    focus.QStyleOption::operator=(option);
    focus.rect = caption.adjusted(-1, 0, 1, 0).intersected(rect());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// CommandButton ---------------------------------------------------------------

CommandButton::CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAutoDefault(false);
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
  // Holding Enter down clicks once; the repeats go to the base class, which does not click for
  // Enter on a button that is neither default nor auto-default.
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
    // Puts the top line at half the caption's height, so that it meets the caption in the middle.
    frame.setTop(metrics.height() / 2);
    label = QRect(kCaptionLeft, 0, metrics.horizontalAdvance(caption) + 2 * kCaptionPadding, metrics.height());
  }
  // An etched line, drawn here because the styles' own group box frames keep
  // clear of the caption instead of running through it.
  painter.setClipRegion(QRegion(rect()).subtracted(label));
  qDrawShadeRect(&painter, frame, palette(), true, 1);
  // The gap left in the line is where the caption goes, so the clipping must end before the text
  // is drawn.
  painter.setClipping(false);
  style()->drawItemText(&painter, label, Qt::AlignCenter, palette(), isEnabled(), caption, QPalette::WindowText);
}

// PictureBox ------------------------------------------------------------------

void PictureBox::mousePressEvent(QMouseEvent* event) {
  // Any other button pressed in between resets this, so the left release that follows is no click.
  pressed_ = event->button() == Qt::LeftButton;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  // Cleared before the signal, so that a slot which runs for long or opens a window finds no press
  // pending.
  pressed_ = false;
  if (click) emit Clicked();
}

}  // namespace sorvelin::windows
