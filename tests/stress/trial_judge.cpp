/*
 * Decides whether one trial ended well and adds what it finds to the shared figures. The inspector
 * process runs first and its report is judged, then the table file is read directly, checked in
 * itself and against the engine's count, and finally compared with the model. A failure at one
 * stage does not stop the later ones, so a single trial can add to several figures. An outcome
 * that says nothing about the engine, such as a process that could not start, sets the broken text
 * instead of a counter.
 */
#include "trial_judge.h"

#include <dirent.h>

#include "inspector.h"

namespace tarnwick::stress {

// The label goes into the sample only, so the kind noted for a crash or hang reads the same in
// each trial.
bool CountWorkerEnd(const ChildEnd& end, const std::string& what, Figures& figures,
                    const std::string& label) {
  const std::string sample = (label.empty() ? "" : label + ": ") + what + " " + end.Describe();
  switch (end.kind) {
    case ChildEnd::kKilledByHarness:
      return true;
    case ChildEnd::kCrashed:
      ++figures.crashes;
      figures.Note(what + " crashed", sample);
      return false;
    case ChildEnd::kHung:
      ++figures.hangs;
      figures.Note(what + " hung", sample);
      return false;
    case ChildEnd::kNotStarted:
      figures.broken = what + " could not be started";
      return false;
    case ChildEnd::kExited:
      if (end.code == 0) return true;
      // Roles exit 0 whatever the engine answered; 3 is "no engine", anything else is a
      // sanitizer's or a runtime's report: a crash as far as the engine's users can tell.
      if (end.code == 3) {
        figures.broken = what + " could not load the engine";
      } else {
        ++figures.crashes;
        figures.Note(what + " crashed", sample);
      }
      return false;
  }
  return false;
}

namespace {

// Files in the table's folder other than the table, its memo file and index files: a sort or
// journal file a finished operation or a recovery should have removed. Noted, not failed: the
// figures count what a program reading the table would see.
void NoteStrayFiles(const std::string& dataDir, const std::string& label, Figures& figures) {
  DIR* dir = opendir(dataDir.c_str());
  // A folder that can't be opened adds no note here.
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test keeps the compare offset from wrapping on short names, and a file called
    // just ".NDX" is still noted.
    if (name == "." || name == ".." || name == std::string(kTableName) + ".DBF" ||
        name == std::string(kTableName) + ".DBT" ||
        (name.size() > 4 && name.compare(name.size() - 4, 4, ".NDX") == 0))
      continue;
    figures.Note("file left beside the table (not counted)", label + name);
  }
  closedir(dir);
}

}  // namespace

bool JudgeTrial(const TrialPlace& place, const TableModel& model, Figures& figures,
                TableImage* imageOut) {
  const std::string label = place.label.empty() ? "" : place.label + ": ";
  ChildEnd end;
  const InspectReport report = Inspect(place.dataDir, place.indexes,
                                       place.workDir + "/inspect.report", place.timeoutMs, &end);
  bool clean = CountWorkerEnd(end, "inspector", figures, place.label);
  // Completeness is asked only after a good end; otherwise the crash, hang or start failure has
  // already been recorded as the cause.
  if (clean && !report.complete) {
    figures.broken = "the inspector's report is incomplete (" + place.workDir + ")";
    clean = false;
  }

  // Sets the local clean flag by reference, so each check below can report its failure and let the
  // next one run.
  auto verifyFailure = [&](const std::string& kind, const std::string& sample) {
    ++figures.verifyFailures;
    figures.Note(kind, label + sample);
    clean = false;
  };
  if (report.open <= 0) {
    verifyFailure("table will not open", "open answered " + std::to_string(report.open));
  }
  for (const IndexReport& index : report.indexes) {
    // The verify answer is looked at only for an index that opened, so one that did not gives a
    // single failure.
    if (index.open <= 0) {
      verifyFailure("index will not open",
                    index.name + ": open answered " + std::to_string(index.open));
    } else if (index.verify != 0) {
      verifyFailure("verify " + std::to_string(index.verify),
                    index.name + ": verify answered " + std::to_string(index.verify));
    }
  }
  if (report.misses > 0) {
    verifyFailure("seek misses",
                  std::to_string(report.misses) + " of " + std::to_string(report.seeks) +
                      " IDs not found by seek" +
                      (report.missSamples.empty() ? "" : ", e.g. record " + report.missSamples[0]));
  }

  TableImage image = ReadTableImage(place.dataDir);
  // These three checks are a chain: the engine's count is compared only when the file is readable
  // and consistent and the table opened, so one fault is not reported twice.
  if (!image.problem.empty()) {
    verifyFailure("table file unreadable", image.problem);
  } else if (!image.Consistent()) {
    verifyFailure("header count disagrees with the file",
                  "count " + std::to_string(image.headerCount) + ", whole records " +
                      std::to_string(image.wholeRecords) + ", " +
                      std::to_string(image.trailingBytes) + " bytes after them");
  } else if (report.open > 0 && report.count != image.wholeRecords) {
    verifyFailure(
        "engine count differs from the file",
        "engine " + std::to_string(report.count) + ", file " + std::to_string(image.wholeRecords));
  }

  // An image with a problem holds no records, and comparing it would report each required record
  // as lost on top of the unreadable file.
  if (image.problem.empty()) {
    Findings findings = CheckAgainstModel(image, place.dataDir, model);
    figures.lost += findings.lost;
    figures.duplicated += findings.duplicated;
    figures.garbage += findings.garbage;
    figures.partial += findings.partial;
    for (const auto& [kind, sample] : findings.details)
      figures.Note(kind, label + sample);
    // Asks this trial's own findings, since the figures may already carry counts from earlier
    // trials.
    clean = clean && findings.Clean();
  }
  // Stray files are noted without touching clean, so they can't fail the trial.
  NoteStrayFiles(place.dataDir, label, figures);
  // The move comes last because it empties the image that the checks above still read. The caller
  // gets the image even when the table was unreadable, with the reason in its problem text.
  if (imageOut != nullptr) *imageOut = std::move(image);
  return clean;
}

}  // namespace tarnwick::stress
