/*
 * Turns page counts and the time since the bar's construction into one redrawn line; shown_ lets
 * Clear write nothing when no line is up.
 */
#include "progress.h"

#include <cmath>

namespace sorvelin {

std::string ProgressText(std::size_t done, std::size_t found, bool all_found, double seconds) {
  constexpr std::size_t kWidth = 20;
  // Needs done <= found, or kWidth - filled wraps around; 120 of 480 gives 120 * 20 / 480 = 5
  // marks.
  const std::size_t filled = found == 0 ? 0 : done * kWidth / found;
  std::string text = "[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] ";
  text += std::to_string(done) + "/" + std::to_string(found) + (all_found ? "" : "+") + " pages";
  if (seconds > 0 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(static_cast<long long>(std::llround(rate))) + " pages/s";
    if (all_found) {
      // At the average rate so far, 900 pages left at 10 a second take 90 seconds, shown as 1:30.
      const long long left = std::llround(static_cast<double>(found - done) / rate);
      char clock[32];
      std::snprintf(clock, sizeof clock, "%lld:%02lld", left / 60, left % 60);
      text += std::string(", ") + clock + " left";
    }
  }
  return text;
}

void ProgressBar::Update(std::size_t done, std::size_t found, bool all_found) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // Erasing to the line's end leaves no tail of a longer earlier text.
  std::fprintf(terminal_, "\r\033[K%s", ProgressText(done, found, all_found, seconds).c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

}  // namespace sorvelin
