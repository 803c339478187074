// Storage, positions and cycles of a list.

#include "olm/list.h"

#include "mpm/report.h"
#include "support/memory.h"

namespace vyx::olm {
namespace {

constexpr size_t kSlotAlignment = 8;
// Leaves room for the slot header and the rounding, so that a slot's size still fits the 32-bit
// field.
constexpr size_t kMaxObjectSize = INT32_MAX - sizeof(OlmSlot) - kSlotAlignment;

// One allocation holds the block header and its slots. The list is unchanged if memory runs out.
bool addBlock(OlmListHdr &list) {
  // With a 16-byte slot header, a 12-byte object needs 28 bytes and takes 32, which keeps the next
  // slot aligned.
  const size_t slot_size = roundUp(sizeof(OlmSlot) + list.object_size, kSlotAlignment);
  auto *block = static_cast<OlmBlock *>(std::malloc(sizeof(OlmBlock) + slot_size * list.per_block));
  if (!block) return false;

  *block = {list.blocks, reinterpret_cast<OlmSlot *>(block + 1)};
  list.blocks = block;
  list.slot_size = static_cast<int32_t>(slot_size);
  // Pushing the slots from the back makes the free chain hand them out in address order.
  for (ptrdiff_t i = list.per_block - 1; i >= 0; --i) {
    auto *slot = reinterpret_cast<OlmSlot *>(byteAt(block->slots, i * list.slot_size));
    slot->next = list.free;
    list.free = slot;
  }
  return true;
}

// Overwrites the whole header, so a list that still owns blocks must be freed first.
bool initialize(OlmListHdr &list, size_t object_size, int per_block, void *client) {
  list = {};
  list.object_size = static_cast<int32_t>(object_size);
  list.per_block = per_block;
  list.client = client;
  return addBlock(list);
}

/// Ends a cycle whose current object has gone.
void *loseCycle(OlmListHdr &list) {
  // The next olm_CycleList() then starts from the first object.
  list.cycle = 0;
  return failNull(OLM_NULLPOINTER);
}

}  // namespace

OwnedList createQuietly(size_t object_size, int per_block) {
  auto list = allocate<OlmListHdr>();
  if (!list || !initialize(*list, object_size, per_block, nullptr)) return nullptr;
  return OwnedList(list.release());
}

void *insertQuietly(OlmListHdr &list, OlmSlot *previous, const void *object) {
  // A block is added only once the free chain is empty.
  if (list.count == INT32_MAX || (!list.free && !addBlock(list))) return nullptr;

  OlmSlot *slot = list.free;
  list.free = slot->next;
  // Without an object the slot's bytes are left unset for the caller to fill.
  if (object) std::memmove(objectOf(slot), object, list.object_size);

  // `link` is the pointer that will lead to the new slot, and its old value is the successor.
  // Putting X behind A in A, B makes `link` A's `next`; X gets B and A as neighbours, and B points
  // back to X.
  OlmSlot *&link = previous ? previous->next : list.first;
  *slot = {link, previous};
  (link ? link->previous : list.last) = slot;
  // This comes last because the two statements above still need the old successor.
  link = slot;

  // An unfinished olm_CycleList() carries on from the added object.
  list.current = slot;
  ++list.count;
  return objectOf(slot);
}

// A null `previous` puts the object first, which is also where it goes if there is no current
// object.
int addObject(int options, OlmListHdr &list, int position, const void *object, void *&stored) {
  OlmSlot *previous = nullptr;
  if (position == OLM_CURRENT) {
    previous = list.current ? list.current->previous : nullptr;
  } else if (position <= OLM_LAST) {
    previous = olm__SetCurIndex(options, &list, position);
  } else if (position > 1) {
    // Position 3 means behind the second object, so count + 1 appends. An empty list takes the
    // object whatever the number.
    previous = olm__SetCurIndex(options, &list, position - 1);
    if (!previous && list.count > 0) return fail(OLM_INVALIDPOSITION, position);
  }
  stored = insertQuietly(list, previous, object);
  return stored ? 0 : fail(OLM_NOMEMORY);
}

}  // namespace vyx::olm

using namespace vyx;
using namespace vyx::olm;

OlmListHdr *olm_CreateList(int options, size_t object_size, int per_block, void *client) {
  auto list = allocate<OlmListHdr>();
  if (!list) return failNull(OLM_NOMEMORY);
  if (olm_InitializeList(options, list.get(), object_size, per_block, client)) return nullptr;
  return list.release();
}

int olm_InitializeList(int /*options*/, OlmListHdr *list, size_t object_size, int per_block,
                       void *client) {
  if (!list) return fail(OLM_NULLPOINTER);
  if (object_size == 0 || object_size > kMaxObjectSize) {
    return fail(OLM_INVALIDSIZE, static_cast<int>(object_size));
  }
  if (per_block <= 0) return fail(OLM_INVALIDSIZE, per_block);
  return initialize(*list, object_size, per_block, client) ? 0 : fail(OLM_NOMEMORY);
}

int olm__CreateBlock(int /*options*/, OlmListHdr *list) {
  if (!list) return fail(OLM_NULLPOINTER);
  return addBlock(*list) ? 0 : fail(OLM_NOMEMORY);
}

// Objects live inside the blocks and go with them. The header keeps its old pointers, so it must
// be initialized again before further use.
int olm_FreeList(int /*options*/, OlmListHdr *list) {
  if (!list) return fail(OLM_NULLPOINTER);
  for (OlmBlock *block = list->blocks; block;) std::free(std::exchange(block, block->next));
  return 0;
}

// The header is freed too, so it must come from the heap, as olm_CreateList() provides.
int olm_DeleteList(int options, OlmListHdr *list) {
  if (const int status = olm_FreeList(options, list)) return status;
  std::free(list);
  return 0;
}

// Makes the object at a position current. Numbers count from 1 and are reached by cycling from the
// start, so the cost grows with the position, and the next olm_CycleList() after position 3 gives
// the fourth object.
OlmSlot *olm__SetCurIndex(int options, OlmListHdr *list, int position) {
  if (!list) return failNull(OLM_NULLPOINTER);
  if (position == OLM_FIRST) {
    list->current = list->first;
  } else if (position == OLM_LAST) {
    list->current = list->last;
  } else if (position != OLM_CURRENT) {
    list->cycle = 0;
    for (int i = 0; i < position; ++i) {
      if (!olm_CycleList(options, list)) return failNull(OLM_INVALIDPOSITION, position);
    }
  }
  return list->current;
}

void *olm_GetObject(int options, OlmListHdr *list, int position) {
  return objectOf(olm__SetCurIndex(options, list, position));
}

void *olm_AddObject(int options, OlmListHdr *list, int position, const void *object) {
  if (!list) return failNull(OLM_NULLPOINTER);
  void *stored = nullptr;
  // The status can be dropped because `stored` stays null on failure.
  addObject(options, *list, position, object, stored);
  return stored;
}

int olm_RemoveObject(int options, OlmListHdr *list, int position) {
  if (!list) return fail(OLM_NULLPOINTER);
  // Finding the slot moves the current object, so the old one is kept to be restored.
  OlmSlot *const current = list->current;
  // A numbered position beyond the end has been reported; an empty list has no first, last or
  // current object either, and a loop that removes until it fails must see that.
  OlmSlot *const slot = olm__SetCurIndex(options, list, position);
  if (!slot) return position > 0 ? OLM_INVALIDPOSITION : fail(OLM_INVALIDPOSITION, position);

  (slot->previous ? slot->previous->next : list->first) = slot->next;
  (slot->next ? slot->next->previous : list->last) = slot->previous;
  // Removing the current B from A, B, C makes C current; removing C instead, when it is current,
  // makes B current.
  OlmSlot *const neighbour = slot->next ? slot->next : slot->previous;
  list->current = slot == current ? neighbour : current;

  // The memory stays with the list, and the next object added reuses this slot.
  slot->next = list->free;
  list->free = slot;
  --list->count;
  list->cycle = 0;
  return 0;
}

int olm_RemoveAll(int /*options*/, OlmListHdr *list) {
  if (!list) return fail(OLM_NULLPOINTER);
  // Splices the whole chain of used slots in front of the free ones in one step; the blocks are
  // kept.
  if (list->last) list->last->next = std::exchange(list->free, list->first);
  list->first = list->last = list->current = nullptr;
  list->count = list->cycle = 0;
  return 0;
}

// `cycle` counts the objects handed out. With three objects it goes 1, 2, 3; the fourth call
// returns null and resets it to 0.
void *olm_CycleList(int /*options*/, OlmListHdr *list) {
  if (!list) return failNull(OLM_NULLPOINTER);
  if (list->cycle >= list->count) {
    list->cycle = 0;
    return nullptr;
  }
  if (list->cycle++ == 0) {
    list->current = list->first;
  } else if (list->current) {
    list->current = list->current->next;
  }
  return list->current ? objectOf(list->current) : loseCycle(*list);
}

// Walks backwards, and from a cycle of 0 the first call only gets ready: with three objects it
// sets 4 and returns null, then the calls give the third, second and first.
void *olm_RewindList(int /*options*/, OlmListHdr *list) {
  if (!list) return failNull(OLM_NULLPOINTER);
  if (list->cycle <= 1) {
    list->cycle = list->count + 1;
    return nullptr;
  }
  if (--list->cycle == list->count) {
    list->current = list->last;
  } else if (list->current) {
    list->current = list->current->previous;
  }
  return list->current ? objectOf(list->current) : loseCycle(*list);
}
