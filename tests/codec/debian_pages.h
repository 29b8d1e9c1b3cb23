// Debian's Japanese documentation, the real pages the tests convert at test
// time (installed by debian-faq-ja, maint-guide-ja and debian-reference-ja;
// never copied into the repository).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sorvelin {

// The installed Japanese pages, sorted; empty where the packages are missing.
std::vector<std::filesystem::path> InstalledPages();

std::string ReadFile(const std::filesystem::path& path);

}  // namespace sorvelin
