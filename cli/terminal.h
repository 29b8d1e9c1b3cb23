// The questions the converter asks of the operating system about the user's
// terminal and locale.
#pragma once

#include <string>

bool StandardErrorIsTerminal();

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8. The
// program's own locale stays the classic one, which the conversion follows.
bool LocaleIsUtf8();

// The system's reason for an error number, in the user's language where the
// system has it.
std::string SystemReason(int error);
