// The variables of a save or restore, and the stack of open structures.

#include "mda/file/state.h"

#include "ddf/field.h"
#include "mpm/report.h"

FILE *mda__SMFile;
const char *mda__SMName;
char *mda__SMBuf;
char *mda__SMBufPtr;
int32_t mda__SMCurCol;
int32_t mda__SMNumFields;
int32_t *mda__SMModels;
int32_t mda__SMNumModels;
OtmTreeHdr *mda__SMTree;
int32_t mda__SMError;
int32_t mda__cur_dbver_rev;
MdaSMStackEntry mda__SMStack[MDA_SM_STACK_SIZE];
MdaSMStackEntry *mda__SMStackPtr = mda__SMStack;

namespace vyx::mda {
namespace {

/// mda__SMModels outlives the call, so it cannot point at the caller's array.
int32_t only_model;

/// The stack has room for the structures of one field list, but each sub-entity brings its own.
/// When it is full, the entries that its last one covers wait here.
MdaSMStackEntry covered[ddf::kMaxNesting * ddf::kMaxSubentDepth];
int n_covered;

/// The elements and sub-entities that are open within, and including, one that is left out.
int omitted_depth;

void endElement() {
  if (mda__SMStackPtr == mda__SMStack || --mda__SMStackPtr->remaining > 0) return;
  if (n_covered > 0) {
    *mda__SMStackPtr = covered[--n_covered];
  } else {
    --mda__SMStackPtr;
  }
}

/// What the first value of some fields can be.
enum class Lead { kNothing, kBlank, kNoBlank, kMark };

Lead leadOfFields(DdfField *field, int32_t version);

Lead leadOfField(DdfField &field, int32_t version) {
  if (isLaterThan(field, version)) return Lead::kNothing;
  if (field.type == DDF_TYPE_STRUCT && ddf::isPointerArray(field) && !ddf::isUnsized(field)) {
    return nullFormOf(field, version) == NullForm::kBlank ? Lead::kBlank : Lead::kMark;
  }
  if (ddf::isPointerArray(field)) return ddf::isUnsized(field) ? Lead::kNoBlank : Lead::kBlank;
  if (ddf::isData(field) || ddf::isUnion(field) || field.type == DDF_TYPE_COUNT) {
    return Lead::kNoBlank;
  }
  if (field.type == DDF_TYPE_STRUCT) return leadOfFields(&field + 1, version);
  if (field.type != DDF_TYPE_SUBENT) return Lead::kNothing;
  const int tfi = ddf__Current->subent_tfis[field.default_key];
  return leadOfFields(ddf::firstField(*ddf__Current, tfi), version);
}

/// The lead of the fields from one to the end of their structure or type.
Lead leadOfFields(DdfField *field, int32_t version) {
  for (; field->type != DDF_TYPE_ENDSTRUCT && !ddf::endsFieldList(*field); ++field) {
    if (const Lead lead = leadOfField(*field, version); lead != Lead::kNothing) return lead;
    if (field->type == DDF_TYPE_STRUCT) field = ddf::endOf(field);
  }
  return Lead::kNothing;
}

}  // namespace

void allowOnly(int model) {
  only_model = model;
  mda__SMModels = &only_model;
  mda__SMNumModels = 1;
}

ScopedFile::ScopedFile(int model, FILE *file, char *buffer)
    : file_(mda__SMFile, file), buffer_(mda__SMBuf, buffer), cursor_(mda__SMBufPtr, buffer) {
  allowOnly(model);
  mda__SMStack[0] = {};
  mda__SMStackPtr = mda__SMStack;
  n_covered = omitted_depth = 0;
}

NullForm nullFormOf(DdfField &structure, int32_t version) {
  if (ddf::isUnion(structure)) return NullForm::kBlank;
  switch (leadOfFields(&structure + 1, version)) {
    case Lead::kNoBlank: return NullForm::kBlank;
    case Lead::kMark: return NullForm::kNone;
    default: return NullForm::kMark;
  }
}

bool admitEvent(int event, const DdfField *field, int32_t version) {
  if (event == DDF_TYPE_ENDSTRUCT || event == DDF_TYPE_ENDUNION || event == DDF_TYPE_ENDENT) {
    if (omitted_depth > 0) {
      --omitted_depth;
    } else if (event != DDF_TYPE_ENDENT) {
      endElement();
    }
    return false;
  }
  if (!field) return false;
  if (omitted_depth > 0 || isLaterThan(*field, version)) {
    if (beginsElement(event) || event == DDF_TYPE_SUBENT) ++omitted_depth;
    return false;
  }
  return ddf::isData(*field) || event == DDF_TYPE_COUNT || beginsElement(event);
}

void openStructure(DdfField &structure, int elements) {
  if (mda__SMStackPtr == &mda__SMStack[MDA_SM_STACK_SIZE - 1]) {
    covered[n_covered++] = *mda__SMStackPtr;
  } else {
    ++mda__SMStackPtr;
  }
  *mda__SMStackPtr = {&structure, elements};
}

int checkAllClosed(const char *function) {
  if (mda__SMStackPtr == mda__SMStack) return 0;
  mpm__SetError(0, MDA_INTERNAL_ERR, MPM_FATAL, function);
  return MDA_INTERNAL_ERR;
}

}  // namespace vyx::mda
