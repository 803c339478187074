// Lays a parameter's values over a structure field: a pair of braces over each element, and the
// values within them over its members.

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/report.h"
#include "olm/list.h"

int32_t cfg__StructFlag = 0;

namespace vyx::cfg {
namespace {

constexpr CfgValue kNoValue = {{}, CFG_VAL_EMPTY};

/// Follows the traversal of one structure field with a cursor in its values.
///
/// There is one walk at a time. A nested structure's start and end act on it as the outer one's do.
class StructureWalk {
 public:
  int start(CfgParam &parameter, int64_t elements) {
    parameter_ = &parameter;
    elements_left_ = elements;
    cursor_ = parameter.values->first;
    if (!cursor_) return reportMismatch();
    enterElementAtCursor();
    parameter.used = true;
    cfg__StructFlag = 1;
    return 0;
  }

  int beginElement() {
    if (state_ == State::kExhausted) return 0;
    if (inBraces()) {
      if (!seek(CFG_VAL_OPEN)) return reportMismatch();
    } else {
      cursor_ = cursor_->next;
    }
    enterElementAtCursor();
    return 0;
  }

  int fillMember(void *image, int count, void *data, const DdfField &field) {
    if (count <= 0) return 0;  // An empty array has no place for a value, and is written with none.
    if (state_ == State::kInBraces) {
      if (!cursor_->next) return reportMismatch();
      cursor_ = cursor_->next;
      if (current().kind == CFG_VAL_CLOSE) state_ = State::kAtClosingBrace;
    }
    if (count > 1) return report(CFG_ST_ARRAY, nameOf(field), parameter_->name, parameter_->line);
    const CfgValue &value = state_ == State::kInBraces ? current() : kNoValue;
    return assign(image, field.type, data, value, *parameter_);
  }

  int endElement() {
    if (--elements_left_ <= 0) {
      cfg__StructFlag = 0;
    } else if (inBraces()) {
      if (!seek(CFG_VAL_CLOSE)) return reportMismatch();
      state_ = State::kOutsideBraces;
    }
    return 0;
  }

 private:
  /// Members take values in the first state, and zero in the others.
  enum class State { kInBraces, kAtClosingBrace, kOutsideBraces, kExhausted };

  bool inBraces() const { return state_ == State::kInBraces || state_ == State::kAtClosingBrace; }
  const CfgValue &current() const { return *static_cast<CfgValue *>(olm::objectOf(cursor_)); }
  int reportMismatch() const { return report(CFG_PS_ERROR, parameter_->name); }

  void enterElementAtCursor() {
    if (!cursor_) {
      state_ = State::kExhausted;
    } else {
      state_ = current().kind == CFG_VAL_EMPTY ? State::kOutsideBraces : State::kInBraces;
    }
  }

  /// Moves the cursor on until it stands on a node of this kind.
  bool seek(int kind) {
    while (current().kind != kind && cursor_->next) cursor_ = cursor_->next;
    return current().kind == kind;
  }

  const CfgParam *parameter_ = nullptr;
  OlmSlot *cursor_ = nullptr;  ///< Null only when exhausted.
  int64_t elements_left_ = 0;
  State state_ = State::kExhausted;
};

constinit StructureWalk walk;

/// Without a parameter no walk starts, and the members are filled like any other field.
int startWalk(void *image, void *data, DdfField &field) {
  CfgParam *parameter = parameterFor(field);
  if (!parameter) return 0;
  if (isMultiDimensional(field)) {
    return report(CFG_MULT_DIM_ARRAY, parameter->line, parameter->name);
  }
  if (!ddf::isUnsized(field)) return walk.start(*parameter, ddf::declaredCount(field));

  // A nested structure ends the walk early. The array must not be replaced under the traversal.
  if (data) return 0;
  int32_t elements = 0;
  const int status = cfg__ProcessStructArray(image, &elements, &data, &field, parameter->values);
  return status ? status : walk.start(*parameter, elements);
}

}  // namespace
}  // namespace vyx::cfg

using namespace vyx::cfg;

int cfg__ProcessStruct(void *image, int count, int event, void *data, DdfField *field) {
  if (!cfg__StructFlag) return event == DDF_TYPE_STRUCT ? startWalk(image, data, *field) : 0;
  if (event == DDF_TYPE_STRUCT) return walk.beginElement();
  if (event == DDF_TYPE_ENDSTRUCT) return walk.endElement();
  const bool takes_value = takesValues(event) || event == DDF_TYPE_COUNT;
  return takes_value ? walk.fillMember(image, count, data, *field) : 0;
}

int cfg__ProcessStructArray(void *image, int32_t *count, void **data, DdfField *field,
                            OlmListHdr *values) {
  cfg__CountNumStructs(values, count);
  return allocateUnsized(image, *field, *count, data);
}
