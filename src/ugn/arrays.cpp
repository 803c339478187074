// Moving, filling and swapping bytes, offsets in arrays, and arrays that grow.

#include <optional>

#include <vyx/ugn.h>

#include "support/memory.h"

namespace vyx::ugn {
namespace {

/// Whether `address` lies among the `count` bytes from `start` on.
bool liesWithin(const void *address, const void *start, size_t count) {
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(start) < count;
}

template <typename T>
void swapElements(int count, T *a, T *b) {
  for (int i = 0; i < count; ++i) std::swap(a[i], b[i]);
}

template <typename T>
T stride(T scale, size_t given, const T *index, size_t rank, const T *dims) {
  using Wrapping = std::make_unsigned_t<T>;
  Wrapping offset = 0;
  for (size_t k = 0; k < rank; ++k) offset = offset * dims[k] + (k < given ? index[k] : 0);
  return static_cast<T>(offset * scale);
}

/// The capacity after adding the fewest chunks, at least one, that make room for `wanted`.
std::optional<int32_t> grownCapacity(int64_t capacity, int64_t wanted, int64_t chunk) {
  if (capacity < 0 || chunk < 0) return std::nullopt;
  if (chunk > 0) capacity += roundUp(std::max<int64_t>(wanted - capacity, 1), chunk);
  if (capacity < wanted || capacity > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(capacity);
}

/// Resizes an array, or makes one if it is null. Gives null only on failure, even for no bytes.
void *reallocate(int mode, void *array, int count, int size) {
  if (count < 0 || size < 0) return nullptr;
  const size_t bytes = std::max<int64_t>(int64_t{count} * size, 1);
  return mode == UGN_ZERO_FILLED ? std::calloc(bytes, 1) : std::realloc(array, bytes);
}

}  // namespace
}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

void ugn_MoveByte(int count, const void *source, void *destination) {
  const std::byte *from = byteAt(source);
  std::byte *to = byteAt(destination);
  const size_t size = std::abs(int64_t{count});
  // Only a copy that reads bytes it has itself written differs from memmove.
  if (count > 0 && liesWithin(to, from, size)) {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  } else if (count < 0 && liesWithin(from, to, size)) {
    for (size_t i = size; i-- > 0;) to[i] = from[i];
  } else if (count != 0) {
    std::memmove(to, from, size);
  }
}

void ugn_ZeroByte(int count, void *area) { ugn_FillByte(count, 0, area); }

void ugn_FillByte(int count, char value, void *area) {
  if (count > 0) std::memset(area, value, count);
}

void ugn_SwapByte(int count, void *a, void *b) { swapElements(count, byteAt(a), byteAt(b)); }
void ugn_SwapShort(int count, int16_t *a, int16_t *b) { swapElements(count, a, b); }
void ugn_SwapInt(int count, int32_t *a, int32_t *b) { swapElements(count, a, b); }
void ugn_SwapLong(int count, int32_t *a, int32_t *b) { swapElements(count, a, b); }
void ugn_SwapFloat(int count, float *a, float *b) { swapElements(count, a, b); }
void ugn_SwapDouble(int count, double *a, double *b) { swapElements(count, a, b); }

size_t ugn_Stride(size_t scale, size_t given, const size_t *index, size_t rank,
                  const size_t *dims) {
  return stride(scale, given, index, rank, dims);
}

int32_t ugn_Stride_i(int32_t scale, size_t given, const int32_t *index, size_t rank,
                     const int32_t *dims) {
  return stride(scale, given, index, rank, dims);
}

int32_t ugn_Stride_l(int32_t scale, size_t given, const int32_t *index, size_t rank,
                     const int32_t *dims) {
  return stride(scale, given, index, rank, dims);
}

int ugn_GetMemory(int mode, int used, int needed, int chunk, int size, int32_t *capacity,
                  void **array) {
  const int64_t wanted = int64_t{used} + needed;
  const bool is_new = *capacity == 0;
  if (!is_new && mode == UGN_ZERO_FILLED) return 1;
  if (!is_new && wanted < *capacity) return 0;

  const std::optional<int32_t> grown = grownCapacity(*capacity, wanted, chunk);
  if (!grown) return 1;
  void *memory = reallocate(mode, is_new ? nullptr : *array, *grown, size);
  if (!memory) return 1;
  *array = memory;
  *capacity = *grown;
  return 0;
}

int ugn_GetMemoryShort(int mode, int count, int size, void **array) {
  *array = reallocate(mode, nullptr, count, size);
  return *array ? 0 : 1;
}

void ugn_FreeMemory(int32_t *used, int32_t *capacity, void **array) {
  ugn_FreeMemoryShort(array);
  *used = *capacity = 0;
}

void ugn_FreeMemoryShort(void **array) { std::free(std::exchange(*array, nullptr)); }
