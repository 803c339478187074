/*
 * Tests the `olm_` linked list against models and with small fixed cases. One random run compares
 * it with a vector of addresses and values; a second drives its operations next to
 * `ReferenceList`, which predicts the returned object, the current object, the cycle index and the
 * errors. Both know objects by address, so they also prove that an object never moves while it is
 * in the list. The generators have fixed seeds, so a failure repeats. The model has to be moved
 * along with every call on the list, or the two drift apart.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// Fixture that owns the lists of a test. Whatever passes through `own` is deleted in the
// destructor, so a test that leaves early at a failed `ASSERT` still frees its lists. A test must
// not delete an owned list itself.
class List : public LibraryTest {
 protected:
  ~List() override {
    for (OlmListHdr *list : lists_) olm_DeleteList(0, list);
  }

  // Null is passed through without being recorded, so the result of a call that may fail can be
  // wrapped directly.
  OlmListHdr *own(OlmListHdr *list) { return list ? lists_.emplace_back(list) : nullptr; }

  /// A list of one-byte objects, in blocks so small that it needs several.
  OlmListHdr *listOf(std::string_view letters) {
    // The fixture's address serves as the client value, which lets tests see whether a copied or
    // merged list took over the settings of its source.
    OlmListHdr *list = own(olm_CreateList(0, 1, 2, this));
    for (const char letter : letters) olm_AddObject(0, list, OLM_LAST, &letter);
    return list;
  }

 private:
  std::vector<OlmListHdr *> lists_;
};

// Returns the objects' bytes run together in list order. A null list gives "<null>", which keeps
// it apart from an empty one. The array from `olm_GetArray` belongs to the caller and is freed
// here.
std::string contents(OlmListHdr *list) {
  if (!list) return "<null>";
  int32_t count = 0;
  auto *array = static_cast<char *>(olm_GetArray(0, list, &count));
  std::string bytes(array, static_cast<size_t>(count) * list->object_size);
  vyx_Free(0, array);
  return bytes;
}

// Null becomes a dot, so a run of steps can be compared as one string in which the ends of the
// cycle are visible.
char letterOf(const void *object) { return object ? *static_cast<const char *>(object) : '.'; }

int compareLetters(const void *a, const void *b) { return letterOf(a) - letterOf(b); }

// The comparison callback receives two pointers and no size, so the size travels through this
// variable. Set it before each merge that uses `compareBytes`.
size_t compared_size = 0;

/// Orders objects of `compared_size` bytes by all of their bytes.
int compareBytes(const void *a, const void *b) { return std::memcmp(a, b, compared_size); }

std::string steps(void *(*step)(int, OlmListHdr *), OlmListHdr *list, int count) {
  std::string letters;
  while (count-- > 0) letters += letterOf(step(0, list));
  return letters;
}

TEST_F(List, AgreesWithAVectorAndNeverMovesAnObject) {
  OlmListHdr *list = own(olm_CreateList(0, sizeof(int), 3, nullptr));
  std::vector<std::pair<void *, int>> model;
  std::mt19937 random(1);
  for (int step = 0; step < 20'000; ++step) {
    // An index equal to the size has nothing to remove, so it forces an insertion at the end.
    // Positions count from 1, hence `index + 1`: adding there puts the new object in front of the
    // one that held the position.
    const int index = static_cast<int>(random() % (model.size() + 1));
    if (index == std::ssize(model) || random() % 100 < 48) {
      model.insert(model.begin() + index, {olm_AddObject(0, list, index + 1, &step), step});
    } else {
      ASSERT_EQ(olm_RemoveObject(0, list, index + 1), 0);
      model.erase(model.begin() + index);
    }
    if (step % 1000 == 999) {
      olm_RemoveAll(0, list);
      model.clear();
    }
    // One more than the count is where a backward cycle starts, so the next rewind returns the
    // last object. The whole list is then read through its backward links, and one step further
    // must give null.
    list->cycle = list->count + 1;
    for (auto each = model.rbegin(); each != model.rend(); ++each) {
      ASSERT_EQ(olm_RewindList(0, list), each->first);
      ASSERT_EQ(*static_cast<int *>(each->first), each->second);
    }
    ASSERT_EQ(olm_RewindList(0, list), nullptr);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

/// A plain reading of the list's rules over a vector: positions, the current object and the cycle
/// index, with the objects known by the addresses that the list handed out.
class ReferenceList {
 public:
  struct Entry {
    void *stored;
    std::string bytes;
  };

  std::vector<Entry> entries;
  // Null if there is no current object, as in an empty list or after a step that ran off an end.
  void *current = nullptr;
  // Number of the object last reached by a cycle, 0 before the first. A finished rewind sets it to
  // the count plus 1.
  int32_t cycle = 0;
  std::vector<int> errors;

  ptrdiff_t indexOf(const void *stored) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].stored == stored) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }

  // Null outside the range on either side, so callers can step past an end without a check of
  // their own.
  void *at(ptrdiff_t index) const {
    return index >= 0 && index < std::ssize(entries) ? entries[index].stored : nullptr;
  }

  void *cycleStep() {
    const auto count = static_cast<int32_t>(entries.size());
    // The regular end: null without an error, and the current object stays at the last one. The
    // step after that starts again at the first.
    if (cycle >= count) {
      cycle = 0;
      return nullptr;
    }
    // Only the first step goes to a fixed place; later ones move on from the current object. If
    // another call has moved it to the last object in the meantime, there is no successor, and the
    // cycle ends early with an error.
    current = cycle++ == 0 ? at(0) : current ? at(indexOf(current) + 1) : nullptr;
    return current ? current : lose();
  }

  void *rewindStep() {
    const auto count = static_cast<int32_t>(entries.size());
    // A new list has cycle 0, so its first rewind returns null and only sets the start. Three
    // objects A, B, C therefore give null, C, B, A, null, C.
    if (cycle <= 1) {
      cycle = count + 1;
      return nullptr;
    }
    current = --cycle == count ? at(count - 1) : current ? at(indexOf(current) - 1) : nullptr;
    return current ? current : lose();
  }

  void *resolve(int position) {
    if (position == OLM_FIRST) {
      current = at(0);
    } else if (position == OLM_LAST) {
      current = at(std::ssize(entries) - 1);
    } else if (position != OLM_CURRENT) {
      // A number is reached by walking from the start, so position 2 leaves the cycle at 2 and the
      // next step goes to the third object. Numbers of 0 or less that get here take no step: they
      // reset the cycle and yield the current object. A walk past the end stops with the last
      // object current.
      cycle = 0;
      for (int i = 0; i < position; ++i) {
        if (!cycleStep()) {
          errors.push_back(OLM_INVALIDPOSITION);
          return nullptr;
        }
      }
    }
    return current;
  }

  /// The index at which an object goes, or nothing if the position is refused.
  std::optional<ptrdiff_t> placeFor(int position) {
    // The new object goes in front of the current one, or first if there is none.
    if (position == OLM_CURRENT) return current ? indexOf(current) : 0;
    // Here the object goes behind the one found. `OLM_LAST` therefore appends, while lower numbers
    // resolve to the current object and insert after it.
    if (position <= OLM_LAST) {
      const void *previous = resolve(position);
      return previous ? indexOf(previous) + 1 : 0;
    }
    // The walk goes to the predecessor. If it fails in a list with objects, two errors result, one
    // from the walk and one for the position itself, and the place is refused. An empty list
    // accepts the object all the same, but the walk's error remains.
    if (position > 1) {
      const void *previous = resolve(position - 1);
      if (!previous && !entries.empty()) {
        errors.push_back(OLM_INVALIDPOSITION);
        return std::nullopt;
      }
      return previous ? indexOf(previous) + 1 : 0;
    }
    return 0;
  }

  // The new object becomes the current one. The cycle index keeps whatever finding the place left
  // in it.
  void insert(ptrdiff_t index, void *stored, std::string bytes) {
    entries.insert(entries.begin() + index, {stored, std::move(bytes)});
    current = stored;
  }

  int remove(int position) {
    // Saved first, because `resolve` makes the object to be removed the current one.
    void *const remembered = current;
    void *const removed = resolve(position);
    if (!removed) {
      // A failed walk to a number has already reported its error; the other positions report
      // theirs here, so there is one error either way.
      if (position <= 0) errors.push_back(OLM_INVALIDPOSITION);
      return OLM_INVALIDPOSITION;
    }
    const ptrdiff_t index = indexOf(removed);
    // The successor if there is one, else the predecessor, else null. It has to be found before
    // the entry is erased.
    void *const neighbour = at(index + 1) ? at(index + 1) : at(index - 1);
    current = removed == remembered ? neighbour : remembered;
    entries.erase(entries.begin() + index);
    cycle = 0;
    return 0;
  }

 private:
  void *lose() {
    cycle = 0;
    errors.push_back(OLM_NULLPOINTER);
    return nullptr;
  }
};

std::string bytesOf(const void *stored, size_t size) {
  return stored ? std::string(static_cast<const char *>(stored), size) : "<null>";
}

/// The list's links, read forward and backward, and its counters agree with the reference.
void expectAgrees(const OlmListHdr *list, const ReferenceList &model) {
  // Failed assertions return only from this function, so the calling loop has to ask `HasFailure`
  // itself.
  const size_t size = list->object_size;
  ASSERT_EQ(list->count, std::ssize(model.entries));
  const OlmSlot *slot = list->first;
  const OlmSlot *previous = nullptr;
  for (const auto &[stored, bytes] : model.entries) {
    ASSERT_NE(slot, nullptr);
    // An object's bytes begin directly behind its slot header, so `slot + 1` is the address that
    // the list hands out.
    ASSERT_EQ(static_cast<const void *>(slot + 1), stored);
    ASSERT_EQ(slot->previous, previous);
    ASSERT_EQ(bytesOf(stored, size), bytes);
    previous = std::exchange(slot, slot->next);
  }
  ASSERT_EQ(slot, nullptr);
  ASSERT_EQ(list->last, previous);
  ASSERT_EQ(list->current ? static_cast<void *>(list->current + 1) : nullptr, model.current);
  ASSERT_EQ(list->cycle, model.cycle);
}

// Every call that takes a position, every cycle, and the calls on whole lists, in random order on
// objects of several sizes, against the reference. Objects never move, and every failure is the one
// that the reference expects. VYX_LIST_STEPS lengthens the run.
TEST_F(List, AgreesWithAReferenceInEveryOperation) {
  const char *const steps_variable = std::getenv("VYX_LIST_STEPS");
  const int steps = steps_variable ? std::atoi(steps_variable) : 4'000;
  const int positions[] = {OLM_FIRST, OLM_LAST, OLM_CURRENT, -3, -7, INT32_MIN};
  for (const auto &[size, per_block] : {std::pair{1, 1}, {3, 2}, {8, 7}, {17, 3}, {100, 1}}) {
    SCOPED_TRACE(size);
    OlmListHdr *list = own(olm_CreateList(0, size, per_block, this));
    ReferenceList model;
    std::mt19937 random(static_cast<unsigned>(size));
    const auto anyPosition = [&] {
      // Two draws in three give 0 to count + 2, which covers each object, the place just behind
      // the last and one position too far.
      const int count = list->count;
      return random() % 3 ? static_cast<int>(random() % (count + 3))
                          : positions[random() % std::size(positions)];
    };
    const auto anyObject = [&] {
      std::string bytes(size, '\0');
      // Four letters only, so short objects repeat often and merges meet duplicates.
      for (char &byte : bytes) byte = static_cast<char>(random() % 4 + 'a');
      return bytes;
    };
    for (int step = 0; step < steps && !HasFailure(); ++step) {
      const int position = anyPosition();
      switch (random() % 13) {
        case 0:
        case 1:
        case 2: {
          const std::string bytes = anyObject();
          // Finding a place can move the current object and the cycle and record errors even if
          // the position is then refused, just as in the list.
          const auto place = model.placeFor(position);
          void *stored = olm_AddObject(0, list, position, bytes.data());
          ASSERT_EQ(stored == nullptr, !place) << position;
          if (place) model.insert(*place, stored, bytes);
          break;
        }
        case 3: {
          const int count = static_cast<int>(random() % 4 + 1);
          std::string array;
          for (int i = 0; i < count; ++i) array += anyObject();
          // Until the list hands them out, the new objects are known by small stand-ins.
          int expected = 0;
          // Adding an array amounts to adding its last object at the position and then each
          // earlier one in front of the current. For "xy", y goes in first and x before it, so the
          // order is kept and x ends up current. Only the first addition can be refused.
          for (int i = count - 1, at = position; i >= 0; --i, at = OLM_CURRENT) {
            const auto place = model.placeFor(at);
            if (!place) {
              expected = OLM_INVALIDPOSITION;
              break;
            }
            model.insert(*place, reinterpret_cast<void *>(uintptr_t{1} + i),
                         array.substr(i * size, size));
          }
          ASSERT_EQ(olm_AddArray(0, list, position, count, array.data()), expected);
          const OlmSlot *slot = list->first;
          for (auto &entry : model.entries) {
            // If the list is too short, stop here and let `expectAgrees` report it.
            if (!slot) break;
            if (reinterpret_cast<uintptr_t>(entry.stored) <= uintptr_t{4}) {
              if (model.current == entry.stored) model.current = const_cast<OlmSlot *>(slot) + 1;
              entry.stored = const_cast<OlmSlot *>(slot) + 1;
            }
            slot = slot->next;
          }
          break;
        }
        case 4:
        case 5: ASSERT_EQ(olm_RemoveObject(0, list, position), model.remove(position)); break;
        case 6: ASSERT_EQ(olm_GetObject(0, list, position), model.resolve(position)); break;
        case 7: ASSERT_EQ(olm_CycleList(0, list), model.cycleStep()); break;
        case 8: ASSERT_EQ(olm_RewindList(0, list), model.rewindStep()); break;
        case 9:
          // Up to count + 2, one beyond what a finished rewind sets, so steps from odd indexes are
          // covered too.
          list->cycle = model.cycle = static_cast<int32_t>(random() % (list->count + 3));
          break;
        case 10: {
          // The model is not touched in this case: copying must leave the source's current object
          // and cycle alone.
          OlmListHdr *copy = own(olm_CopyList(0, list));
          ASSERT_NE(copy, nullptr);
          EXPECT_EQ(copy->client, this);
          EXPECT_EQ(copy->object_size, size);
          int32_t count = -1;
          auto *array = static_cast<char *>(olm_GetArray(0, copy, &count));
          std::string expected;
          for (const auto &entry : model.entries) expected += entry.bytes;
          EXPECT_EQ(std::string(array, static_cast<size_t>(count) * size), expected);
          vyx_Free(0, array);
          break;
        }
        case 11: {
          // The merged list is the arithmetic of sets of byte strings.
          const char type = static_cast<char>(random() % 3 + 1);
          const int options = static_cast<int>(random() % 2);
          OlmListHdr *other = own(olm_CreateList(0, size, 2, nullptr));
          std::vector<std::string> others;
          for (int i = static_cast<int>(random() % 5); i > 0; --i) {
            others.push_back(anyObject());
            olm_AddObject(0, other, OLM_LAST, others.back().data());
          }
          // In either order: the list of the harness may be the second, which is only cycled.
          const bool second = random() % 2;
          std::vector<std::string> mine;
          for (const auto &entry : model.entries) mine.push_back(entry.bytes);
          const std::vector<std::string> &a = second ? others : mine;
          const std::vector<std::string> &b = second ? mine : others;
          std::string expected;
          // A list that is empty without the option gives way to a plain copy of the other.
          const bool copied = a.empty() && !options;
          const bool copied_first = !copied && b.empty() && !options;
          if (copied || copied_first) {
            for (const std::string &each : copied ? b : a) expected += each;
          } else {
            // Duplicates in the first list collapse. In a difference, each object of the second
            // list toggles its value: with 1 in the first and 2, 2 in the second, the 2 is added
            // and then erased, which leaves 1.
            std::set<std::string> set, common;
            for (const std::string &each : a) set.insert(each);
            for (const std::string &each : b) {
              if (type == OTM_DIFFERENCE && set.contains(each)) {
                set.erase(each);
              } else if (type != OTM_INTERSECTION) {
                set.insert(each);
              } else if (set.contains(each)) {
                common.insert(each);
              }
            }
            for (const std::string &each : type == OTM_INTERSECTION ? common : set) {
              expected += each;
            }
            // Both lists have been cycled to their ends.
            model.cycle = 0;
            // The regular end of a cycle keeps the last object current.
            if (!model.entries.empty()) model.current = model.entries.back().stored;
          }
          compared_size = size;
          OlmListHdr *merged =
              own(second ? olm_MergeList(options, other, list, type, compareBytes)
                         : olm_MergeList(options, list, other, type, compareBytes));
          // An empty result may come back as null, which is accepted here as no bytes.
          EXPECT_EQ(merged ? contents(merged) : "", expected);
          if (merged) {
            // The settings are those of the first list, or of the one that was copied.
            const bool mine_kept = second ? copied : !copied;
            EXPECT_EQ(merged->client, mine_kept ? this : nullptr);
            EXPECT_EQ(merged->count * size, expected.size());
          }
          break;
        }
        default:
          // One step in 104 on average empties the list, which leaves it time to grow in between.
          if (random() % 8 == 0) {
            olm_RemoveAll(0, list);
            model.entries.clear();
            model.current = nullptr;
            model.cycle = 0;
          }
      }
      expectAgrees(list, model);
      // Compared after each step and emptied on both sides, so an error is pinned to the step that
      // caused it.
      ASSERT_EQ(takeErrors(), std::exchange(model.errors, {})) << "step " << step;
    }
  }
}

TEST_F(List, InsertsAtEveryKindOfPosition) {
  const std::pair<int, std::string> cases[] = {
      {OLM_FIRST, "xyABC"}, {OLM_LAST, "ABCxy"}, {OLM_CURRENT, "AxyBC"},
      {-3, "ABxyC"},        {1, "xyABC"},        {3, "ABxyC"},
      {4, "ABCxy"}};
  for (const auto &[position, expected] : cases) {
    OlmListHdr *list = listOf("ABC");
    // Makes B current, so the results show the difference between `OLM_CURRENT`, which inserts
    // before it, and -3, which inserts after it.
    olm_GetObject(0, list, 2);
    EXPECT_EQ(olm_AddArray(0, list, position, 2, "xy"), 0);
    EXPECT_EQ(letterOf(olm_GetObject(0, list, OLM_CURRENT)), 'x');
    EXPECT_EQ(contents(list), expected) << position;
  }
}

TEST_F(List, OnlyAnEmptyListAcceptsAPositionBeyondItsEnd) {
  // The exact error text is compared below, so it has to consist of the message lines alone.
  mpm__Option = MPM_NOBANNER;
  // Position 6 is sought by walking to 5, hence the two messages. In the empty list only the walk
  // complains, and the object is added.
  EXPECT_EQ(olm_AddObject(0, listOf("ABC"), 6, "x"), nullptr);
  EXPECT_EQ(takeErrorText(), "Invalid position = 5\nInvalid position = 6\n");
  EXPECT_EQ(letterOf(olm_AddObject(0, listOf(""), 6, "x")), 'x');
  EXPECT_EQ(takeErrorText(), "Invalid position = 5\n");
  EXPECT_EQ(olm_RemoveObject(0, listOf("A"), 2), OLM_INVALIDPOSITION);
}

TEST_F(List, RemovalFailsOnceTheListIsEmptyWhateverTheLastError) {
  for (const int position : {OLM_FIRST, OLM_LAST, OLM_CURRENT, 1}) {
    OlmListHdr *list = listOf("ABC");
    int removed = 0;
    mpm_ClearStack(0);
    // The limit of 4 ends the loop should removal keep succeeding on an empty list. The stack is
    // cleared after each success, so neither an old error nor its absence can decide the next
    // result.
    while (olm_RemoveObject(0, list, position) == 0 && removed < 4) {
      ++removed;
      if (position == OLM_CURRENT) olm_GetObject(0, list, OLM_FIRST);
      mpm_ClearStack(0);
    }
    EXPECT_EQ(removed, 3) << position;
    EXPECT_EQ(list->count, 0);
    EXPECT_THAT(takeErrors(), ElementsAre(OLM_INVALIDPOSITION));
  }
}

TEST_F(List, RemovalMovesTheCurrentObjectOnlyIfItWasRemoved) {
  OlmListHdr *list = listOf("ABCD");
  olm_GetObject(0, list, 3);
  // From ABCD with C current: removing A keeps C, removing C passes to its successor D, removing D
  // has no successor and falls back to B, and removing B leaves nothing.
  for (const auto &[position, current] :
       {std::pair{1, 'C'}, {OLM_CURRENT, 'D'}, {OLM_LAST, 'B'}, {OLM_FIRST, '.'}}) {
    EXPECT_EQ(olm_RemoveObject(0, list, position), 0);
    EXPECT_EQ(letterOf(olm_GetObject(0, list, OLM_CURRENT)), current);
    EXPECT_EQ(list->cycle, 0);
  }
}

TEST_F(List, CyclesGoOnFromANumberedPositionAndStartAgainAfterTheirEnd) {
  OlmListHdr *list = listOf("ABC");
  EXPECT_EQ(steps(olm_RewindList, list, 6), ".CBA.C");
  // The walk to B leaves the cycle at 2, so the steps give C, the end, A, B.
  olm_GetObject(0, list, 2);
  EXPECT_EQ(steps(olm_CycleList, list, 4), "C.AB");
  EXPECT_THAT(takeErrors(), IsEmpty());

  // Moves the current object to C but leaves the cycle at 2, so the next step finds no successor
  // before the count is reached. That is an error, and the cycle starts again at A.
  olm_GetObject(0, list, OLM_LAST);
  EXPECT_EQ(steps(olm_CycleList, list, 2), ".A");
  EXPECT_THAT(takeErrors(), ElementsAre(OLM_NULLPOINTER));
}

TEST_F(List, MergesAsSortedSetsUnlessOneIsEmpty) {
  // A side that is empty yields a plain copy of the other, unsorted and with its duplicates, even
  // for an intersection. Option 1 turns that off, so "313" becomes "13". An empty intersection and
  // an unknown type give null without an error.
  const struct {
    const char *a, *b;
    char type;
    const char *expected;
    int options = 0;
  } cases[] = {
      {"313", "23", OTM_DIFFERENCE, "12"},    {"313", "23", OTM_UNION, "123"},
      {"313", "23", OTM_INTERSECTION, "3"},   {"1", "22", OTM_DIFFERENCE, "1"},
      {"1", "2", OTM_INTERSECTION, "<null>"}, {"1", "2", 4, "<null>"},
      {"", "313", OTM_INTERSECTION, "313"},   {"313", "", OTM_UNION, "313"},
      {"", "313", OTM_UNION, "13", 1},
  };
  for (const auto &[a, b, type, expected, options] : cases) {
    OlmListHdr *merged = own(olm_MergeList(options, listOf(a), listOf(b), type, compareLetters));
    EXPECT_EQ(contents(merged), expected);
    EXPECT_TRUE(!merged || merged->client == this);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(List, AMergeRestartsBothCycles) {
  OlmListHdr *a = listOf("AB");
  OlmListHdr *b = listOf("CD");
  // Both lists are one step into a cycle; a merge that went on from there would miss A and C.
  olm_CycleList(0, a);
  olm_CycleList(0, b);
  EXPECT_EQ(contents(own(olm_MergeList(0, a, b, OTM_UNION, compareLetters))), "ABCD");
  EXPECT_EQ(steps(olm_CycleList, a, 1) + steps(olm_CycleList, b, 1), "AC");
}

TEST_F(List, ReportsBadArguments) {
  OlmListHdr *wide = own(olm_CreateList(0, 2, 1, nullptr));
  olm_AddObject(0, wide, OLM_LAST, "AB");
  EXPECT_EQ(olm_MergeList(0, listOf("A"), wide, OTM_UNION, compareLetters), nullptr);
  // The size is 2^32 + 4, which would pass as 4 if it were cut to 32 bits before the check.
  EXPECT_EQ(olm_CreateList(0, size_t{1} << 32 | 4, 1, nullptr), nullptr);
  EXPECT_EQ(olm_CreateList(0, 4, 0, nullptr), nullptr);
  EXPECT_EQ(olm_AddArray(0, wide, OLM_LAST, 0, ""), OLM_INVALIDSIZE);
  EXPECT_EQ(olm_CopyList(0, nullptr), nullptr);
  // Like every other pointer that these functions take, a missing count is reported.
  EXPECT_EQ(olm_GetArray(0, wide, nullptr), nullptr);
  // Starts at -1 to show that the count is set to 0 even though the call fails.
  int32_t count = -1;
  EXPECT_EQ(olm_GetArray(0, nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(takeErrors(),
              ElementsAre(OLM_SIZENOTEQ, OLM_INVALIDSIZE, OLM_INVALIDSIZE, OLM_INVALIDSIZE,
                          OLM_NULLPOINTER, OLM_NULLPOINTER, OLM_NULLPOINTER));
}

}  // namespace
}  // namespace vyx::testkit
