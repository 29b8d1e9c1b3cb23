/*
 * Reads folders through the system's own calls and keeps each name as raw bytes, turning it into
 * text only for display and ordering. FolderEntries filters what readdir gives, then sorts by the
 * text ShownName makes, but returns the bytes, so callers can still open every entry. ShownName
 * tries the locale's encoding strictly before it falls back to code page 932. No state is kept
 * between calls.
 */
#include "file_names.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>

namespace sorvelin::windows {
namespace {

// Decodes bytes from encoding into UTF-8 with iconv; nothing when iconv
// knows no such encoding. With replace, a byte that cannot be decoded
// becomes U+FFFD and decoding goes on after it; without, it fails.
std::optional<QString> Decode(const char* encoding, const QByteArray& bytes, bool replace) {
  iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  char buffer[256];
  char* in = const_cast<char*>(bytes.constData());
  std::size_t in_left = static_cast<std::size_t>(bytes.size());
  bool failed = false;
  while (in_left > 0 && !failed) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<qsizetype>(to - buffer));
    // E2BIG only means that the 256-byte buffer is full: iconv has already moved in and in_left
    // past what it converted, so the next pass goes on from there.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (!replace) {
      failed = true;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    ++in;
    --in_left;
    // Puts the converter back in its initial state, so that the failed byte does not affect how
    // the next one is read.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (failed) return std::nullopt;
  return QString::fromUtf8(out);
}

// The locale's encoding as iconv names it; UTF-8 where the locale names
// plain ASCII, as Qt itself takes file names there.
const char* LocaleEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "UTF-8") == 0) {
    return "UTF-8";
  }
  return codeset;
}

std::optional<QString> DecodeStrictUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end count as an error, instead of being held back
  // for a further call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool EndsWithNoCase(const QByteArray& name, const char* ending) {
  const qsizetype size = static_cast<qsizetype>(std::strlen(ending));
  return name.size() >= size && qstrnicmp(name.constData() + name.size() - size, ending, size) == 0;
}

}  // namespace

QString ShownName(const QByteArray& name) {
  const char* locale = LocaleEncoding();
  std::optional<QString> shown =
      std::strcmp(locale, "UTF-8") == 0 ? DecodeStrictUtf8(name) : Decode(locale, name, false);
  // Reached only when the strict attempt failed. With replace set this gives nothing only if iconv
  // lacks CP932, and then the lenient UTF-8 reading below supplies the value.
  if (!shown) shown = Decode("CP932", name, true);
  if (!shown) shown = QString::fromUtf8(name);
  return *shown;
}

QString ShownPath(const QByteArray& path) {
  QStringList shown;
  // Each name is decoded alone, so one path may mix encodings. "/a/b" splits into "", "a" and "b",
  // and the empty first part restores the leading slash.
  for (const QByteArray& name : path.split('/')) shown << ShownName(name);
  return shown.join(QLatin1Char('/'));
}

QByteArray NativePath(const QString& path) { return QFile::encodeName(path); }

QByteArray JoinNative(const QByteArray& folder, const QByteArray& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray ParentOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  // "/a/b" has its last slash at 2 and gives "/a"; "/a" (0) and a name without a slash (-1) both
  // give "/".
  if (slash <= 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

bool IsPageName(const QByteArray& name) { return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html"); }

QList<QByteArray> FolderEntries(const QByteArray& folder, EntryKind kind) {
  QList<QByteArray> names;
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.')) continue;
    if (kind == EntryKind::Pages && !IsPageName(name)) continue;
    // Links count as what they lead to, as in the system's own listings.
    struct stat info;
    if (::stat(JoinNative(folder, name).constData(), &info) != 0) continue;
    const bool wanted = kind == EntryKind::Pages ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    if (wanted) names << name;
  }
  ::closedir(dir);
  QList<std::pair<QString, QByteArray>> sorted;
  sorted.reserve(names.size());
  for (const QByteArray& name : names) sorted.push_back({ShownName(name), name});
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const int order = QString::compare(a.first, b.first, Qt::CaseInsensitive);
    // Names equal but for case, or shown alike, are ordered by their bytes: "A.htm" comes before
    // "a.htm", whatever order readdir gave.
    return order != 0 ? order < 0 : a.second < b.second;
  });
  names.clear();
  for (const auto& [shown, name] : sorted) names << name;
  return names;
}

}  // namespace sorvelin::windows
