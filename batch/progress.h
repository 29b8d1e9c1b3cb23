// The batch's progress on a terminal: one line, rewritten in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace sorvelin {

// "[#####               ] 120/480 pages, 950 pages/s, 0:01 left"; while the
// sources are still being read the total is "480+" and no time is told.
std::string ProgressText(std::size_t done, std::size_t found, bool all_found, double seconds);

class ProgressBar {
 public:
  explicit ProgressBar(std::FILE* terminal) : terminal_(terminal), start_(Clock::now()) {}
  void Update(std::size_t done, std::size_t found, bool all_found);
  // Takes the line away, so that a message starts on a clean line.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* terminal_;
  Clock::time_point start_;
  bool shown_ = false;
};

}  // namespace sorvelin
