// The questions the converter asks of the operating system's terminal and
// standard streams.
#pragma once

bool StandardErrorIsTerminal();

// A name under which standard input can be opened like a file.
const char* StandardInputPath();
