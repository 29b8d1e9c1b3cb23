// The volumes that the drive list offers, read from the system's mount
// table and followed as it changes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace sorvelin::windows {

// One line of a mount table in the form of /proc/self/mountinfo.
struct Mount {
  QByteArray device;       // major:minor
  QByteArray root;         // the folder of its file system that is mounted
  QByteArray mount_point;  // where, escapes undone
  QByteArray type;         // the file system's type
  QByteArray options;      // the file system's own options
};

// The mounts of a table, in its order; lines that are not mounts are left out.
QList<Mount> ParseMountTable(const QByteArray& text);

// The mount points that a user would take for drives: the system's root
// first, then file systems on a device or from the network and removable
// media, by mount point. Pseudo file systems, memory file systems, bind
// mounts of a folder and second mounts of one file system are no drives.
QList<QByteArray> DrivesOf(const QList<Mount>& mounts);

// The drive that holds path: the longest of drives that is path or a folder
// above it; the root where none is.
QByteArray DriveOf(const QByteArray& path, const QList<QByteArray>& drives);

// The system's mount table, read anew whenever the kernel says that it changed.
class MountTable : public QObject {
  Q_OBJECT

 public:
  // The table at path, /proc/self/mountinfo unless a test names another.
  explicit MountTable(QByteArray path = QByteArrayLiteral("/proc/self/mountinfo"), QObject* parent = nullptr);
  ~MountTable() override;

  // Reads the table again; reports a change when its drives are not what they were.
  void Reread();
  const QList<QByteArray>& drives() const { return drives_; }

  // The table of the whole program.
  static MountTable& Shared();

 signals:
  void DrivesChanged();

 private:
  QByteArray path_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  QList<QByteArray> drives_;
};

}  // namespace sorvelin::windows
