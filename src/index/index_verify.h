// Checking an index against its table: every entry names an existing record, no record is
// listed twice, each entry's key is the key its record gives now, the entries are in key order,
// and every record is listed. One walk in key order marks each record seen in a bitmap; neither
// file is changed. The findings are answers, not failures: nothing is recorded for them.
#pragma once

#include <cstdint>

namespace tarnwick {

// Findings of VerifyIndex and CheckEntry; a positive answer of VerifyIndex is the number of
// the first record that the index does not list.
inline constexpr int16_t kTooManyToVerify = -2;  // more than kMaxVerifiedRecords records
inline constexpr int16_t kNoSuchRecord = -3;     // an entry names no record of the table
inline constexpr int16_t kListedTwice = -4;
inline constexpr int16_t kKeyDiffers = -5;  // an entry's key is not its record's key
inline constexpr int16_t kOutOfOrder = -6;

// The bitmap of records seen stays within 64 MiB: every table of up to half a billion records
// can be checked (a table file of 2 GiB holds more only with records of 1 to 3 bytes).
inline constexpr int32_t kMaxVerifiedRecords = 536870904;

// Makes the index's table current and the index its active index, takes the read locks of the
// table and its indexes (nothing is written, so read-only files verify too), and walks the
// index. 0 when it agrees with the table, a finding, or -1
// with the failing operation's code recorded.
int32_t VerifyIndex(int16_t index) noexcept;

}  // namespace tarnwick
