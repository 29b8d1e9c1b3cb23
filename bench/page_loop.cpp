// The engine alone on a set of pages, for bench/python_bench.py to compare
// sorvelin.convert with: every page given is read once, then converted in
// memory ROUNDS times over with the default settings; prints the mean
// nanoseconds per page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: page_loop ROUNDS PAGE...\n");
    return 2;
  }
  const long rounds = std::strtol(argv[1], nullptr, 10);
  std::vector<std::string> pages;
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    pages.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const sorvelin::PageSettings settings;
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long round = 0; round < rounds; ++round)
    for (const std::string& page : pages) bytes += sorvelin::ConvertPage(page, settings).text.size();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", spent.count() / static_cast<double>(rounds * static_cast<long>(pages.size())));
  return bytes == 0 ? 1 : 0;
}
