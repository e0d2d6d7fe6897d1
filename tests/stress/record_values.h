// What the stress roles write, derived from names alone so that any record or memo found in a
// file can be told apart from a torn or foreign one.
//
// A logical record has a base name ("w3-17": writer 3's 17th append; "r12": the twelfth
// pre-filled record) and a version, bumped by each rewrite. Its ID field holds the base, with
// ".<version>" after it from version 1 on; PAYLOAD and AMOUNT are functions of the ID, so a
// record whose three fields do not belong together was mixed from two writes. A memo names its
// record's base and its own version in its first bytes, and its length and filler follow from
// them, so that some memo writes fit in place and others move to new blocks.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::stress {

// The schema of every stress table: ID C 12, PAYLOAD C 40, AMOUNT N 10.2, NOTE M.
inline constexpr char kTableFields[] = "ID,C,12,PAYLOAD,C,40,AMOUNT,N,10,2,NOTE,M";
inline constexpr int kIdLength = 12;

uint64_t HashText(const std::string& text);

// The base name prefix + n ("r12", "w3-17").
std::string BaseName(const std::string& prefix, long n);
std::string MakeId(const std::string& base, int version);
// Splits an ID into base and version; false for a text no stress role writes.
bool SplitId(const std::string& id, std::string* base, int* version);

std::string PayloadFor(const std::string& id);  // exactly 40 characters
std::string AmountFor(const std::string& id);   // a number with two decimals, at most 8 wide

// Memo version v >= 1 of the record `base`.
std::string MemoFor(const std::string& base, int version);
// The version of a memo text read back: 0 for the empty memo (a blank field, or the single
// blank an empty write stores), -1 for a text that is no memo of `base`.
int MemoVersion(const std::string& base, const std::string& text);

// A batch append (command 1000) of the stress roles appends kBatchRecords records at once: the
// k-th (from 1) of batch "b<n>" is "b<n>-<k>", and every third one carries memo version 1.
inline constexpr int kBatchRecords = 40;
std::string BatchRecordBase(const std::string& batch, int k);
inline bool BatchRecordHasMemo(int k) {
  return k % 3 == 0;
}

// The ID padded to the key length: a seek of the whole key answers 0 only on an equal key.
std::string PaddedKey(const std::string& id);

}  // namespace tarnwick::stress
