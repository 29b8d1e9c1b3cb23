#include "volumes.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace sorvelin::windows {
namespace {

// File systems with no files of a user's: the kernel's views of itself,
// memory file systems, and the images that packages of a system mount.
const char* const kNoDrives[] = {
    "autofs",   "binfmt_misc", "bpf",     "cgroup",  "cgroup2", "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs",    "fusectl", "fuse.gvfsd-fuse", "fuse.portal", "hugetlbfs", "mqueue",
    "nsfs",     "proc",        "pstore",  "ramfs",   "rpc_pipefs", "securityfs", "selinuxfs", "squashfs",
    "sysfs",    "tmpfs",       "tracefs", "overlay", "binder", "none",
};

bool IsNoDrive(const QByteArray& type) {
  return std::any_of(std::begin(kNoDrives), std::end(kNoDrives), [&](const char* no) { return type == no; });
}

// Undoes the table's octal escapes of space, tab, newline and backslash.
QByteArray Unescape(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const auto digit = [&](qsizetype at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      out.append(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
    } else {
      out.append(field[i]);
    }
  }
  return out;
}

// A mount of a folder inside a file system, unless it is a subvolume of its
// own, which the file system names in its options.
bool IsFolderBind(const Mount& mount) {
  if (mount.root == "/") return false;
  for (const QByteArray& option : mount.options.split(',')) {
    if (option == "subvol=" + mount.root || option == "subvolume=" + mount.root) return false;
  }
  return true;
}

bool Holds(const QByteArray& drive, const QByteArray& path) {
  if (drive == "/") return path.startsWith('/');
  return path == drive || (path.startsWith(drive) && path[drive.size()] == '/');
}

}  // namespace

QList<Mount> ParseMountTable(const QByteArray& text) {
  QList<Mount> mounts;
  for (const QByteArray& line : text.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // id, parent, device, root, mount point, options, optional fields, "-", type, source, options
    const qsizetype dash = fields.indexOf("-");
    if (dash < 6 || dash + 1 >= fields.size()) continue;
    mounts.push_back({fields[2], Unescape(fields[3]), Unescape(fields[4]), Unescape(fields[dash + 1]),
                      dash + 3 < fields.size() ? fields[dash + 3] : QByteArray()});
  }
  return mounts;
}

QList<QByteArray> DrivesOf(const QList<Mount>& mounts) {
  QList<QByteArray> drives;
  QList<QByteArray> devices;
  for (const Mount& mount : mounts) {
    // A file system, or a subvolume of one, is one drive however often it is mounted.
    const QByteArray what = mount.device + ' ' + mount.root;
    if (mount.mount_point == "/") devices << what;
    if (mount.mount_point == "/" || !mount.mount_point.startsWith('/')) continue;
    if (IsNoDrive(mount.type) || IsFolderBind(mount) || devices.contains(what)) continue;
    devices << what;
    if (!drives.contains(mount.mount_point)) drives << mount.mount_point;
  }
  std::sort(drives.begin(), drives.end());
  drives.prepend(QByteArrayLiteral("/"));
  return drives;
}

QByteArray DriveOf(const QByteArray& path, const QList<QByteArray>& drives) {
  QByteArray best = QByteArrayLiteral("/");
  for (const QByteArray& drive : drives) {
    if (drive.size() > best.size() && Holds(drive, path)) best = drive;
  }
  return best;
}

MountTable::MountTable(QByteArray path, QObject* parent) : QObject(parent), path_(std::move(path)) {
  // The kernel marks the open table as exceptional after every mount and unmount.
  fd_ = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &MountTable::Reread);
  }
  Reread();
}

MountTable::~MountTable() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void MountTable::Reread() {
  QFile file(QFile::decodeName(path_));
  QByteArray text;
  // The table is a few kilobytes; a bound keeps a strange one from growing without end.
  constexpr qint64 kMostBytes = 4 << 20;
  if (file.open(QIODevice::ReadOnly)) text = file.read(kMostBytes);
  QList<QByteArray> drives = DrivesOf(ParseMountTable(text));
  if (drives == drives_) return;
  drives_ = std::move(drives);
  emit DrivesChanged();
}

MountTable& MountTable::Shared() {
  static MountTable* table = new MountTable;
  return *table;
}

}  // namespace sorvelin::windows
