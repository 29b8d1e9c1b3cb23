#include "terminal.h"

#ifdef _WIN32
#include <io.h>
bool StandardErrorIsTerminal() { return _isatty(2) != 0; }
#else
#include <unistd.h>
bool StandardErrorIsTerminal() { return isatty(2) != 0; }
#endif

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Runs `ask` in the user's locale for `category` and gives the program its
// own locale back after it. setlocale, unlike newlocale, leaves nothing
// behind when LOCPATH is set; the converter asks before a batch starts its
// threads or after a one-page run, on its one thread.
bool InUserLocale(int category, const std::function<void()>& ask) {
  const char* current = ::setlocale(category, nullptr);
  const std::string own = current ? current : "C";
  if (!::setlocale(category, "")) return false;
  ask();
  ::setlocale(category, own.c_str());
  return true;
}

}  // namespace

bool LocaleIsUtf8() {
  bool utf8 = false;
  if (InUserLocale(LC_CTYPE, [&] { utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0; })) return utf8;
  // A locale that is named but not installed is judged by its name: a
  // terminal set up for it most likely shows UTF-8.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string name(value);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos;
  }
  return false;
}

std::string SystemReason(int error) {
  std::string reason;
  // The messages' language and the characters they are written in.
  InUserLocale(LC_CTYPE, [&] {
    if (!InUserLocale(LC_MESSAGES, [&] { reason = std::strerror(error); })) reason = std::strerror(error);
  });
  return reason.empty() ? std::strerror(error) : reason;
}
