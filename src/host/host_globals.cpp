#include "host/host_globals.h"

#include <cstdio>
#include <cstring>

#include "host/script_entry.h"
#include "storage/block.h"

namespace tarnwick {

HostText::~HostText() {
  FreeBlock(heap_);
}

bool HostText::Reserve(int32_t length) noexcept {
  if (length < 0) return false;
  if (length + 2 <= kInlineSize) {
    FreeBlock(heap_);
    heap_ = nullptr;
    inline_[0] = 0;
    length_ = 0;
    return true;
  }
  char* block = static_cast<char*>(AllocBytes(static_cast<size_t>(length) + 2));
  if (block == nullptr) return false;
  FreeBlock(heap_);
  heap_ = block;
  length_ = 0;
  return true;
}

namespace {

HostServices* Services() {
  ScriptInstance* instance = CurrentScriptObject();
  return instance != nullptr ? instance->services : nullptr;
}

}  // namespace

void ReadHostGlobal(const char* name, HostText* text) noexcept {
  text->Reserve(0);
  HostServices* host = Services();
  if (host == nullptr) return;
  HostValue value = host->GlobalValue(host->SymbolOf(name));
  switch (host->KindOf(value)) {
    case kHostInteger: {
      // NumberToText of the 32-bit integer.
      int n = std::snprintf(text->data(), 128, "%d", static_cast<int>(host->IntegerOf(value)));
      text->SetLength(n);
      break;
    }
    case kHostString: {
      int32_t length = host->TextLengthOf(value);
      if (length > 0 && text->Reserve(length)) {
        host->TextOf(value, text->data(), length);
        text->SetLength(static_cast<int32_t>(std::strlen(text->data())));
      }
      break;
    }
    case kHostFloat: {
      int n = std::snprintf(text->data(), 128, "%G", host->RealOf(value));
      text->SetLength(n);
      break;
    }
    default:
      break;
  }
  host->Release(value);
}

int32_t HostGlobalLength(const char* name) noexcept {
  HostServices* host = Services();
  if (host == nullptr) return 0;
  HostValue value = host->GlobalValue(host->SymbolOf(name));
  int32_t length = 0;
  switch (host->KindOf(value)) {
    case kHostInteger:
    case kHostFloat:
      length = 1;  // a number always has a non-empty text
      break;
    case kHostString:
      length = host->TextLengthOf(value);
      if (length > 0) {
        // A string whose first byte is NUL reads as the empty text.
        HostText text;
        ReadHostGlobal(name, &text);
        length = text.length();
      }
      break;
    default:
      break;
  }
  host->Release(value);
  return length;
}

void WriteHostGlobal(const char* name, const char* text, int32_t length) noexcept {
  HostServices* host = Services();
  if (host == nullptr) return;
  HostValue value = host->NewString(text, length);
  host->SetGlobal(host->SymbolOf(name), value);
  host->Release(value);
}

void WriteHostGlobal(const char* name, const char* text) noexcept {
  WriteHostGlobal(name, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace tarnwick
