#include <cstring>

#include "table/field_access.h"
#include "util/error_code.h"

namespace tarnwick {

// Stored data depends on this arithmetic bit for bit. Text and key bytes are signed 8-bit
// numbers widened to 16 bits (0xE9 becomes 0xFFE9); the sum or difference is taken modulo
// 65,536 and its low byte stored. For bytes 1 to 127 decrypting restores the text and
// encrypting never yields a zero byte; bytes of 128 and above break both, as they always have.
int16_t CipherText(char* text, const char* key, int16_t mode) noexcept {
  // Lengths are counted in full: texts longer than 32,767 bytes are enciphered whole rather
  // than by a length that wrapped around.
  const size_t keyLength = std::strlen(key);
  if (keyLength == 0) return kEmptyKey;
  // The length is taken once: a zero byte produced on the way does not shorten the run.
  const size_t textLength = std::strlen(text);
  if (textLength == 0) return kEmptyText;
  size_t j = 0;
  for (size_t i = 0; i < textLength; ++i) {
    const auto c = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(text[i])));
    const auto k = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(key[j])));
    uint16_t s;
    if (mode == 1) {
      s = static_cast<uint16_t>(c + k);
      if (s > 255) s = static_cast<uint16_t>(s - 255);
    } else {
      s = static_cast<uint16_t>(c - k);
      if (s == 0) s = 255;
    }
    text[i] = static_cast<char>(static_cast<uint8_t>(s));
    if (++j == keyLength) j = 0;
  }
  return kSuccess;
}

}  // namespace tarnwick
