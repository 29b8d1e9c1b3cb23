/*
 * Finds the Japanese HTML pages in a fixed list of documentation folders and reads files whole as
 * raw bytes.
 */
#include "debian_pages.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sorvelin {

namespace fs = std::filesystem;

namespace {
const char* const kFolders[] = {"/usr/share/doc/debian/FAQ/ja", "/usr/share/doc/maint-guide-ja/html",
                                "/usr/share/debian-reference"};
}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<fs::path> InstalledPages() {
  std::vector<fs::path> pages;
  for (const char* folder : kFolders) {
    std::error_code error;
    // With an error code passed, a missing folder gives an empty iteration instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      // The suffix alone is 8 characters, so a file named just ".ja.html" is skipped.
      if (name.size() > 8 && name.ends_with(".ja.html")) pages.push_back(entry.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace sorvelin
