// The directives that print their argument.

#include <vyx/ddf.h>

#include "fmt/directive.h"
#include "mda/store/model.h"
#include "support/format.h"

namespace vyx::fmt {
namespace {

/// The type and the form of a TF as texts.
struct TfTexts {
  explicit TfTexts(int32_t tf) {
    appendHalf(type, DDF_TF_TYPE(tf));
    appendHalf(form, DDF_TF_FORM(tf));
  }

  static void appendHalf(Text &out, int half) {
    appendFormat(out, half == DDF_ANY_FORM ? "*" : "%d", half);
  }

  Text type;
  Text form;
};

}  // namespace
}  // namespace vyx::fmt

using namespace vyx;
using namespace vyx::fmt;

int fmt__GetTF(int /*options*/, MpmDirective *directive, va_list *args) {
  const TfTexts texts(va_arg(*args, int32_t));
  return append(directive, FMT_TF, texts.type.c_str(), texts.form.c_str());
}

int fmt__GetDTF(int /*options*/, MpmDirective *directive, va_list *args) {
  const DdfDtf *dtf = va_arg(*args, const DdfDtf *);
  // A report is often about what is missing, so a missing DTF is printed, not followed.
  if (!dtf) return append(directive, FMT_DTF, "NULL", "NULL", "NULL");
  const TfTexts texts(dtf->tf);
  return append(directive, FMT_DTF, dtf->ddf ? dtf->ddf->name : "NULL", texts.type.c_str(),
                texts.form.c_str());
}

int fmt__GetPTR(int /*options*/, MpmDirective *directive, va_list *args) {
  const db_ptr entity = va_arg(*args, db_ptr);
  return append(directive, FMT_PTR, mda::modelOf(entity), mda::numberOf(entity));
}

int fmt__GetPTR2(int /*options*/, MpmDirective *directive, va_list *args) {
  return append(directive, FMT_PTR2, va_arg(*args, db_ptr));
}

int fmt__Getlld(int /*options*/, MpmDirective *directive, va_list *args) {
  return append(directive, FMT_LLD, va_arg(*args, int64_t));
}

int fmt__Getllx(int /*options*/, MpmDirective *directive, va_list *args) {
  return append(directive, FMT_LLX, va_arg(*args, int64_t));
}
