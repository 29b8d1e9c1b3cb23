// The page browser's reading of the system: names in any bytes, shown and
// kept, and the drives that a mount table gives. No display is needed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <fstream>

#include "file_names.h"
#include "form1.h"
#include "page_run.h"
#include "volumes.h"

namespace sorvelin::windows {
namespace {

namespace fs = std::filesystem;

// 旧名前.htm in code page 932 and in UTF-8.
const QByteArray kOldNameCp932("\x8B\x8C\x96\xBC\x91\x4F.htm");
// A hex escape runs on as long as hex digits follow. The dot ends it here; a letter from a to f in
// its place would be drawn into the last byte.
const QByteArray kOldNameUtf8("\xE6\x97\xA7\xE5\x90\x8D\xE5\x89\x8D.htm");

struct NameCase {
  const char* what;
  QByteArray bytes;
  const char* shown;  // UTF-8
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages, in
// place of the raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

class ShownNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShownNames, DecodeInTheLocaleElseAsCodePage932) {
  EXPECT_EQ(ShownName(GetParam().bytes).toStdString(), GetParam().shown);
}

// U+FFFD, the bytes EF BF BD, stands for what neither reading can decode. InvalidInBoth has two
// bad bytes and shows two of them. In LeadByteWithoutTrail the dot cannot complete the pair that
// 82 begins, so 82 alone is replaced and the dot survives.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownNames,
    ::testing::Values(NameCase{"Ascii", "index.html", "index.html"},
                      NameCase{"Utf8", kOldNameUtf8, "旧名前.htm"},
                      NameCase{"Cp932", kOldNameCp932, "旧名前.htm"},
                      // 表 ends in the byte of a backslash, ソ too.
                      NameCase{"Cp932TrailByteOfABackslash", "\x95\x5C\x83\x5C.htm", "表ソ.htm"},
                      NameCase{"Cp932HalfWidthKana", "\xB1\xB2.htm", "ｱｲ.htm"},
                      // Valid UTF-8 is taken as UTF-8, though code page 932 would read it too.
                      NameCase{"Utf8ThatCp932CouldRead", "caf\xC3\xA9.htm", "café.htm"},
                      NameCase{"InvalidInBoth", "\x80\xFF.htm", "\xEF\xBF\xBD\xEF\xBF\xBD.htm"},
                      NameCase{"LeadByteWithoutTrail", "a\x82.htm", "a\xEF\xBF\xBD.htm"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

TEST(ShownPaths, ShowEachNameOnItsOwn) {
  // chopped(4) drops ".htm", which leaves a folder in code page 932 above a file in UTF-8. Decoded
  // as a whole, the path would not be valid UTF-8, and the file's name would be misread along with
  // the folder's.
  EXPECT_EQ(ShownPath("/srv/" + kOldNameCp932.chopped(4) + "/" + kOldNameUtf8).toStdString(),
            "/srv/旧名前/旧名前.htm");
  EXPECT_EQ(ShownPath("/").toStdString(), "/");
}

struct ProposalCase {
  const char* what;
  // Bytes throughout, as the proposed file must lie in the very folder the page came from, even
  // when its name cannot be decoded.
  QByteArray folder, name, expected;
};

void PrintTo(const ProposalCase& c, std::ostream* out) { *out << c.what; }

class NativeProposal : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(NativeProposal, KeepsThePagesBytes) {
  const ProposalCase& c = GetParam();
  EXPECT_EQ(ProposeNativeOutputName(c.folder, c.name), c.expected);
}

// One last ending of .htm or .html, in any of the letter cases tried, gives way to .txt:
// "\x80.htm.html" becomes "\x80.htm.txt". Another ending such as .shtm stays and .txt is added.
// The root folder gets no second slash, and the trail byte 5C is not taken for a separator.
INSTANTIATE_TEST_SUITE_P(
    Names, NativeProposal,
    ::testing::Values(ProposalCase{"Cp932", "/srv/site", kOldNameCp932, "/srv/site/\x8B\x8C\x96\xBC\x91\x4F.txt"},
                      ProposalCase{"Cp932Html", "/srv", "\x95\x5C.HTML", "/srv/\x95\x5C.txt"},
                      ProposalCase{"Cp932FolderAndRoot", "/", "\x83\x5C.Htm", "/\x83\x5C.txt"},
                      ProposalCase{"InvalidBytes", "/x/\xFF", "\x80.htm.html", "/x/\xFF/\x80.htm.txt"},
                      ProposalCase{"NoPageEnding", "/x", "\x80.shtm", "/x/\x80.shtm.txt"}),
    [](const ::testing::TestParamInfo<ProposalCase>& info) { return std::string(info.param.what); });

TEST(FolderEntries, ListPagesAndFoldersWhateverTheBytesOfTheirNames) {
  sorvelin::test::TempDir dir;
  const auto touch = [&](const std::string& name) { std::ofstream(dir.path() / name) << "x"; };
  touch(kOldNameCp932.toStdString());
  touch("b.HTML");
  touch("\x80\xFF.htm");
  touch("notes.txt");
  touch(".hidden.htm");
  fs::create_directory(dir.path() / "\x8B\x8C");  // 旧
  fs::create_directory(dir.path() / "a.htm");     // a folder is no page
  const QByteArray folder(dir.path().c_str());
  // This is not the order of the bytes, where 80 would precede 8B. It agrees with the names as
  // shown: 旧 is U+65E7 and sorts before U+FFFD. The text file, the hidden page and the folder
  // a.htm are left out.
  EXPECT_EQ(FolderEntries(folder, EntryKind::Pages),
            (QList<QByteArray>{"b.HTML", kOldNameCp932, "\x80\xFF.htm"}));
  // A folder counts as one whatever its ending, so a.htm is listed here.
  EXPECT_EQ(FolderEntries(folder, EntryKind::Folders), (QList<QByteArray>{"a.htm", "\x8B\x8C"}));
  // A folder that cannot be found gives an empty list and no error.
  EXPECT_TRUE(FolderEntries(folder + "/missing", EntryKind::Pages).isEmpty());
}

// Mount tables ----------------------------------------------------------------

struct MountCase {
  const char* what;
  // Lines in the form of Linux's mountinfo: the fourth field is the mounted root within the file
  // system, the fifth the mount point, and the type follows the lone dash.
  const char* table;
  // Compared in order. In NetworkAndFuse the table has /mnt/nfs before /mnt/box, but the drives
  // come sorted.
  QList<QByteArray> drives;
};

void PrintTo(const MountCase& c, std::ostream* out) { *out << c.what; }

class DrivesOfMountTable : public ::testing::TestWithParam<MountCase> {};

TEST_P(DrivesOfMountTable, AreTheVolumesAUserWouldRecognise) {
  EXPECT_EQ(DrivesOf(ParseMountTable(GetParam().table)), GetParam().drives);
}

// The type alone does not decide. In ChrootBinds, device 254:0 is mounted three times and only "/"
// counts, the others showing the same files again. In BtrfsSubvolumes, /@ and /@home share 0:31
// and both count, while /@home/user/www lies inside /@home and does not. The octal \040 is read as
// a space. A table that yields no root, or cannot be parsed, still gives "/".
INSTANTIATE_TEST_SUITE_P(
    Mounts, DrivesOfMountTable,
    ::testing::Values(
        MountCase{"Desktop",
                  "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                  "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                  "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
                  "25 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8k\n"
                  "26 24 0:26 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
                  "27 22 0:25 / /run rw,nosuid shared:5 - tmpfs tmpfs rw\n"
                  "28 22 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw\n"
                  "29 22 259:3 / /home rw,relatime shared:31 - ext4 /dev/nvme0n1p3 rw\n"
                  "30 22 7:1 / /snap/core/1 ro shared:32 - squashfs /dev/loop1 ro\n",
                  {"/", "/boot/efi", "/home"}},
        MountCase{"RemovableMediaWithASpace",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "90 22 8:17 / /media/user/USB\\040STICK rw,nosuid,nodev - vfat /dev/sdb1 rw,uid=1000\n",
                  {"/", "/media/user/USB STICK"}},
        MountCase{"ChrootBinds",
                  "32 2 254:0 / / rw - ext4 /dev/vda rw\n"
                  "50 32 0:24 / /srv/chroot/proc rw - proc proc rw\n"
                  "52 32 0:9 / /srv/chroot/dev rw - devtmpfs devtmpfs rw\n"
                  "54 32 0:42 / /srv/chroot/sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                  "55 32 254:0 /home/user/site /srv/chroot/site rw - ext4 /dev/vda rw\n"
                  "56 32 254:0 / /srv/whole rw - ext4 /dev/vda rw\n",
                  {"/"}},
        MountCase{"NetworkAndFuse",
                  "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "40 22 0:55 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2\n"
                  "41 22 0:56 / /mnt/box rw - fuse.sshfs user@host: rw\n"
                  "42 22 0:57 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n",
                  {"/", "/mnt/box", "/mnt/nfs"}},
        MountCase{"BtrfsSubvolumes",
                  "22 1 0:31 /@ / rw - btrfs /dev/sda2 rw,subvol=/@\n"
                  "23 22 0:31 /@home /home rw - btrfs /dev/sda2 rw,subvol=/@home\n"
                  "24 22 0:31 /@home/user/www /srv/www rw - btrfs /dev/sda2 rw,subvol=/@home\n",
                  {"/", "/home"}},
        MountCase{"PlainChrootWithoutItsRoot", "50 32 0:24 / /proc rw - proc proc rw\n", {"/"}},
        MountCase{"NotAMountTable", "garbage\n\n1 2 3\n", {"/"}}),
    [](const ::testing::TestParamInfo<MountCase>& info) { return std::string(info.param.what); });

TEST(DriveOf, IsTheLongestDriveAboveThePath) {
  const QList<QByteArray> drives = {"/", "/home", "/home/user/usb"};
  EXPECT_EQ(DriveOf("/home/user/site", drives), "/home");
  EXPECT_EQ(DriveOf("/home", drives), "/home");
  // A drive must match whole path components: "/homework" begins with "/home" but does not lie
  // below it.
  EXPECT_EQ(DriveOf("/homework", drives), "/");
  EXPECT_EQ(DriveOf("/home/user/usb/a", drives), "/home/user/usb");
  // With no drives at all the answer falls back to the root.
  EXPECT_EQ(DriveOf("/srv", {}), "/");
}

TEST(MountTable, ReportsAChangeOfItsDrivesOnceAndFollowsNothingElse) {
  sorvelin::test::TempDir dir;
  const fs::path path = dir.path() / "mountinfo";
  // The temporary stream is closed at the end of the statement, so the whole text is in the file
  // before Reread opens it.
  const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };
  const std::string root = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  write(root);
  MountTable table(QByteArray(path.c_str()));
  EXPECT_EQ(table.drives(), (QList<QByteArray>{"/"}));
  // Attached after the first reading, so it counts only the changes that later rereads report.
  QSignalSpy changed(&table, &MountTable::DrivesChanged);

  write(root + "90 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n");
  table.Reread();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(table.drives(), (QList<QByteArray>{"/", "/media/usb"}));
  // A pseudo file system more is no new drive.
  write(root + "90 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n91 22 0:9 / /x/dev rw - devtmpfs d rw\n");
  // The file's text has changed but its drives have not, so the count stays at 1; the signal
  // follows the list of drives.
  table.Reread();
  EXPECT_EQ(changed.count(), 1);
  write(root);
  table.Reread();
  // A drive that goes is reported just as one that comes.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(table.drives(), (QList<QByteArray>{"/"}));
}

}  // namespace
}  // namespace sorvelin::windows

int main(int argc, char** argv) {
  // The application object has to exist before the tests run and outlive them, which a local of
  // main does. The core class needs no display.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The result becomes the exit code, by which a test runner learns of failures.
  return RUN_ALL_TESTS();
}
