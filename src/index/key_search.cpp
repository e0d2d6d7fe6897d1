#include "index/key_search.h"

#include <climits>
#include <cstring>

#include "storage/engine_variables.h"
#include "index/index_file.h"
#include "index/page_stack.h"
#include "util/collation.h"

namespace tarnwick {

namespace {

int16_t CompareReals(double a, double b) {
  if (a < b) return -1;
  return a == b ? 0 : 1;
}

// The compare length of a search key: keyLength for real keys, else the text's length but at
// most keyLength (the text need not be terminated when it is that long).
int32_t SearchLength(const IndexSlot* slot, const void* key) {
  if (slot->header.numericKeys != 0) return slot->header.keyLength;
  return static_cast<int32_t>(
      strnlen(static_cast<const char*>(key), static_cast<size_t>(slot->header.keyLength)));
}

int16_t CompareSearchKey(const IndexSlot* slot, const void* key, const uint8_t* entryKey,
                         int32_t n) {
  if (slot->header.numericKeys != 0) {
    return CompareReals(LoadKeyReal(static_cast<const uint8_t*>(key)), LoadKeyReal(entryKey));
  }
  return CompareText(static_cast<const char*>(key), reinterpret_cast<const char*>(entryKey), n);
}

// Back to the root page, which stays in memory. False when the stack is broken.
bool PopToRoot(int16_t index) {
  for (int16_t depth = 0; depth <= kMaxTreeDepth; ++depth) {
    const int16_t r = PopPage(index);
    if (r == kAtRoot) return true;
    if (r == kStackError) break;
  }
  RecordError(kInternalError);
  return false;
}

// Descends along the current entries (first or last of each page entered) down to a leaf:
// 0 for a leaf with entries, 3 for an empty one, -1.
int16_t DescendToEnd(int16_t index, int16_t direction) {
  for (;;) {
    const int16_t r = PushChildPage(index, direction);
    if (r == kStackError) return kFailed;
    if (r < 0) break;
  }
  return PageKeyCount(TopBuffer(index)->page) == 0 ? kPastAll : kKeyFound;
}

int16_t GoToEnd(int16_t index, int16_t direction) {
  if (IndexAt(index)->topPage >= 0) {
    if (!PopToRoot(index)) return kFailed;
    MoveInPage(index, direction < 0 ? -9999 : 9999);
  }
  return DescendToEnd(index, direction);
}

// Whether every page above the top stands on its last child: the top is then the last leaf.
bool OnLastPath(int16_t index) {
  for (int16_t b = PoolPrev(engine.pagePool, IndexAt(index)->topPage); b >= 0;
       b = PoolPrev(engine.pagePool, b)) {
    const PageBuffer* page = PageAt(b);
    if (page->currentEntry < PageKeyCount(page->page)) return false;
  }
  return true;
}

// The search key is greater than every key of the leaf reached. Keys only ever leave a page, and
// the key of an inner entry is not lowered when the largest key below it goes: after deletions
// a leaf may hold only keys smaller than the search key while the entry the search stands for
// begins the next leaf. So unless this is the last leaf, the first entry of the next one is the
// first entry not smaller than the search key. A seek result, or -1.
int16_t PastLeafEnd(int16_t index, const void* key) {
  PageBuffer* top = TopBuffer(index);
  const int16_t count = PageKeyCount(top->page);
  top->currentEntry = static_cast<int16_t>(count + 1);
  if (count == 0 || OnLastPath(index)) return kPastAll;
  top->currentEntry = static_cast<int16_t>(count - 1);
  const int32_t moved = IndexSkip(index, 1);
  if (moved < 0) return kFailed;
  const uint8_t* entry = IndexCurrentEntry(index);
  if (moved == 0 || entry == nullptr) return kPastAll;
  const IndexSlot* slot = IndexAt(index);
  const int32_t n = SearchLength(slot, key);
  if (CompareSearchKey(slot, key, EntryKey(entry), n) != 0) return kGreaterFound;
  return n == slot->header.keyLength ? kKeyFound : kPrefixFound;
}

}  // namespace

int16_t CompareKeys(int16_t index, const void* a, const void* b) noexcept {
  const IndexSlot* slot = IndexAt(index);
  if (slot->header.numericKeys != 0) {
    return CompareReals(LoadKeyReal(static_cast<const uint8_t*>(a)),
                        LoadKeyReal(static_cast<const uint8_t*>(b)));
  }
  return CompareText(static_cast<const char*>(a), static_cast<const char*>(b),
                     slot->header.keyLength);
}

int16_t SearchPage(int16_t index, const void* key) noexcept {
  if (IndexAt(index)->topPage < 0 && PushChildPage(index, -1) < 0) return kFailed;
  const IndexSlot* slot = IndexAt(index);
  PageBuffer* top = PageAt(slot->topPage);
  const int32_t n = SearchLength(slot, key);
  const int16_t count = PageKeyCount(top->page);
  if (count == 0) {
    top->currentEntry = 0;
    return kPastAll;
  }
  int32_t lo = -1;
  int32_t hi = count;
  for (;;) {
    const int32_t mid = (lo + hi) / 2;
    const uint8_t* entryKey = EntryKey(PageEntry(top->page, slot->header.entrySize, mid));
    const int16_t c = CompareSearchKey(slot, key, entryKey, n);
    if (c == 0) {
      if (lo + 1 >= mid) {
        top->currentEntry = static_cast<int16_t>(mid);
        return n == slot->header.keyLength ? kKeyFound : kPrefixFound;
      }
      // Equal keys may lie further left: keep looking for the leftmost.
      hi = mid + 1;
      continue;
    }
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (hi - 1 > lo) continue;
    if (count - 1 > lo) {
      top->currentEntry = static_cast<int16_t>(hi);
      return kGreaterFound;
    }
    top->currentEntry = count;
    return kPastAll;
  }
}

int16_t IndexSeek(int16_t index, const void* key) noexcept {
  if (IndexAt(index)->topPage >= 0 && !PopToRoot(index)) return kFailed;
  for (;;) {
    const int16_t r = SearchPage(index, key);
    if (r < 0) return kFailed;
    if (IsLeafPage(index)) return r == kPastAll ? PastLeafEnd(index, key) : r;
    const int16_t pushed = PushChildPage(index, -1);
    if (pushed == kNoChild) RecordError(kInternalError);  // an inner entry without a child
    if (pushed < 0) return kFailed;
  }
}

int16_t IndexFirst(int16_t index) noexcept {
  return GoToEnd(index, -1);
}

int16_t IndexLast(int16_t index) noexcept {
  const int16_t r = GoToEnd(index, 1);
  if (r == kKeyFound) {
    PageBuffer* top = TopBuffer(index);
    top->currentEntry = static_cast<int16_t>(PageKeyCount(top->page) - 1);
  }
  return r;
}

int32_t IndexSkip(int16_t index, int32_t n) noexcept {
  if (n == INT32_MIN) n = INT32_MIN + 1;  // so that -n exists
  const int32_t d = n < 0 ? -1 : 1;
  int16_t r;
  PageBuffer* top = TopBuffer(index);
  if (top == nullptr) {
    r = IndexFirst(index);
  } else if (top->currentEntry < PageKeyCount(top->page)) {
    r = IsLeafPage(index) ? kKeyFound : IndexFirst(index);
  } else {
    r = IndexLast(index);
  }
  if (r < 0) return -n;
  if (r == kPastAll) return 0;

  // A sound tree has fewer leaves than pages, and a walk in one direction enters each leaf
  // once: more descents than that mean child pointers that lead back into the tree.
  int32_t descentsLeft = IndexAt(index)->header.pageCount;
  int32_t remaining = n;
  for (;;) {
    if (--descentsLeft < 0) {
      RecordError(kInternalError);
      return -n;
    }
    if (DescendToEnd(index, static_cast<int16_t>(-d)) < 0) return -n;
    remaining -= MoveInPage(index, remaining);
    if (remaining == 0) return n;
    for (;;) {
      const int16_t p = PopPage(index);
      if (p == kStackError) {
        RecordError(kInternalError);
        return -n;
      }
      if (p == kAtRoot) {
        if (n > 0) ++TopBuffer(index)->currentEntry;
        return n - remaining;
      }
      if (MoveInPage(index, d) == d) break;
    }
    remaining -= d;
  }
}

int16_t IndexFindEntry(int16_t index, const void* key, int32_t record) noexcept {
  int32_t n = IndexAt(index)->header.keyLength;
  const int16_t r = IndexSeek(index, key);
  if (r < 0) return kFailed;
  if (r != kKeyFound && r != kPrefixFound) return r;
  if (r == kPrefixFound) n = SearchLength(IndexAt(index), key);
  // A sound index holds fewer entries than its pages can; a walk over more is a damaged tree.
  const IndexSlot* slot = IndexAt(index);
  int64_t stepsLeft = static_cast<int64_t>(slot->header.pageCount) * (slot->header.keysPerPage + 1);
  int32_t m = 0;
  for (;;) {
    const uint8_t* entry = IndexCurrentEntry(index);
    if (entry != nullptr && EntryRecord(entry) == record) return kKeyFound;
    if (--stepsLeft < 0) {
      RecordError(kInternalError);
      return kFailed;
    }
    m = IndexSkip(index, 1);
    if (m < 1) break;
    entry = IndexCurrentEntry(index);
    if (entry == nullptr || std::memcmp(EntryKey(entry), key, static_cast<size_t>(n)) != 0) break;
  }
  if (m < 0) return kFailed;
  if (m == 0) return kPastAll;
  return kPrefixFound;
}

}  // namespace tarnwick
