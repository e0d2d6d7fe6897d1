/*
 * Sums up trial results and prints them as a fixed-width table row with detail lines below. Trials
 * raise the counters and call Note for findings; Add merges one set of figures into another, and
 * PrintFigures takes its verdict from Failed.
 */
#include "figures.h"

#include <cstdio>

namespace tarnwick::stress {

namespace {
constexpr size_t kSamplesKept = 6;
}

bool Figures::Failed() const {
  // Errors alone fail a scenario only when errorsFail is set; the other counts listed here fail it
  // at 1.
  return !broken.empty() || lost > 0 || duplicated > 0 || verifyFailures > 0 || crashes > 0 ||
         hangs > 0 || garbage > 0 || partial > 0 || (errorsFail && errors > 0);
}

void Figures::Note(const std::string& kind, const std::string& sample) {
  // The kind is counted even when its sample is empty or no longer fits, so notes can total more
  // than samples holds.
  ++notes[kind];
  if (!sample.empty() && samples.size() < kSamplesKept) samples.push_back(sample);
}

void Figures::Headline(const std::string& summary) {
  // With info "a" and summary "b" the result is "b; a"; an empty info adds no separator.
  info = summary + (info.empty() ? "" : "; " + info);
}

void Figures::Add(const Figures& other) {
  trials += other.trials;
  acked += other.acked;
  lost += other.lost;
  duplicated += other.duplicated;
  verifyFailures += other.verifyFailures;
  errors += other.errors;
  crashes += other.crashes;
  hangs += other.hangs;
  garbage += other.garbage;
  partial += other.partial;
  // The first harness failure is kept; later ones are dropped.
  if (broken.empty()) broken = other.broken;
  for (const auto& [kind, count] : other.notes)
    notes[kind] += count;
  for (const std::string& sample : other.samples) {
    if (samples.size() < kSamplesKept) samples.push_back(sample);
  }
}

void PrintFiguresHeader() {
  std::printf("%-20s %6s %8s %6s %6s %6s %6s %7s %5s %7s %7s  %s\n", "scenario", "trials", "acked",
              "lost", "dup", "verify", "errors", "crashes", "hangs", "garbage", "partial",
              "result");
  std::fflush(stdout);
}

void PrintFigures(const Figures& f, bool verbose) {
  // Column widths must match those in PrintFiguresHeader.
  std::printf("%-20s %6ld %8ld %6ld %6ld %6ld %6ld %7ld %5ld %7ld %7ld  %s\n", f.name.c_str(),
              f.trials, f.acked, f.lost, f.duplicated, f.verifyFailures, f.errors, f.crashes,
              f.hangs, f.garbage, f.partial, f.Failed() ? "FAIL" : "ok");
  if (!f.broken.empty()) std::printf("    harness: %s\n", f.broken.c_str());
  std::printf("    %s%s%.1f s\n", f.info.c_str(), f.info.empty() ? "" : "; ", f.seconds);
  if (!f.notes.empty()) {
    std::string line;
    for (const auto& [kind, count] : f.notes)
      line += (line.empty() ? "" : "; ") + kind + " x" + std::to_string(count);
    std::printf("    findings: %s\n", line.c_str());
  }
  const size_t shown = verbose ? f.samples.size() : std::min<size_t>(f.samples.size(), 3);
  for (size_t i = 0; i < shown; ++i)
    std::printf("    e.g. %s\n", f.samples[i].c_str());
  std::fflush(stdout);
}

}  // namespace tarnwick::stress
