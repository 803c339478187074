// The operations of removed entries that a dispatch under way may still use.

#include "map/retired.h"

#include <optional>

#include "map/creations.h"
#include "map/internal.h"
#include "support/vector.h"

namespace vyx::map::retired {
namespace {

struct Retired {
  const MapDtfEntry *entry;  ///< Only its address: the tree has released the record.
  MapDtfEntry operations;    ///< A copy of the record, which owns the operations.
};

/// Made when the first entry waits, and given back with its memory when they are released.
std::optional<Vector<Retired>> entries;

}  // namespace

bool waiting = false;

bool retire(const MapDtfEntry &entry) {
  if (steps::open == 0) {
    freeOperations(entry);
    return true;
  }
  if (!entries) entries.emplace();
  if (!entries->push({&entry, entry})) return false;
  waiting = true;
  return true;
}

bool isGone(const MapDtfEntry *chain) {
  if (!entries) return false;
  for (const Retired &retired : *entries) {
    if (retired.entry == chain) return true;
  }
  return false;
}

void reuse(const MapDtfEntry *entry) {
  if (!entries) return;
  for (Retired &retired : *entries) {
    if (retired.entry == entry) retired.entry = nullptr;
  }
}

void release() {
  if (!entries) return;
  for (const Retired &retired : *entries) freeOperations(retired.operations);
  entries.reset();
  waiting = false;
}

}  // namespace vyx::map::retired
