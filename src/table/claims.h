// The claims of the current table: which record it holds (lockedRecord), and whether it holds
// the append position or the whole file (lockState). They decide when the cached pages of the
// table's indexes are dropped: reading a record the table does not hold drops them. Claiming
// the append position or the whole file also takes the matching locks against other programs
// (table/table_locks.h), which last until the engine call ends; a record claim is bookkeeping
// only (a read locks no record; a rewrite locks its record itself). A record claim and an append
// claim can be held together; while the whole file is claimed no record claim is taken.
#pragma once

#include <cstdint>

namespace tarnwick {

inline constexpr int16_t kClaimNone = 0;
inline constexpr int16_t kClaimFile = 1;
inline constexpr int16_t kClaimAppend = 2;

// What ReleaseClaims gives up.
inline constexpr int16_t kReleaseAll = -1;
inline constexpr int16_t kReleaseAppend = 0;
inline constexpr int16_t kReleaseRecord = 1;

// 1 when the table holds record n (or the append position, or the whole file), else 0.
int16_t IsClaimed(int32_t n) noexcept;
int16_t ClaimRecord(int32_t n) noexcept;
// 0, or -1 when the lock cannot be had (nothing is claimed then).
int16_t ClaimAppend() noexcept;
int16_t ClaimFile() noexcept;
// Releasing everything also drops the cached pages of the table's indexes.
int16_t ReleaseClaims(int16_t what) noexcept;
// ClaimFile and ReleaseClaims for open table number `table`, current or not.
int16_t ClaimTableFile(int16_t table) noexcept;
int16_t ReleaseTableClaims(int16_t table, int16_t what) noexcept;

}  // namespace tarnwick
