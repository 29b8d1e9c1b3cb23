// Names of files and folders as the system holds them, bytes, and as the
// lists show them. Old sites unpacked on Linux often keep code page 932
// names, which Qt's own listings leave out: the page browser reads folders
// itself and opens every entry by its bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sorvelin::windows {

// name as the lists show it: decoded in the locale's encoding where it is
// valid there, else as code page 932; bytes that neither decodes show as U+FFFD.
QString ShownName(const QByteArray& name);
// A path shown name by name.
QString ShownPath(const QByteArray& path);
// A path typed or chosen by the user, as the system takes it.
QByteArray NativePath(const QString& path);

// path joined to name with one "/"; only a volume's root ends in "/" already.
QByteArray JoinNative(const QByteArray& folder, const QByteArray& name);
// The folder that holds path; the root for the root itself.
QByteArray ParentOf(const QByteArray& path);

// Whether name matches the page patterns "*.html;*.htm", without regard to case.
bool IsPageName(const QByteArray& name);

enum class EntryKind { Pages, Folders };

// The pages or the folders in folder, hidden ones left out, in the order of
// their shown names without regard to case. Nothing for a folder that
// cannot be read.
QList<QByteArray> FolderEntries(const QByteArray& folder, EntryKind kind);

}  // namespace sorvelin::windows
