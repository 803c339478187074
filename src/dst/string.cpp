// Byte strings that grow at either end.

#include <bit>

#include <vyx/dst.h>

#include "support/memory.h"

namespace vyx::dst {
namespace {

constexpr uint64_t kFirstCapacity = 64;
constexpr uint64_t kMaxLength = PTRDIFF_MAX;

// An empty string has capacity 0, which doubling would leave at 0, so the first buffer gets at
// least 64 bytes. The new capacity is recorded only after the resize succeeds.
bool setCapacity(DstString &string, uint64_t capacity) {
  if (!string.buffer) capacity = std::max(capacity, kFirstCapacity);
  if (!resizeArray(string.buffer, capacity)) return false;
  string.capacity = capacity;
  return true;
}

bool isFull(const DstString &string) { return string.length >= string.capacity; }

}  // namespace
}  // namespace vyx::dst

using namespace vyx;
using namespace vyx::dst;

int dst_AppendC(DstString *string, int c) {
  if (isFull(*string) && !setCapacity(*string, string->capacity * 2)) return DST_NOMEMORY;
  string->buffer[string->length++] = static_cast<char>(c);
  return 0;
}

int dst_AppendS(DstString *string, const char *text) {
  return text ? dst_AppendSn(string, text, std::strlen(text)) : 0;
}

int dst_AppendSn(DstString *string, const void *bytes, uint64_t count) {
  if (!bytes || count == 0) return 0;
  // Subtracting keeps the check itself from overflowing, and the limit keeps length + 1 and its
  // rounding within 64 bits.
  if (count > kMaxLength - string->length) return DST_NOMEMORY;
  const uint64_t length = string->length + count;
  if (length > string->capacity) {
    // Bytes taken from the string itself move with its buffer.
    const uintptr_t position =
        reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(string->buffer);
    // Rounds up to a power of two above the length: 100 gives 128, and 128 gives 256.
    if (!setCapacity(*string, std::bit_ceil(length + 1))) return DST_NOMEMORY;
    // The unsigned difference wraps to a huge value for bytes below the buffer, so one comparison
    // rules out both sides.
    if (position < string->length) bytes = string->buffer + position;
  }
  std::memmove(string->buffer + string->length, bytes, count);
  string->length = length;
  return 0;
}

int dst_PrependC(DstString *string, int c) {
  if (isFull(*string) && !setCapacity(*string, string->capacity + 1)) return DST_NOMEMORY;
  std::memmove(string->buffer + 1, string->buffer, string->length++);
  string->buffer[0] = static_cast<char>(c);
  return 0;
}

int dst_DeleteFirstn(DstString *string, uint64_t count) {
  if (!string->buffer) return 0;
  count = std::min(count, string->length);
  string->length -= count;
  std::memmove(string->buffer, string->buffer + count, string->length);
  return 0;
}

int dst_Compact(const DstString *string, char **text) {
  *text = duplicate({string->buffer, dst_GetLength(string)}).release();
  return *text ? 0 : DST_NOMEMORY;
}

// Hands out the string's own buffer, not a copy, so growth or dst_Free() can invalidate it.
int dst_GetCString(DstString *string, char **buffer) {
  const bool allocated = string->buffer || setCapacity(*string, kFirstCapacity);
  *buffer = string->buffer;
  return allocated ? 0 : DST_NOMEMORY;
}

// Without a buffer the length field is ignored, so dst_Compact() never pairs a null pointer with a
// length.
uint64_t dst_GetLength(const DstString *string) { return string->buffer ? string->length : 0; }

uint64_t dst_GetCapacity(const DstString *string) { return string->capacity; }

// Frees the buffer but not the struct, which is left empty and can be filled again.
DstString *dst_Free(DstString *string) {
  std::free(string->buffer);
  *string = {};
  return string;
}
