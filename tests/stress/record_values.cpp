/*
 * Derives the IDs, field values and memo texts from a base name and a version, and takes such
 * texts apart again. Nothing is stored: the filler is seeded by a hash of the name, so a reader
 * can rebuild the expected text and compare. Changing the hash, the filler or a format therefore
 * changes what counts as a valid record.
 */
#include "record_values.h"

#include <cstdio>
#include <cstdlib>

namespace tarnwick::stress {

namespace {

// Letters only: no blank a trim could eat, no 0x1A that would end a memo.
std::string Filler(uint64_t seed, size_t length) {
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // A linear congruential step modulo 2^64. The letter is taken from the top five bits, since
    // the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    text.push_back(static_cast<char>('a' + (seed >> 59) % 26));
  }
  return text;
}

}  // namespace

uint64_t HashText(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string BaseName(const std::string& prefix, long n) {
  std::string name = prefix;
  name += std::to_string(n);
  return name;
}

std::string MakeId(const std::string& base, int version) {
  return version == 0 ? base : base + "." + std::to_string(version);
}

bool SplitId(const std::string& id, std::string* base, int* version) {
  if (id.empty() || id.size() > static_cast<size_t>(kIdLength)) return false;
  const size_t dot = id.rfind('.');
  if (dot == std::string::npos) {
    *base = id;
    *version = 0;
    return true;
  }
  // "r12.3" gives r12 and 3, while "r12." and ".3" are refused. Version 0 is refused below because
  // MakeId writes it without a suffix.
  if (dot == 0 || dot + 1 == id.size()) return false;
  char* end = nullptr;
  const long v = std::strtol(id.c_str() + dot + 1, &end, 10);
  if (*end != '\0' || v < 1) return false;
  *base = id.substr(0, dot);
  *version = static_cast<int>(v);
  return true;
}

std::string PayloadFor(const std::string& id) {
  std::string text = "P|" + id + "|";
  // The ID may have at most 37 characters; a longer one would make the unsigned subtraction wrap.
  text += Filler(HashText(id), 40 - text.size());
  return text;
}

std::string AmountFor(const std::string& id) {
  char text[32];
  // 1234567 cents become "12345.67", and 5 become "0.05".
  const uint64_t cents = HashText(id + "#amount") % 10000000;  // below 100,000.00
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(cents / 100),
                static_cast<unsigned long long>(cents % 100));
  return text;
}

std::string MemoFor(const std::string& base, int version) {
  const std::string head = "M|" + base + "|" + std::to_string(version) + "|";
  const uint64_t seed = HashText(head);
  // 20 to 1,419 bytes: one to three blocks, so a rewrite sometimes fits and sometimes moves.
  return head + Filler(seed, 20 + seed % 1400);
}

int MemoVersion(const std::string& base, const std::string& text) {
  if (text.empty() || text == " ") return 0;
  // The closing bar keeps a memo of r12 from matching base r1.
  const std::string head = "M|" + base + "|";
  if (text.compare(0, head.size(), head) != 0) return -1;
  char* end = nullptr;
  const long v = std::strtol(text.c_str() + head.size(), &end, 10);
  if (*end != '|' || v < 1 || v > 1000000) return -1;
  // Rebuilding the whole text also catches a memo with a good head and a damaged or shortened
  // tail.
  return text == MemoFor(base, static_cast<int>(v)) ? static_cast<int>(v) : -1;
}

std::string BatchRecordBase(const std::string& batch, int k) {
  return BaseName(batch + "-", k);
}

std::string PaddedKey(const std::string& id) {
  std::string key = id;
  key.resize(kIdLength, ' ');
  return key;
}

}  // namespace tarnwick::stress
