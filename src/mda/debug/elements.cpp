#include "mda/debug/elements.h"

#include "ddf/field.h"
#include "mda/debug/examine.h"
#include "support/format.h"

namespace vyx::mda {

const ChainExamination *text_blocks = nullptr;

namespace {

/// Counts through the subscripts of an array like an odometer.
class Subscripts {
 public:
  void start(const DdfField &field, const void *block) {
    *this = {};
    if (field.flags & DDF_FLAG_ARRAY && ddf::hasDimensions(field)) {
      mda_GetFieldDims(&field, block, dims_, &rank_);
    }
    if (rank_ > 0) index_[rank_ - 1] = -1;
  }

  const char *next() {
    for (int i = rank_ - 1; i >= 0 && ++index_[i] >= dims_[i]; --i) index_[i] = 0;
    Text text;
    for (int i = 0; i < rank_; ++i) appendFormat(text, "[%d]", index_[i]);
    copyText(text_, text.view());
    return text_;
  }

 private:
  int32_t rank_ = 0;
  int32_t dims_[DDF_MAX_DIMS] = {};
  int32_t index_[DDF_MAX_DIMS] = {};
  char text_[32] = {};
};

Subscripts subscripts;

/// The block from which an unsized field's length follows, given its first element.
const void *unsizedBlock(const DdfField &field, const void *first) {
  if (!ddf::isUnsized(field)) return nullptr;
  const bool behind_rows = ddf::storageOf(field) == ddf::Storage::kArrayBlock;
  return behind_rows ? load<void *>(mda__TraverseAddr) : first;
}

}  // namespace

int32_t Element::integer() const {
  if (type == DDF_TYPE_CHAR) return load<int8_t>(data);
  return type == DDF_TYPE_SHORT ? load<int16_t>(data) : load<int32_t>(data);
}

double Element::real() const {
  return type == DDF_TYPE_FLOAT ? double{load<float>(data)} : load<double>(data);
}

std::string_view Element::text() const {
  if (type == DDF_TYPE_FSTRING) return boundedText(static_cast<const char *>(data), size);
  const auto *text = load<const char *>(data);
  if (!text) return "<NULL>";
  return !text_blocks || text_blocks->holdsText(text) ? text : "<INVALID>";
}

int forEachElement(int count, int event, void *data, const DdfField *field,
                   FunctionRef<int(const Element &)> visit) {
  if (count < 1 || event < DDF_TYPE_SHORT || event > DDF_TYPE_COUNT) return 0;
  const char *name = ddf::nameOf(*ddf__Current, *field);
  const int size = ddf::elementSize(*field);
  mda__DbgGetSubs(field, unsizedBlock(*field, data));
  for (ptrdiff_t i = 0; i < count; ++i) {
    const Element element = {name, mda__DbgGetSubs(nullptr, nullptr), event, byteAt(data, i * size),
                             size};
    if (const int status = visit(element)) return status;
  }
  return 0;
}

}  // namespace vyx::mda

using namespace vyx::mda;

const char *mda__DbgGetSubs(const DdfField *field, const void *data) {
  if (!field) return subscripts.next();
  subscripts.start(*field, data);
  return nullptr;
}
