// Converts a value of the text for one element of a field.

#include <cmath>

#include <vyx/mda.h>

#include "cfg/fill.h"
#include "cfg/report.h"
#include "support/memory.h"

namespace vyx::cfg {
namespace {

/// For a value that leaves its element at zero, which is no fault if it is empty.
void reportUnlessEmpty(const CfgValue &value, const CfgParam &parameter) {
  if (value.kind != CFG_VAL_EMPTY) report(CFG_INVALID_COMBO, parameter.line, parameter.name);
}

int32_t truncate(double real, const CfgParam &parameter) {
  const double whole = std::trunc(real);
  if (whole >= INT32_MIN && whole <= INT32_MAX) {
    report(CFG_D_TO_I, parameter.line, parameter.name);
    return static_cast<int32_t>(whole);
  }
  report(CFG_RANGE_ERROR);
  return 0;
}

double realOf(const CfgValue &value, const CfgParam &parameter) {
  if (value.kind == CFG_VAL_DOUBLE) return value.value.real;
  if (value.kind == CFG_VAL_INT) {
    report(CFG_I_TO_D, parameter.line, parameter.name);
    return value.value.integer;
  }
  reportUnlessEmpty(value, parameter);
  return 0;
}

int assignString(void *image, void *element, const CfgValue &value, const CfgParam &parameter) {
  if (value.kind == CFG_VAL_STRING) {
    const int status = mda_Strdup(0, image, value.value.string, static_cast<char **>(element));
    return status ? reportNoMemory() : 0;
  }
  reportUnlessEmpty(value, parameter);
  store<char *>(element, nullptr);
  return 0;
}

}  // namespace

int32_t integerOf(const CfgValue &value, const CfgParam &parameter) {
  if (value.kind == CFG_VAL_INT) return value.value.integer;
  if (value.kind == CFG_VAL_DOUBLE) return truncate(value.value.real, parameter);
  reportUnlessEmpty(value, parameter);
  return 0;
}

int assign(void *image, int type, void *element, const CfgValue &value, const CfgParam &parameter) {
  if (type == DDF_TYPE_VSTRING) return assignString(image, element, value, parameter);
  if (type == DDF_TYPE_DOUBLE) {
    store(element, realOf(value, parameter));
    return 0;
  }
  int32_t integer = integerOf(value, parameter);
  // A count member sizes the arrays after it, which no walk could give a negative length.
  if (type == DDF_TYPE_COUNT && integer < 0) {
    report(CFG_INVALID_COUNT, parameter.line, parameter.name);
    integer = 0;
  }
  store(element, integer);
  return 0;
}

}  // namespace vyx::cfg
