// A growing array that reports a failed allocation instead of throwing.
#pragma once

#include <span>
#include <type_traits>

#include "support/memory.h"
#include "support/scope.h"

namespace vyx {

/// A sequence of trivially copyable elements. The first `kInline` need no allocation. A call that
/// returns false ran out of memory and changed nothing.
template <typename T, size_t kInline = 16>
class Vector : NonCopyable {
  static_assert(std::is_trivially_copyable_v<T> && kInline > 0);

 public:
  // Not defaulted, so that `Vector{}` does not clear the inline elements.
  Vector() {}
  ~Vector() {
    if (onHeap()) std::free(data_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T *data() { return data_; }
  T *begin() { return data_; }
  T *end() { return data_ + size_; }
  T &back() { return data_[size_ - 1]; }
  T &operator[](size_t index) { return data_[index]; }

  const T *data() const { return data_; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }
  const T &back() const { return data_[size_ - 1]; }
  const T &operator[](size_t index) const { return data_[index]; }

  [[nodiscard]] bool reserve(size_t count) { return count <= capacity_ || grow(count); }

  [[nodiscard]] bool push(T value) {
    if (!reserve(size_ + 1)) return false;
    data_[size_++] = value;
    return true;
  }

  /// `values` must not lie in this vector.
  [[nodiscard]] bool append(std::span<const T> values) {
    if (!reserve(size_ + values.size())) return false;
    std::copy(values.begin(), values.end(), end());
    size_ += values.size();
    return true;
  }

  /// New elements take the value `fill`.
  [[nodiscard]] bool resize(size_t count, T fill = T()) {
    if (!reserve(count)) return false;
    if (count > size_) std::fill(end(), data_ + count, fill);
    size_ = count;
    return true;
  }

  T pop() { return data_[--size_]; }
  void truncate(size_t count) { size_ = std::min(size_, count); }
  void clear() { size_ = 0; }

  /// The elements in a malloc array of their own, for handing to a client.
  Owned<T[]> copy() const {
    auto array = allocateArray<T>(size_);
    if (array) std::copy(begin(), end(), array.get());
    return array;
  }

 private:
  bool onHeap() const { return capacity_ > kInline; }

  bool grow(size_t count) {
    const size_t capacity = std::max(count, capacity_ * 2);
    T *heap = onHeap() ? data_ : nullptr;
    if (!resizeArray(heap, capacity)) return false;
    if (!onHeap()) std::memcpy(heap, data_, size_ * sizeof(T));
    data_ = heap;
    capacity_ = capacity;
    return true;
  }

  alignas(T) std::byte inline_[kInline * sizeof(T)];
  T *data_ = reinterpret_cast<T *>(inline_);
  size_t size_ = 0;
  size_t capacity_ = kInline;
};

}  // namespace vyx
