// The one question the converter asks of the operating system's terminal.
#pragma once

bool StandardErrorIsTerminal();
