// The overlay of values and aliases that lies over the process environment.

#include <cstring>

#include <vyx/ugn.h>

#include "mpm/report.h"
#include "otm/tree.h"
#include "support/compare.h"
#include "support/text.h"
#include "ugn/internal.h"
#include "ugn/system_text.h"

OtmTreeHdr *ugn__EnvAliases = nullptr;

namespace vyx::ugn {
namespace {

/// The copy of the value last read from the process environment.
char *process_value = nullptr;

/// Frees the old text only now, since the new one may have been made from it.
void replace(char *&text, char *replacement) { std::free(std::exchange(text, replacement)); }

bool fits(std::string_view name) { return name.size() < UGN_ENV_NAME_SIZE; }

UgnEnvAlias *findEntry(const char *name) { return otm::find<UgnEnvAlias>(ugn__EnvAliases, name); }

UgnEnvAlias *findOrAddEntry(const char *name) {
  UgnEnvAlias blank = {};
  copyText(blank.name, name);
  return static_cast<UgnEnvAlias *>(otm_AddObject(0, ugn__EnvAliases, &blank));
}

void removeEntry(const char *name) {
  const UgnEnvAlias *entry = findEntry(name);
  if (!entry) return;
  const Owned<char[]> value(entry->value);
  otm_RemoveObject(0, ugn__EnvAliases, name);
}

/// The value of a variable, whatever its alias.
char *ownValue(const char *name) {
  const UgnEnvAlias *entry = findEntry(name);
  if (entry && entry->value) return entry->value;
  // No variable has an empty name or one with "=", which a system would take for a value's start.
  const bool valid = *name && !std::strchr(name, '=');
  const Encoded encoded(name);
  const auto found =
      valid && encoded ? platform::environmentValue(encoded.text()) : platform::SystemText();
  replace(process_value, decode(found).release());
  return process_value;
}

}  // namespace

void startEnvironment() {
  if (ugn__EnvAliases) return;
  ugn__EnvAliases = otm_CreateTree(0, sizeof(UgnEnvAlias), compareLeadingText, 0);
}

void endEnvironment() {
  replace(process_value, nullptr);
  const otm::OwnedTree overlay(std::exchange(ugn__EnvAliases, nullptr));
  if (!overlay) return;
  overlay->cycle = 0;
  while (void *entry = otm_CycleTree(0, overlay.get())) {
    std::free(static_cast<UgnEnvAlias *>(entry)->value);
  }
}

}  // namespace vyx::ugn

using namespace vyx;
using namespace vyx::ugn;

int ugn_GetEnv(int /*options*/, const char *name, char **value) {
  // The name may be an earlier result, which looking up the alias frees; the entry's copy lasts.
  const UgnEnvAlias *entry = findEntry(name);
  char *aliased = entry && entry->alias[0] ? ownValue(entry->alias) : nullptr;
  *value = aliased ? aliased : ownValue(entry ? entry->name : name);
  return 0;
}

int ugn_SetEnv(int /*options*/, const char *name, const char *value) {
  if (!fits(name)) return fail(UGN_ENV_VAR_TOO_LONG);
  UgnEnvAlias *entry = findOrAddEntry(name);
  if (!entry) return fail(UGN_ENVALIAS_ERR);
  replace(entry->value, duplicate(value).release());
  return entry->value ? 0 : fail(UGN_MALLOC_ERR);
}

int ugn_SetEnvAlias(int /*options*/, const char *name, const char *alias) {
  if (!fits(name) || (alias && !fits(alias))) return fail(UGN_ENV_VAR_TOO_LONG);
  if (!alias) {
    removeEntry(name);
    return 0;
  }
  UgnEnvAlias *entry = findOrAddEntry(name);
  if (!entry) return fail(UGN_ENVALIAS_ERR);
  copyText(entry->alias, alias);
  return 0;
}

unsigned int ugn_GetPID() { return platform::processId(); }
