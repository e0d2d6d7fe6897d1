// The figures of one scenario, summed over its trials, and the line that reports them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwick::stress {

struct Figures {
  std::string name;
  bool errorsFail = false;  // the scenario fails on any error counted below
  long trials = 0;
  long acked = 0;           // operations the engine acknowledged
  long lost = 0;            // acknowledged effects absent (records, versions, memos, marks),
                            // also records a reader's pass that no pack overlapped missed
  long duplicated = 0;      // extra copies of a record, also seen by such a pass
  long verifyFailures = 0;  // index verify not 0, index or table that will not open, seek
                            // misses, header count disagreeing with the file
  long errors = 0;          // engine calls that answered a failure (a reader that lost its
                            // place beside a pack is counted on the detail line instead)
  long crashes = 0;         // a process ended by a signal the harness did not send
  long hangs = 0;           // a process still running at its timeout
  long garbage = 0;         // records or memos no worker wrote (torn, blank, zero-filled)
  long partial = 0;         // a pack or removal neither wholly done nor wholly undone, also
                            // a record a reader met after the pack that removed it
  std::string info;         // scenario-specific figures
  double seconds = 0;       // how long the scenario took
  std::string broken;       // the harness itself could not run the scenario
  std::map<std::string, int> notes;  // kinds of findings, counted
  std::vector<std::string> samples;  // the first few findings in full

  bool Failed() const;
  void Note(const std::string& kind, const std::string& sample = "");
  // Puts `summary` before the scenario-specific figures gathered in info so far.
  void Headline(const std::string& summary);
  // Adds the counts, findings and samples of `other` (its name, info and time are not taken).
  void Add(const Figures& other);
};

void PrintFiguresHeader();
void PrintFigures(const Figures& figures, bool verbose);

}  // namespace tarnwick::stress
