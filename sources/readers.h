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
// A WARC when its (decompressed) bytes start with "WARC/", else any archive
// format libarchive reads.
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
