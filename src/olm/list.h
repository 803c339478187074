// Object lists for the library's own use: an owner, a view that leaves the cycle alone, and the
// operations that report nothing, on which the message system itself stands.
#pragma once

#include <memory>

#include <vyx/olm.h>

namespace vyx::olm {

struct ListDeleter {
  void operator()(OlmListHdr *list) const { olm_DeleteList(0, list); }
};

using OwnedList = std::unique_ptr<OlmListHdr, ListDeleter>;

inline void *objectOf(OlmSlot *slot) { return slot ? slot + 1 : nullptr; }

/// The objects of a list, which may be null, for a range-for. The loop may append to the list but
/// must not remove the object that it stands on.
template <typename T>
class Objects {
 public:
  struct Iterator {
    OlmSlot *slot;

    T &operator*() const { return *static_cast<T *>(objectOf(slot)); }
    void operator++() { slot = slot->next; }
    bool operator==(const Iterator &) const = default;
  };

  explicit Objects(const OlmListHdr *list) : first_(list ? list->first : nullptr) {}

  Iterator begin() const { return {first_}; }
  Iterator end() const { return {nullptr}; }

 private:
  OlmSlot *first_;
};

/// Removes the first object that passes a test; false if there is none. The list may be null.
template <typename T, typename Test>
bool removeFirst(OlmListHdr *list, Test test) {
  for (OlmSlot *slot = list ? list->first : nullptr; slot; slot = slot->next) {
    if (test(*static_cast<const T *>(objectOf(slot)))) {
      list->current = slot;
      return olm_RemoveObject(0, list, OLM_CURRENT) == 0;
    }
  }
  return false;
}

/// olm_AddObject() on a list, with the code of its failure.
int addObject(int options, OlmListHdr &list, int position, const void *object, void *&stored);

/// A list of valid sizes; null if memory ran out.
OwnedList createQuietly(size_t object_size, int per_block);

/// Links a copy of `object` behind `previous`, or first if that is null; null if memory ran out.
void *insertQuietly(OlmListHdr &list, OlmSlot *previous, const void *object);

}  // namespace vyx::olm
