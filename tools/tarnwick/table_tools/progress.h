// A progress bar on standard error, drawn only when standard error is a terminal (so that
// logs and pipes never get it).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::tool {

class ProgressBar {
 public:
  ProgressBar(std::string label, int64_t total);
  ~ProgressBar();  // clears the bar's line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(int64_t done);

 private:
  std::string label_;
  int64_t total_;
  int shownPercent_ = -1;
  bool enabled_;
};

}  // namespace tarnwick::tool
