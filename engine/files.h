// The engine's one home for the file system: reading a page, writing an
// output so that the old one stays whole until the new one is, and the run's
// error numbers for the system's errors. Every function keeps its state on
// the caller's stack, so many threads may call them at once, each with its
// own ProgressSink; the cancel request is asked once per block of 64 KiB and
// at least every tenth of a second while a pipe or a device keeps a call
// waiting.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// What the functions below return besides a run's error number (ErrorNumber,
// always positive).
constexpr int kFileDone = 0;
constexpr int kFileCancelled = -1;  // the progress sink asked to stop; nothing was written
constexpr int kFileIsInput = -2;    // the output is the input file itself; nothing was written

// The run's error number for an operating system error (errno value).
int ErrorNumberFromSystem(int error);

// Reads the file at `path` from start to end, handing each block read to
// `block` in order. A FIFO is opened without waiting for its writer, and
// neither a FIFO nor an endless device (/dev/zero) keeps the call past a
// cancel request. `block` may throw; the file is closed as that unwinds.
int ReadFileBlocks(const std::string& path, ProgressSink& progress,
                   const std::function<void(std::string_view block)>& block);

// The whole file at `path` in `bytes`. A file that holds more than
// `max_bytes` bytes fails with kOutOfMemory, once the first byte past it is
// read, so an endless source cannot take all memory.
int ReadPageFile(const std::string& path, ProgressSink& progress, std::string& bytes,
                 std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Whether both names stand for one file: the same device and inode once
// every symbolic link is followed, so a hard link counts too. False when
// either does not exist.
bool IsSameFile(const std::string& first, const std::string& second);

// Writes `bytes` as the file `output`. A symbolic link is followed and the
// file it names is replaced, the link stays. A regular file (or a new one) is
// written to a temporary file in the same folder, unnamed where the system
// allows it, and renamed over the output only when complete (an unnamed one
// for an output that does not exist is linked in under the output's name at
// once); it takes the replaced file's mode, and its owner and group where the
// process may set them. Until then the old output is whole, and a failure, a cancel request
// or a killed process leaves no temporary file behind. An existing output
// that is not a regular file (a device, a FIFO) is written in place; a FIFO
// without a reader does not keep the call past a cancel request. When
// `input` is given and is the same file as the output (IsSameFile), nothing
// is written and the result is kFileIsInput.
int WriteOutputFile(const std::string& output, std::string_view bytes, ProgressSink& progress,
                    const std::string& input = {});

// The system's error number (errno) behind the last failure of a write or
// read of a file on this thread, so that a message can say why.
int LastSystemError();

// Removes the named temporary files that writes in progress in this process
// hold, for a program that ends at once (the window's Exit) without unwinding.
// The unnamed temporary files need nothing: the system drops them.
void RemoveTemporaryFilesInProgress();

// Makes every later write use a named temporary file, as on a system or a
// file system without unnamed ones, so that tests reach that way too.
void UseNamedTemporaryFiles(bool named);

}  // namespace sorvelin
