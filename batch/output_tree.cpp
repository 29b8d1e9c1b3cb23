/*
 * Puts each text at a name relative to an open folder descriptor, so the checks and the write
 * concern the same folder. OpenFolderBeneath walks down from the root and returns a descriptor
 * that the caller owns and can hand to a writer. The writer for new outputs links in a finished
 * unnamed file and otherwise falls back to the other writer, which looks the name up first.
 */
#include "output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "file_steps.h"

namespace sorvelin {

int WriteOutputFileAt(int folder, const std::string& folder_path, const std::string& name,
                      std::string_view bytes, ProgressSink& progress) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FileError(errno);
    return WriteInFolder(folder, folder_path, name, nullptr, bytes, progress);
  }
  if (S_ISLNK(status.st_mode)) return FileError(ELOOP);
  if (S_ISDIR(status.st_mode)) return FileError(EISDIR);
  return WriteInFolder(folder, folder_path, name, &status, bytes, progress);
}

int WriteNewOutputFileAt(int folder, const std::string& folder_path, const std::string& name,
                         std::string_view bytes, ProgressSink& progress) {
  Descriptor file(OpenUnnamedTemporary(folder));
  if (!file.valid()) return WriteOutputFileAt(folder, folder_path, name, bytes, progress);
  // The text is complete before it has a name, so a failed or cancelled write leaves nothing under
  // it.
  if (const int result = WriteAll(file.get(), bytes, false, progress); result != kFileDone) return result;
  const int error = LinkAsNew(file, folder, name);
  if (error == EEXIST) return WriteOutputFileAt(folder, folder_path, name, bytes, progress);
  return error == 0 ? kFileDone : FileError(error);
}

int OpenFolderBeneath(int root, std::string_view relative, bool& made, std::string& failed_at) {
  made = false;
  failed_at.clear();
  // A duplicate, so the caller's root stays open and an empty `relative` still yields a descriptor
  // of its own.
  Descriptor folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return -1;
  for (std::size_t start = 0; start < relative.size();) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string part(relative.substr(start, slash - start));
    const std::size_t end = slash;
    start = slash + 1;
    if (part.empty()) continue;
    // Cleared for each part: with "a" made and "a/b" found, `made` ends false.
    made = false;
    int next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      made = ::mkdirat(folder.get(), part.c_str(), 0777) == 0;
      // Another thread may have made it meanwhile: EEXIST is opened as any folder.
      if (made || errno == EEXIST)
        next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int error = errno;
      failed_at = std::string(relative.substr(0, end));
      // A link opened without following says ELOOP or ENOTDIR, as the system
      // pleases; the name's own status tells which it is.
      struct stat status {};
      if (::fstatat(folder.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(status.st_mode)) {
        // errno is assigned after FileError, so that call cannot leave another value in it.
        FileError(ELOOP);
        errno = ELOOP;
      } else {
        FileError(error);
        errno = error;
      }
      return -1;
    }
    folder.Reset(next);
  }
  return folder.Release();
}

}  // namespace sorvelin
