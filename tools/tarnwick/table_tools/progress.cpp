/*
 * Draws a one-line bar on standard error, going back over the line with a carriage return. Update
 * records the drawn bar in gShowing, where the static MakeRoomForMessage finds it, and Finish,
 * which the destructor also calls, takes it out so that the pointer does not outlive the bar.
 */
#include "table_tools/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define TARNWICK_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define TARNWICK_ISATTY(fd) isatty(fd)
#endif

namespace tarnwick::tool {

namespace {
constexpr int kWidth = 30;
// The bar being drawn; the tools show one at a time.
ProgressBar* gShowing = nullptr;
}  // namespace

ProgressBar::ProgressBar(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), enabled_(total > 0 && TARNWICK_ISATTY(2)) {}

ProgressBar::~ProgressBar() {
  Finish();
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  int percent = static_cast<int>(done * 100 / total_);
  // Skips calls that would not change the picture, but a wiped bar is redrawn even at the same
  // percent.
  if (percent == shownPercent_ && drawn_) return;
  shownPercent_ = percent;
  // 50 percent gives 15 marks, and the padded empty string adds the other 15 places as blanks.
  int filled = percent * kWidth / 100;
  std::fflush(stdout);
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
               "##############################", kWidth - filled, "", percent);
  std::fflush(stderr);
  drawn_ = true;
  gShowing = this;
}

void ProgressBar::Finish() {
  if (enabled_ && drawn_) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  drawn_ = false;
  enabled_ = false;
  if (gShowing == this) gShowing = nullptr;
}

void ProgressBar::Wipe() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", kWidth + 40, "");
  std::fflush(stderr);
  drawn_ = false;
}

void ProgressBar::MakeRoomForMessage() {
  if (gShowing != nullptr) gShowing->Wipe();
}

}  // namespace tarnwick::tool
