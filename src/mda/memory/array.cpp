// Array blocks: contiguous elements behind one table of row pointers for each dimension but the
// last. An array of one dimension has no table; its elements follow the array header.

#include <array>
#include <cstdarg>
#include <span>

#include "ddf/field.h"
#include "mda/memory/block.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

using Dims = std::array<int32_t, DDF_MAX_DIMS>;

constexpr size_t kPointerSize = sizeof(void *);

/// A product that stops growing once no block could hold it.
size_t boundedProduct(size_t a, size_t b) {
  // Each factor is capped at kMaxDataSize + 1, below 2^31, before the multiplication, so the
  // product stays under 2^62 and cannot wrap. A result of kMaxDataSize + 1 makes the allocation
  // fail.
  return std::min(std::min(a, kMaxDataSize + 1) * std::min(b, kMaxDataSize + 1), kMaxDataSize + 1);
}

// With one dimension this address is where the elements begin, so only arrays of two or more have
// rows to read here.
std::byte **rowsOf(MdaArrayHeader &array) { return reinterpret_cast<std::byte **>(&array + 1); }

std::byte *elementsOf(MdaArrayHeader &array) { return byteAt(&array, array.data_offset); }

// Writes the tables level by level. For dims {2, 3, 4} and 8-byte elements, 2 pointers step by 3 *
// 8 = 24 bytes through the next table, then 6 pointers step by 4 * 8 = 32 bytes through the
// elements. Dims, element size and the room for all 8 pointers must be set beforehand.
void fillRows(MdaArrayHeader &array) {
  std::byte **level = rowsOf(array);
  size_t count = 1;
  for (int i = 0; i < array.ndims - 1; ++i) {
    // What a level points at, the next level or the elements, follows it directly.
    count *= array.dims[i];
    const size_t run =
        array.dims[i + 1] * (i == array.ndims - 2 ? array.element_size : kPointerSize);
    for (size_t k = 0; k < count; ++k) level[k] = byteAt(level + count) + k * run;
    level += count;
  }
}

int allocateArrayBlock(size_t element_size, int rank, const int32_t *dims, OwnedChain &block) {
  // The rank is checked before the span is built, since the minimum of an empty range is
  // undefined. A zero dimension is reported ahead of a negative one.
  if (rank < 1) return fail(MDA_ZERO_DIM);
  if (rank > DDF_MAX_DIMS) return fail(MDA_INVALID_ARG);
  const std::span<const int32_t> shape(dims, rank);
  if (std::ranges::count(shape, 0) > 0) return fail(MDA_ZERO_DIM);
  if (std::ranges::min(shape) < 0) return fail(MDA_INVALID_ARG);

  // Each dimension but the last adds one table, as long as the product of the dimensions so far.
  // Dims {2, 3, 4} give 2 + 6 = 8 row pointers and 24 elements, so the elements start at 48 + 8 *
  // 8 = 112.
  size_t rows = 0;
  size_t elements = shape[0];
  for (const int32_t dim : shape.subspan(1)) {
    rows += elements;
    elements = boundedProduct(elements, dim);
  }
  const size_t data_offset = kArrayHeaderSize + rows * kPointerSize;
  block = allocateBlock(MDA_MBLOCK_ARRAY, data_offset + boundedProduct(elements, element_size));
  if (!block) return MDA_MALLOC_ERR;

  // Past this point the whole block is known to fit in kMaxDataSize, so the row count and data
  // offset fit in 32 bits.
  MdaArrayHeader &array = arrayOf(block.get());
  array.self = &array;
  array.ndims = static_cast<uint8_t>(rank);
  std::ranges::copy(shape, array.dims);
  array.element_size = static_cast<int64_t>(element_size);
  array.row_pointers = static_cast<int32_t>(rows);
  array.data_offset = static_cast<int32_t>(data_offset);
  fillRows(array);
  return 0;
}

/// Where the byte at an offset in one array's elements belongs in an array of another shape; null
/// if its element lies outside that.
std::byte *counterpart(const MdaArrayHeader &from, MdaArrayHeader &to, int64_t offset) {
  // Peels indices off from the last dimension, while the stride grows by the target's dimensions.
  // From {2, 3} to {4, 5} with 8-byte elements, offset 40 is element [1][2], which lands at 2 * 8
  // + 1 * 40 = 56. Both arrays must have the same rank and element size.
  int64_t position = offset % from.element_size;
  int64_t stride = from.element_size;
  int64_t index = offset / from.element_size;
  for (int i = from.ndims - 1; i >= 0; --i) {
    if (index % from.dims[i] >= to.dims[i]) return nullptr;
    position += index % from.dims[i] * stride;
    index /= from.dims[i];
    stride *= to.dims[i];
  }
  return elementsOf(to) + position;
}

/// Copies the elements that two shapes share, and moves the chain's slots that lie in them.
void moveElements(Block *head, MdaArrayHeader &from, MdaArrayHeader &to) {
  const int last = from.ndims - 1;
  int64_t size = from.element_size;
  for (const int32_t dim : std::span(from.dims, from.ndims)) size *= dim;

  const int64_t shared = std::min(from.dims[last], to.dims[last]) * from.element_size;
  // Goes by whole rows of the last dimension, whose first element tells whether the row exists in
  // the target. With an element size of 0 neither loop runs, so counterpart() never divides by it.
  for (int64_t row = 0; row < size; row += from.dims[last] * from.element_size) {
    if (std::byte *target = counterpart(from, to, row)) {
      std::memcpy(target, elementsOf(from) + row, shared);
    }
  }
  for (Block *block = head; block; block = block->next) {
    if (!slotLiesIn(block->slot, elementsOf(from), size)) continue;
    // A slot in a dropped element keeps its old address, so its block is freed along with the old
    // array.
    if (void *slot = counterpart(from, to, byteAt(block->slot) - elementsOf(from))) {
      block->slot = slot;
    }
  }
}

Dims takeDims(int rank, va_list *args) {
  Dims dims = {};
  // Reads no more arguments than Dims holds; a greater rank is refused later by
  // allocateArrayBlock().
  for (int i = 0; i < std::min(rank, DDF_MAX_DIMS); ++i) dims[i] = va_arg(*args, int32_t);
  return dims;
}

int mallocArray(int options, void *image, size_t element_size, void **slot, int rank,
                va_list *args) {
  const Dims dims = takeDims(rank, args);
  // One dimension gets a plain block without an array header, and there 0 elements are allowed.
  if (rank != 1) return mda__MallocArray(options, image, element_size, rank, dims.data(), slot);
  if (dims[0] < 0) return fail(MDA_INVALID_ARG);
  return mda_Malloc(options, image, boundedProduct(element_size, dims[0]), slot);
}

}  // namespace

// The self pointer and the rows are absolute addresses and go stale when the block moves, while
// data_offset is relative and stays valid.
void rebaseRows(Block *block) {
  MdaArrayHeader &array = arrayOf(block);
  array.self = &array;
  fillRows(array);
}

int blockKindOf(const DdfField &field) {
  return ddf::storageOf(field) == ddf::Storage::kPlainBlock ? MDA_MBLOCK_PLAIN : MDA_MBLOCK_ARRAY;
}

int unsizedCount(const DdfField &field, const void *data) {
  int32_t bytes = 0;
  // The size includes the rounding to 4 bytes, so 5 one-byte elements count as 8.
  if (data) mda_GetArraySize(kindOfBlockAt(data), data, &bytes);
  return ddf::elementSize(field) > 0 ? bytes / ddf::elementSize(field) : 0;
}

void *firstElement(const DdfField & /*field*/, const void *slot) {
  void *data = load<void *>(slot);
  if (!data || kindOfBlockAt(data) == MDA_MBLOCK_PLAIN) return data;
  // Not through the row pointers: a client that reorders rows by exchanging them would make the
  // first of them lead into the middle of the elements, and a walk past the block's end.
  return elementsOf(arrayOf(blockOf(data, MDA_MBLOCK_ARRAY)));
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__MallocArray(int /*options*/, void *image, size_t element_size, int n_dims,
                     const int32_t *dims, void **slot) {
  OwnedChain block;
  if (const int status = allocateArrayBlock(element_size, n_dims, dims, block)) return status;
  attach(image, std::move(block), slot);
  return 0;
}

int mda__ReallocArray(int options, void *image, void *data, size_t element_size, int n_dims,
                      const int32_t *dims, void **slot) {
  // The new block is allocated first, so that a failure here or in the checks below leaves the old
  // array in place.
  OwnedChain block;
  if (const int status = allocateArrayBlock(element_size, n_dims, dims, block)) return status;

  if (data) {
    Block *const old_block = blockOf(data, MDA_MBLOCK_ARRAY);
    Block *const head = headForReplacing(image, old_block, MDA_MBLOCK_ARRAY);
    if (!head) return MDA_BAD_MBLOCK;

    if (!(options & MDA_REALLOC_DISCARD)) {
      MdaArrayHeader &from = arrayOf(old_block);
      MdaArrayHeader &to = arrayOf(block.get());
      if (from.ndims != to.ndims || from.element_size != to.element_size) {
        return fail(MDA_ARRAY_MISMATCH);
      }
      // moveElements() copies pointers by value but moves slots by address, so each block must
      // first hang on the slot that holds it.
      followExchanges(head, old_block, old_block->size, old_block);
      moveElements(head, from, to);
    }
    // An independent array heads its own chain, so the new block takes over its followers.
    // retire() then frees the old block with those still hanging on slots inside it.
    if (head == old_block) {
      block->next = old_block->next;
      block->slot = old_block->slot;
      retire(old_block, block.get());
    } else {
      detach(head, old_block).reset();
    }
  }
  attach(image, std::move(block), slot);
  return 0;
}

int mda_MallocArray(int options, void *image, size_t element_size, void **slot, int n_dims, ...) {
  va_list args;
  va_start(args, n_dims);
  const int status = mallocArray(options, image, element_size, slot, n_dims, &args);
  va_end(args);
  return status;
}

int mda_CallocArray(int options, void *image, size_t element_size, void **slot, int n_dims, ...) {
  va_list args;
  va_start(args, n_dims);
  // The same call as in mda_MallocArray() serves here, because allocateBlock() zero-fills every
  // block.
  const int status = mallocArray(options, image, element_size, slot, n_dims, &args);
  va_end(args);
  return status;
}

int mda_ReallocArray(int options, void *image, void *data, size_t element_size, void **slot,
                     int n_dims, ...) {
  va_list args;
  va_start(args, n_dims);
  const Dims dims = takeDims(n_dims, &args);
  va_end(args);
  return mda__ReallocArray(options, image, data, element_size, n_dims, dims.data(), slot);
}

int mda_GetArraySize(int kind, const void *data, int32_t *bytes) {
  *bytes = 0;
  if (data) {
    Block *block = blockOf(data, kind);
    *bytes = block->size - int32_t{kHeaderSize};
    // What remains after the array header and row tables is the elements and their rounding.
    if (kind != MDA_MBLOCK_PLAIN) *bytes -= arrayOf(block).data_offset;
  }
  return 0;
}

int mda_GetFieldDims(const DdfField *field, const void *data, int32_t *dims, int32_t *n_dims) {
  *n_dims = ddf::rankOf(*field);
  int written = 0;
  for (int i = 0; i < *n_dims; ++i) {
    if (const auto value = ddf::evaluate(field->dims[i])) {
      dims[written++] = static_cast<int32_t>(std::clamp<int64_t>(*value, INT32_MIN, INT32_MAX));
    }
  }
  if (!ddf::isUnsized(*field)) return 0;

  int32_t bytes = 0;
  if (data) mda_GetArraySize(kindOfBlockAt(data), data, &bytes);
  // An empty block tells nothing about the shape, so dims stays as the loop above left it.
  if (data && bytes == 0) return 0;
  dims[0] = unsizedCount(*field, data);
  // Dividing the element count by the other dimensions leaves the first: 12 elements with a second
  // dimension of 3 give 4. A dimension of 0 or less gives 0.
  for (int i = 1; i < written; ++i) dims[0] = dims[i] > 0 ? dims[0] / dims[i] : 0;
  return 0;
}
