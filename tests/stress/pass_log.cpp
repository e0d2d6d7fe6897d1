/*
 * Stores reader passes as text lines and reads them back. WritePass escapes each ID and hands the
 * whole line to LineFile in one Add; ReadPassLog splits the line on blanks, then the list on
 * commas, and unescapes each item. The count written before the list lets empty IDs survive the
 * trip.
 */
#include "pass_log.h"

#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tarnwick::stress {

namespace {

bool Plain(unsigned char c) {
  return std::isalnum(c) != 0 || c == '.' || c == '-';
}

std::string Escape(const std::string& id) {
  std::string text;
  for (unsigned char c : id) {
    // Blanks, commas and '%' all fall outside Plain, so an ID cannot break the line apart: "a b"
    // becomes "a%20b".
    if (Plain(c)) {
      text.push_back(static_cast<char>(c));
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      text += code;
    }
  }
  return text;
}

std::string Unescape(const std::string& text) {
  std::string id;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%'; a cut-off escape at the end is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      id.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      id.push_back(text[i]);
    }
  }
  return id;
}

}  // namespace

long MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000000000L + now.tv_nsec;
}

void WritePass(LineFile& log, const ReadPass& pass) {
  std::string line = "pass " + std::to_string(pass.number) + " " + std::to_string(pass.startNs) +
                     " " + std::to_string(pass.endNs) + " " + pass.endedBy + " " +
                     std::to_string(pass.status) + " " + std::to_string(pass.ids.size()) + " ";
  for (size_t i = 0; i < pass.ids.size(); ++i) {
    if (i > 0) line += ',';
    line += Escape(pass.ids[i]);
  }
  log.Add(line + "\n");
}

std::vector<ReadPass> ReadPassLog(const std::string& path) {
  std::vector<ReadPass> passes;
  for (const std::string& line : ReadWholeLines(path)) {
    std::istringstream words(line);
    std::string key;
    ReadPass pass;
    size_t count = 0;
    if (!(words >> key >> pass.number >> pass.startNs >> pass.endNs >> pass.endedBy >>
          pass.status >> count) ||
        key != "pass")
      continue;
    std::string list;
    // A pass without IDs has nothing here, so list stays empty.
    words >> list;
    std::stringstream items(list);
    // For the IDs "i1" and "" the list is "i1," with count 2: getline yields only "i1", and the
    // resize adds the empty one back.
    for (std::string item; pass.ids.size() < count && std::getline(items, item, ',');)
      pass.ids.push_back(Unescape(item));
    // An empty ID leaves an empty item, which getline does not give back at the end.
    pass.ids.resize(count);
    passes.push_back(std::move(pass));
  }
  return passes;
}

}  // namespace tarnwick::stress
