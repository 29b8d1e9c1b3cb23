/*
 * Tests file descriptor 2 itself, so standard error redirected to a file gives false.
 */
#include "terminal.h"

#ifdef _WIN32
#include <io.h>
bool StandardErrorIsTerminal() { return _isatty(2) != 0; }
#else
#include <unistd.h>
bool StandardErrorIsTerminal() { return isatty(2) != 0; }
#endif
