// A progress bar on standard error, drawn only when standard error is a terminal (so that
// logs and pipes never get it). A message printed while it shows goes on a line of its own:
// the bar is wiped first and drawn again below it at the next update.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::tool {

class ProgressBar {
 public:
  ProgressBar(std::string label, int64_t total);
  ~ProgressBar();  // finishes the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(int64_t done);
  // Ends the bar's line, so what is printed next starts a line of its own; no more updates.
  void Finish();

  // Wipes the bar that shows (if any) before a message is printed on the terminal.
  static void MakeRoomForMessage();

 private:
  void Wipe();

  std::string label_;
  int64_t total_;
  int shownPercent_ = -1;
  bool drawn_ = false;  // the bar is on the terminal's last line now
  bool enabled_;
};

}  // namespace tarnwick::tool
