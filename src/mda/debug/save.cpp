// Saving with arguments that are easy to type into a debugger.

#include "mda/debug/output.h"
#include "mda/store/model.h"
#include "support/ascii.h"
#include "support/scan.h"

namespace vyx::mda {
namespace {

/// Removes the separators at the front of a text; false if nothing follows them.
bool skipSeparators(std::string_view &text) {
  while (!text.empty() && (ascii::isSpace(text.front()) || text.front() == ',')) {
    text.remove_prefix(1);
  }
  return !text.empty();
}

std::optional<db_ptr> scanHandle(std::string_view &text) {
  const bool hexadecimal = text.starts_with("0x");
  std::string_view rest = text.substr(hexadecimal ? 2 : 0);
  const auto bits = scanBits(rest, hexadecimal ? 16 : 10);
  if (!bits) return std::nullopt;
  text = rest;
  return static_cast<db_ptr>(*bits);
}

/// Stores the live entities that a text lists, and returns how many.
int scanEntities(std::string_view text, db_ptr (&entities)[MDA_DBG_MAX_SAVED]) {
  int count = 0;
  while (skipSeparators(text)) {
    if (count == MDA_DBG_MAX_SAVED) {
      print(stderr, "Warning:  Only first %d pointers will be saved", MDA_DBG_MAX_SAVED);
      break;
    }
    const auto entity = scanHandle(text);
    if (!entity) {
      print(stderr, "Error decoding pointer: %.*s\n", static_cast<int>(text.size()), text.data());
      break;
    }
    if (mda_IsValidDbptr(*entity)) {
      entities[count++] = *entity;
    } else {
      mpm_Fprintf(stderr, "Invalid pointer %<PTR> (%<PTR2>)\n", *entity, *entity);
    }
  }
  return count;
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx::mda;

int mda_DbgSaveModel(int /*options*/, const char *file_name, int model) {
  if (!file_name || model == 0) return 0;
  if (!findModel(model)) return showMessage(MDA_INVALID_MODEL, MPM_ERROR);
  return mda_SaveModel(MDA_OVERWRITE, file_name, 1, &model);
}

int mda_DbgSaveEntity(int /*options*/, const char *file_name, db_ptr entity) {
  if (!file_name || entity == MDA_NULL_PTR) return 0;
  return mda_SaveEntities(MDA_OVERWRITE, file_name, 1, &entity);
}

int mda_DbgSaveEntities(int /*options*/, const char *file_name, const char *text) {
  if (!file_name || !text) return 0;
  db_ptr entities[MDA_DBG_MAX_SAVED];
  const int count = scanEntities(text, entities);
  return count > 0 ? mda_SaveEntities(MDA_OVERWRITE, file_name, count, entities) : 0;
}
