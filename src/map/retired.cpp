// The operations of removed entries that a dispatch under way may still use.

#include "map/retired.h"

#include "map/creations.h"
#include "map/internal.h"
#include "support/vector.h"

namespace vyx::map::retired {
namespace {

struct Retired {
  const MapDtfEntry *entry;  ///< Only its address: the tree has released the record.
  MapDtfEntry operations;    ///< A copy of the record, which owns the operations.
};

Vector<Retired> entries;

}  // namespace

bool waiting = false;

bool retire(const MapDtfEntry &entry) {
  if (steps::open == 0) {
    freeOperations(entry);
    return true;
  }
  if (!entries.push({&entry, entry})) return false;
  waiting = true;
  return true;
}

bool isGone(const MapDtfEntry *chain) {
  for (const Retired &retired : entries) {
    if (retired.entry == chain) return true;
  }
  return false;
}

void reuse(const MapDtfEntry *entry) {
  for (Retired &retired : entries) {
    if (retired.entry == entry) retired.entry = nullptr;
  }
}

void release() {
  for (const Retired &retired : entries) freeOperations(retired.operations);
  entries.clear();
  waiting = false;
}

}  // namespace vyx::map::retired
