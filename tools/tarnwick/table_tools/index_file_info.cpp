/*
 * Reads an index file straight from disk, one 512-byte page at a time, without opening the engine.
 * The header page is decoded into an IndexFileInfo, whose inRange result then decides whether the
 * tree may be walked at all. The key count opens the file afresh and takes the root page, page
 * count and key limits from that earlier result, so the header has to be read first.
 */
#include "table_tools/index_file_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "index/index_file.h"

namespace tarnwick::tool {

namespace {

constexpr int64_t kPageSize = 512;
constexpr char kChangeMark[] = "TWCHANGE";
constexpr size_t kChangeMarkOffset = 280;

class File {
 public:
  explicit File(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same stream a second time in its destructor.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return file_ != nullptr; }
  // The page's bytes, padded to a PageBuffer's size; false when it does not lie whole in the file.
  bool ReadPage(int64_t page, std::vector<uint8_t>* bytes) {
    // The buffer is cleared on every call, so bytes of the page read before never show through
    // after a short read.
    bytes->assign(kPageSize + 2, 0);
    return std::fseek(file_, static_cast<long>(page * kPageSize), SEEK_SET) == 0 &&
           std::fread(bytes->data(), 1, kPageSize, file_) == static_cast<size_t>(kPageSize);
  }
  int64_t Size() {
    if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
    return std::ftell(file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::optional<IndexFileInfo> ReadIndexFileInfo(const std::string& path, std::string* error) {
  File file(path);
  if (!file.ok()) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> page;
  IndexFileInfo info;
  // Taken before the page is read, because the message for a short file names the size.
  info.fileSize = file.Size();
  if (!file.ReadPage(0, &page)) {
    *error =
        path + ": too short for an index header page (" + std::to_string(info.fileSize) + " bytes)";
    return std::nullopt;
  }
  IndexHeader header{};
  DecodeIndexHeader(page.data(), &header);
  // The length is bounded at 256 because a key that fills its field need not end in a zero byte.
  info.keyExpression.assign(header.keyExpression, strnlen(header.keyExpression, 256));
  info.keyLength = header.keyLength;
  info.keysPerPage = header.keysPerPage;
  info.numericKeys = header.numericKeys != 0;
  info.unique = header.uniqueFlag != 0;
  info.rootPage = header.rootPage;
  info.pageCount = header.pageCount;
  // Page 0 is the header, so the root lies from 1 to pageCount - 1, and the file must hold all the
  // pages claimed: a pageCount of 4 needs at least 2048 bytes. A longer file passes.
  info.inRange = IndexHeaderInRange(header) && header.rootPage >= 1 &&
                 header.rootPage < header.pageCount &&
                 header.pageCount * kPageSize <= info.fileSize;
  info.changeMarked = std::memcmp(page.data() + kChangeMarkOffset, kChangeMark, 8) == 0;
  return info;
}

int64_t CountIndexKeys(const std::string& path, const IndexFileInfo& info) {
  if (!info.inRange) return -1;
  File file(path);
  if (!file.ok()) return -1;
  int16_t entrySize = EntrySizeFor(static_cast<int16_t>(info.keyLength));
  int64_t keys = 0;
  int64_t visited = 0;
  std::vector<int64_t> pending{info.rootPage};
  std::vector<uint8_t> page;
  while (!pending.empty()) {
    int64_t number = pending.back();
    pending.pop_back();
    // Each page of the file is visited at most once in a tree; more visits mean a loop.
    if (number < 1 || number >= info.pageCount || ++visited > info.pageCount) return -1;
    if (!file.ReadPage(number, &page)) return -1;
    int16_t count = PageKeyCount(page.data());
    if (count < 0 || count > info.keysPerPage) return -1;
    // Page 0 can be no child, so a zero left page in the first entry marks a leaf. Only leaf
    // counts are added; the keys of inner pages merely guide the search.
    if (EntryLeftPage(PageEntry(page.data(), entrySize, 0)) == 0) {
      keys += count;
      continue;
    }
    // An inner page with n keys has n + 1 children, the last held in the entry after its keys,
    // hence the <=.
    for (int32_t i = 0; i <= count; ++i)
      pending.push_back(EntryLeftPage(PageEntry(page.data(), entrySize, i)));
  }
  return keys;
}

}  // namespace tarnwick::tool
