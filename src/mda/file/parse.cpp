// Filling an entity's fields from the values of its record.

#include "mda/file/parse.h"

#include <limits>

#include "ddf/field.h"
#include "mda/entity/traverse.h"
#include "mda/file/input.h"
#include "mda/file/state.h"
#include "mda/memory/block.h"
#include "mpm/report.h"

namespace vyx::mda {
namespace {

template <typename T, typename Read>
int storeRead(void *value, const std::optional<Read> &read) {
  if (!read) return malformed();
  store(value, static_cast<T>(*read));
  return 0;
}

/// The bits of an integer may be given as signed or as unsigned.
template <typename T>
int parseInteger(void *value) {
  constexpr int64_t kHighest = std::numeric_limits<std::make_unsigned_t<T>>::max();
  return storeRead<T>(value, readInteger(std::numeric_limits<T>::min(), kHighest));
}

template <typename T>
int parseReal(void *value) {
  double real = 0;
  if (!readReal(real)) return malformed();
  store(value, static_cast<T>(real));
  return 0;
}

/// The length of an unsized array, which its block gives and so is never negative.
int parseLength(void *value) { return storeRead<int32_t>(value, readInteger(0, INT32_MAX)); }

int parseString(void *image, int event, void *value, size_t size) {
  Text text;
  if (!readString(text)) return malformed();
  if (!text.ok()) return fail(MDA_MALLOC_ERR);
  if (event == DDF_TYPE_FSTRING) {
    std::memcpy(value, text.c_str(), std::min(text.size() + 1, size));
  } else if (text.empty()) {
    store<char *>(value, nullptr);
  } else {
    return mda_Strdup(0, image, text.c_str(), static_cast<char **>(value));
  }
  return 0;
}

int parseValue(void *image, int event, void *value, int size) {
  switch (event) {
    case DDF_TYPE_CHAR: return parseInteger<int8_t>(value);
    case DDF_TYPE_SHORT:
    case DDF_TYPE_UNION: return parseInteger<int16_t>(value);
    case DDF_TYPE_INT:
    case DDF_TYPE_LONG: return parseInteger<int32_t>(value);
    case DDF_TYPE_COUNT: return storeRead<int32_t>(value, readInteger(INT32_MIN, INT32_MAX));
    case DDF_TYPE_FLOAT: return parseReal<float>(value);
    case DDF_TYPE_DOUBLE: return parseReal<double>(value);
    case DDF_TYPE_PTR: return storeRead<db_ptr>(value, readPointer(mda__SMModels[0]));
    default: return parseString(image, event, value, size);
  }
}

template <typename T>
bool parseNextInteger(void *value) {
  constexpr int64_t kHighest = std::numeric_limits<std::make_unsigned_t<T>>::max();
  int64_t read = 0;
  if (!readNextInteger(std::numeric_limits<T>::min(), kHighest, read)) return false;
  store(value, static_cast<T>(read));
  return true;
}

template <typename T>
bool parseNextReal(void *value) {
  double read = 0;
  if (!readNextReal(read)) return false;
  store(value, static_cast<T>(read));
  return true;
}

/// parseString() of a string that readNextString() has found.
int parseQuickString(void *image, int event, void *value, size_t size, char *first, size_t length) {
  if (event == DDF_TYPE_FSTRING) {
    std::memcpy(value, first, std::min(length, size));
    if (length < size) static_cast<char *>(value)[length] = '\0';
    return 0;
  }
  if (length == 0) {
    store<char *>(value, nullptr);
    return 0;
  }
  return duplicateText(image, first, length, static_cast<char **>(value));
}

/// nextValue() and parseValue() together, for a value that the quick readers take; nothing, with
/// nothing read, for one that is left to those two.
std::optional<int> parseNextQuickly(void *image, int event, void *value, int size) {
  switch (event) {
    case DDF_TYPE_CHAR: return parseNextInteger<int8_t>(value) ? std::optional(0) : std::nullopt;
    case DDF_TYPE_SHORT: return parseNextInteger<int16_t>(value) ? std::optional(0) : std::nullopt;
    case DDF_TYPE_INT:
    case DDF_TYPE_LONG: return parseNextInteger<int32_t>(value) ? std::optional(0) : std::nullopt;
    case DDF_TYPE_FLOAT: return parseNextReal<float>(value) ? std::optional(0) : std::nullopt;
    case DDF_TYPE_DOUBLE: return parseNextReal<double>(value) ? std::optional(0) : std::nullopt;
    case DDF_TYPE_PTR: {
      db_ptr read = MDA_NULL_PTR;
      if (!readNextPointer(mda__SMModels[0], read)) return std::nullopt;
      store(value, read);
      return 0;
    }
    case DDF_TYPE_FSTRING:
    case DDF_TYPE_VSTRING: {
      char *first = nullptr;
      size_t length = 0;
      if (!readNextString(first, length)) return std::nullopt;
      return parseQuickString(image, event, value, static_cast<size_t>(size), first, length);
    }
    default: return std::nullopt;
  }
}

/// The elements that an event tells of, or that the reader has allocated for it.
struct Elements {
  int32_t count;
  void *first;
};

/// Allocates an array block of as many whole rows as there are in `count` elements.
int allocateRows(void *image, const DdfField &field, int32_t count, void **slot) {
  int32_t dims[DDF_MAX_DIMS] = {};
  int32_t rank = 0;
  mda_GetFieldDims(&field, nullptr, dims, &rank);
  dims[0] = count;
  for (int i = 1; i < rank; ++i) dims[0] = dims[i] > 0 ? dims[0] / dims[i] : 0;
  if (dims[0] == 0) return malformed();
  return mda__MallocArray(0, image, ddf::elementSize(field), rank, dims, slot);
}

/// Reads the count of an unsized array and allocates it.
int parseUnsized(void *image, const DdfField &field, Elements &elements) {
  auto **const slot = static_cast<void **>(mda__TraverseAddr);
  if (!nextValue()) return malformed();
  if (const int status = parseLength(&elements.count)) return status;
  if (elements.count == 0) return 0;

  const size_t bytes = static_cast<size_t>(elements.count) * ddf::elementSize(field);
  const int status = ddf::storageOf(field) == ddf::Storage::kPlainBlock
                         ? mda_Malloc(0, image, bytes, slot)
                         : allocateRows(image, field, elements.count, slot);
  if (status) return status;
  elements.first = firstElement(field, slot);

  // Small elements in the bytes that round a block up are counted and written too. Data may leave
  // them out, but every structure is visited and needs its values.
  const int room = unsizedCount(field, load<void *>(slot));
  const bool fits = ddf::isData(field) ? elements.count <= room : elements.count == room;
  return fits ? 0 : malformed();
}

/// Makes the array that is being visited null, whatever was allocated for its count.
void dropArray(void *image, const DdfField &field) {
  if (void *block = load<void *>(mda__TraverseAddr)) {
    mda_Free(ddf::storageOf(field) == ddf::Storage::kArrayBlock ? MDA_FREE_ARRAY : 0, image, block);
    store<void *>(mda__TraverseAddr, nullptr);
  }
}

/// Makes the array that is being visited null, and reads its blank.
int parseEmptyArray(void *image, const DdfField &field) {
  dropArray(image, field);
  return readEmptyArray() ? 0 : malformed();
}

int parseElements(void *image, int event, const DdfField &field, Elements elements) {
  const int size = ddf::elementSize(field);
  for (ptrdiff_t i = 0; i < elements.count; ++i) {
    if (!nextValue()) return malformed();
    const int status = parseValue(image, event, byteAt(elements.first, i * size), size);
    if (status) return status;
  }
  return 0;
}

int parseData(void *image, int event, const DdfField &field, Elements elements) {
  if (ddf::isUnsized(field)) {
    if (const int status = parseUnsized(image, field, elements)) return status;
  }
  if (ddf::isPointerArray(field) && (elements.count <= 0 || emptyArrayFollows())) {
    return parseEmptyArray(image, field);
  }
  return parseElements(image, event, field, elements);
}

/// Whether an array of structures that has a count was saved as null all the same: as the blank
/// that no element begins with, or else as the mark of a null array.
bool wasSavedNull(NullForm form) {
  return form == NullForm::kBlank ? emptyArrayFollows()
                                  : form == NullForm::kMark && readNullArray();
}

/// Handles the first event of an array of structures or unions that is held through a pointer.
int beginArray(void *image, DdfField &field, Elements &elements) {
  if (ddf::isUnsized(field)) {
    if (const int status = parseUnsized(image, field, elements)) return status;
  } else if (elements.count > 0) {
    elements.count = static_cast<int32_t>(ddf::declaredCount(field));
  }
  if (elements.count <= 0) {
    elements.count = 0;
    return parseEmptyArray(image, field);
  }
  const NullForm form = nullFormOf(field, mda__cur_dbver_rev);
  if (!wasSavedNull(form)) return 0;
  elements.count = 0;
  if (form == NullForm::kBlank) return parseEmptyArray(image, field);
  dropArray(image, field);
  return 0;
}

int beginElement(void *image, int event, DdfField &field, Elements elements) {
  if (!isOpen(field)) {
    if (ddf::isPointerArray(field)) {
      if (const int status = beginArray(image, field, elements)) return status;
    }
    openStructure(field, elements.count);
  }
  if (event != DDF_TYPE_UNION || elements.count <= 0) return 0;
  return parseElements(image, event, field, {1, elements.first});
}

/// The most elements that a planned field may have; an array beyond it is left to the walk.
constexpr int64_t kMostPlannedElements = int64_t{1} << 24;

}  // namespace

bool ReadingPlans::plan(const DdfRecord &ddf, int tfi) {
  // The walk begins at the first field's data, after the header, and passes over each field's
  // elements and its padding; a method takes no room.
  int64_t at = sizeof(MdaEntityHdr);
  for (const DdfField *field = ddf::firstField(ddf, tfi); !ddf::endsFieldList(*field); ++field) {
    if (field->type == DDF_TYPE_METHOD) continue;
    if (!ddf::isData(*field) || ddf::isPointerArray(*field) || field->since != 0) return false;
    const int64_t count = ddf::hasDimensions(*field) ? ddf::declaredCount(*field) : 1;
    const int size = ddf::elementSize(*field);
    if (count < 0 || count > kMostPlannedElements || size <= 0 || size > INT16_MAX) return false;
    if (!steps_.push({static_cast<int32_t>(at), static_cast<int32_t>(count),
                      static_cast<int16_t>(size), static_cast<int16_t>(field->type)})) {
      return false;
    }
    at += count * size + field->offset;
    if (at > INT32_MAX) return false;
  }
  return true;
}

bool ReadingPlans::mapReferences(int32_t first_step) {
  for (auto s = static_cast<size_t>(first_step); s < steps_.size(); ++s) {
    const Step &step = steps_[s];
    if (step.event != DDF_TYPE_PTR) continue;
    if (step.size != sizeof(db_ptr) || !runs_.push({step.offset, step.count})) return false;
  }
  return true;
}

void ReadingPlans::build(const DdfRecord &ddf) {
  ddf_ = &ddf;
  steps_.clear();
  types_.clear();
  runs_.clear();
  pointer_types_.clear();
  for (int tfi = 0; tfi < ddf.n_entities; ++tfi) {
    const auto first = static_cast<int32_t>(steps_.size());
    const auto first_run = static_cast<int32_t>(runs_.size());
    Range range = {first, first};
    ReferenceMap::Runs pointers = {first_run, first_run};
    if (plan(ddf, tfi) && mapReferences(first)) {
      range.end = static_cast<int32_t>(steps_.size());
      pointers.end = static_cast<int32_t>(runs_.size());
    } else {
      steps_.truncate(first);
      runs_.truncate(first_run);
      range.first = pointers.first = -1;
    }
    if (!types_.push(range) || !pointer_types_.push(pointers)) {
      types_.clear();
      pointer_types_.clear();
      return;
    }
  }
}

int ReadingPlans::read(void *image, int tfi) const {
  const Range range = types_[tfi];
  for (int32_t s = range.first; s < range.end; ++s) {
    const Step &step = steps_[s];
    std::byte *const first = byteAt(image, step.offset);
    // Doubles in a row are read together as far as they are plain decimals, as they mostly are.
    const bool doubles = step.event == DDF_TYPE_DOUBLE && step.size == sizeof(double);
    for (ptrdiff_t i = doubles ? readNextPlainReals(first, step.count) : 0; i < step.count; ++i) {
      std::byte *const value = first + i * step.size;
      auto status = parseNextQuickly(image, step.event, value, step.size);
      if (!status) {
        status = nextValue() ? parseValue(image, step.event, value, step.size) : malformed();
      }
      if (*status) return mda__SMError = *status;
    }
  }
  return mda__SMError = 0;
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__ParseField(void *image, int count, int event, void *data, DdfField *field) {
  mda__SMError = 0;
  if (!admitEvent(event, field, mda__cur_dbver_rev)) return 0;
  mda__SMError = beginsElement(event) ? beginElement(image, event, *field, {count, data})
                                      : parseData(image, event, *field, {count, data});
  return mda__SMError ? MDA_STOP : 0;
}
