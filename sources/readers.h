// The kinds of source behind OpenPageSource, each opened by one function.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "sources.h"

namespace sorvelin::readers {

std::unique_ptr<PageReader> OpenPageFile(const std::filesystem::path& path, const std::string& shown,
                                         const std::atomic<bool>* cancel = nullptr);
std::unique_ptr<PageReader> OpenStandardInput(const std::atomic<bool>* cancel = nullptr);
std::unique_ptr<PageReader> OpenFolder(const std::filesystem::path& path, const std::string& shown,
                                       bool deferred = false, const std::atomic<bool>* cancel = nullptr);
// A WARC when its (decompressed) bytes start with "WARC/", an ARC when they
// start with "filedesc://" or its name ends in ".arc" or ".arc.gz", else any
// archive format libarchive reads (a zip's WARCs under archive/, as a WACZ
// holds them, are read as WARCs).
std::unique_ptr<PageReader> OpenArchive(const std::filesystem::path& path, const std::string& shown,
                                        const std::atomic<bool>* cancel = nullptr);

// A source that yields nothing but an error.
std::unique_ptr<PageReader> Failed(std::string error);

// The error of a page that passes kMaxPageBytes.
std::string TooLarge(const std::string& shown);

// Reads a whole file; false with `error` set ("name: reason") on failure.
bool ReadWholeFile(const std::filesystem::path& path, const std::string& shown, std::string& bytes,
                   std::string& error, const std::atomic<bool>* cancel = nullptr);

}  // namespace sorvelin::readers
