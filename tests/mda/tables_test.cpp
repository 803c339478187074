/*
 * Tests two structures that attach data to the entity numbers of a model: paged side tables with a
 * record per entity, and sets of linked lists in which an entity is a member at most once. Each
 * fixture allocates its structure for the base fixture's model and frees it in its destructor. The
 * tests go through the library's calls and then look into pages, cursor, ends and counts. Their
 * main concern is what deletion, renumbering, clearing and reuse of a number leave behind.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

class SideTable : public ModelTest {
 protected:
  SideTable() { require(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof(int32_t), model, &table)); }
  ~SideTable() override { mda_FreeAppData(table); }

  // The value starts at -1, so a read that succeeds without storing anything cannot pass for the
  // zero of an untouched record.
  int32_t read(db_ptr entity) const {
    int32_t value = -1;
    require(mda_ReadAppData(table, entity, &value));
    return value;
  }

  void write(db_ptr entity, int32_t value) const {
    require(mda_WriteAppData(table, entity, &value));
  }

  MdaAppData *table = nullptr;
};

// Number 5000 lies on page 2, so page 1 stays null although a later page is in use. The write at 1
// << 21 then needs a far higher page, and the record written before it must still be found, with
// its neighbour at zero.
TEST_F(SideTable, AllocatesOnlyThePagesThatAreTouched) {
  EXPECT_EQ(read(MDA_MAKE_PTR(model, 5000)), 0);
  EXPECT_EQ(table->top_page, 2);
  EXPECT_EQ(table->pages[1], nullptr);

  write(MDA_MAKE_PTR(model, 5000), 7);
  write(MDA_MAKE_PTR(model, 1 << 21), 8);
  EXPECT_EQ(table->page_slots, 2048);
  EXPECT_EQ(read(MDA_MAKE_PTR(model, 5000)), 7);
  EXPECT_EQ(read(MDA_MAKE_PTR(model, 5001)), 0);
  EXPECT_EQ(read(MDA_MAKE_PTR(model, 1 << 21)), 8);
}

/// A page reads as zeros wherever its memory comes from, whether the system is asked to give it
/// memory at once or not: memory that the heap hands out again holds what it held before.
TEST_F(SideTable, APageStartsAsZerosAtAnySize) {
  for (const size_t record_size : {size_t{4}, size_t{24}, size_t{64}, size_t{200}}) {
    const size_t page_bytes = record_size * MDA_PAGE_ENTRIES;
    // Fills a heap block of exactly the page's size with 0xAB and gives it back just before the
    // table asks for memory, so a page that was not zeroed is likely to show the old bytes.
    for (int round = 0; round < 3; ++round) {
      void *used = std::malloc(page_bytes);
      std::memset(used, 0xAB, page_bytes);
      std::free(used);
      MdaAppData *other = nullptr;
      require(mda_AllocateAppData2(0, record_size, model, &other));
      std::vector<unsigned char> record(record_size, 1);
      // The number is a multiple of the page size, so it is the first record of page 3. Reading it
      // is enough to create the page, which is then checked to its last byte, not just in the
      // record read.
      require(mda_ReadAppData(other, MDA_MAKE_PTR(model, 3 * MDA_PAGE_ENTRIES), record.data()));
      const auto *page = static_cast<const unsigned char *>(other->pages[3]);
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(std::all_of(page, page + page_bytes, [](unsigned char b) { return b == 0; }))
          << record_size << "-byte records";
      mda_FreeAppData(other);
    }
  }
}

TEST_F(SideTable, RefusesWhatItCannotAddress) {
  int32_t value = 0;
  // A null table comes before the other checks: the call succeeds even with a null entity and null
  // data.
  EXPECT_EQ(mda_WriteAppData(nullptr, MDA_NULL_PTR, nullptr), 0);
  EXPECT_EQ(mda_ReadAppData(table, MDA_NULL_PTR, &value), MDA_INVALID_PTR);
  EXPECT_EQ(mda_WriteAppData(table, MDA_MAKE_PTR(model + 1, 1), &value), MDA_INVALID_PTR);
  EXPECT_EQ(mda_ReadAppData(table, MDA_MAKE_PTR(model, 1), nullptr), MDA_NULL_MEMPTR);
  EXPECT_EQ(mda_ReadAppData(table, MDA_MAKE_PTR(model, -1), &value), MDA_NO_MORE_PTR);
}

// Follows one number through deletion, renumbering and clearing of the model, and expects a zero
// record whenever a new entity takes it.
TEST_F(SideTable, ANumberThatIsHandedOutAgainStartsClean) {
  const db_ptr entity = createPoint(model);
  write(entity, 1);
  require(mda__FreePtr(0, entity));
  EXPECT_EQ(read(entity), 0);

  ASSERT_EQ(createPoint(model), entity);
  const db_ptr parent = createParent(model, {entity, entity});
  db_ptr reserved = MDA_NULL_PTR;
  require(mda_ReserveEntity2(0, model, &reserved));
  write(entity, 2);
  // After the renumbering the old number still shows its value and its parents. Both must be gone
  // once createPoint hands the number out again, or the new entity would inherit them.
  require(mda_ReplaceDbptr(0, entity, reserved));
  EXPECT_EQ(read(entity), 2);
  EXPECT_THAT(parentsOf(entity), ElementsAre(parent, parent));
  ASSERT_EQ(createPoint(model), entity);
  EXPECT_EQ(read(entity), 0);
  EXPECT_THAT(parentsOf(entity), IsEmpty());

  write(entity, 3);
  require(mda_ClearModel(0, model));
  EXPECT_EQ(read(createPoint(model)), 0);
}

TEST_F(SideTable, MayBeFreedBeforeOrAfterItsModel) {
  const db_ptr entity = createPoint(model);
  MdaAppData *early = nullptr;
  require(mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof entity, model, &early));
  require(mda_WriteAppData(early, entity, &entity));
  EXPECT_EQ(mda_FreeAppData(early), 0);
  // The entity had a record in the table just freed, so deleting it must no longer reach for that
  // table.
  EXPECT_EQ(mda__FreePtr(0, entity), 0);

  require(mda_FreeModel(0, model));
  // The early table has left the list and the fixture's own remains, to be freed by the destructor
  // after its model.
  EXPECT_EQ(mda__AppDataList->count, 1);
}

class EntityLists : public ModelTest {
 protected:
  EntityLists() { require(mda_AllocateEntityList2(0, 2, model, &set)); }
  ~EntityLists() override { mda_FreeEntityList(set); }

  db_ptr ptr(int number) const { return MDA_MAKE_PTR(model, number); }

  void add(int list, const std::vector<int> &numbers) const {
    for (const int number : numbers) require(mda_AddToEntityList(set, list, ptr(number)));
  }

  /// The numbers from the cursor on.
  std::vector<int> rest(int list) const {
    std::vector<int> numbers;
    // Each call moves the list's cursor on, so the cursor is left at the end. A second call
    // returns nothing until the cursor is set back.
    for (db_ptr next = 0; mda_CycleEntityList(set, list, &next) != MDA_END_OF_LIST;) {
      numbers.push_back(static_cast<int>(MDA_PTR_NUMBER(next)));
    }
    return numbers;
  }

  // Sets the cursor back to the first member and leaves it at the end, so a test of the cursor
  // must come before this call. For {1, 2, 3} it expects last 3 and before_last 2; a single member
  // has a null before_last, and an empty list has both null.
  void expectList(int list, const std::vector<int> &numbers) const {
    const size_t size = numbers.size();
    set->cursor[list] = set->first[list];
    EXPECT_EQ(rest(list), numbers);
    EXPECT_EQ(set->count[list], std::ssize(numbers));
    EXPECT_EQ(set->last[list], size > 0 ? ptr(numbers[size - 1]) : MDA_NULL_PTR);
    EXPECT_EQ(set->before_last[list], size > 1 ? ptr(numbers[size - 2]) : MDA_NULL_PTR);
  }

  MdaEntityListSet *set = nullptr;
};

// Goes through the 24 orders of removing four members, one of them on another page. Each round
// empties the list, so the next can add the same numbers again.
TEST_F(EntityLists, StayLinkedThroughEveryOrderOfRemoval) {
  std::vector<int> order = {1, 2, 3, 5000};
  do {
    std::vector<int> numbers = {1, 2, 3, 5000};
    add(1, numbers);
    for (const int number : order) {
      ASSERT_EQ(mda_RemoveFromEntityList(set, 1, ptr(number)), 0);
      std::erase(numbers, number);
      expectList(1, numbers);
    }
  } while (std::ranges::next_permutation(order).found);
}

/// Members are appended in any order of their numbers: mostly just after the last, on the same page
/// of the side tables or the next, and otherwise anywhere. Each list stays what the same steps make
/// of a plain sequence, whose removals also follow the links back.
TEST_F(EntityLists, KeepTheOrderOfAnySequenceOfAppendsAndRemovals) {
  constexpr int kNumbers = 3 * MDA_PAGE_ENTRIES;
  std::mt19937 random(5);
  std::vector<int> lists[2];
  std::vector<bool> listed(kNumbers + 1);
  int last = 0;
  for (int step = 0; step < 20000; ++step) {
    const int list = static_cast<int>(random() % 2);
    if (random() % 3 != 0) {
      // Seven times in eight the number is one to three past the last one appended. If that is
      // beyond the range or already listed, one random draw replaces it, and the step is dropped
      // when that is taken too.
      int number = random() % 8 ? last + 1 + static_cast<int>(random() % 3)
                                : 1 + static_cast<int>(random() % kNumbers);
      if (number > kNumbers || listed[number]) number = 1 + static_cast<int>(random() % kNumbers);
      if (listed[number]) continue;
      add(list, {number});
      lists[list].push_back(number);
      listed[number] = true;
      last = number;
    } else if (!lists[list].empty()) {
      const auto at = lists[list].begin() + static_cast<ptrdiff_t>(random() % lists[list].size());
      ASSERT_EQ(mda_RemoveFromEntityList(set, list, ptr(*at)), 0);
      listed[*at] = false;
      lists[list].erase(at);
    }
    if (step % 1000 == 999) {
      for (const int each : {0, 1}) expectList(each, lists[each]);
    }
  }
  for (const int each : {0, 1}) expectList(each, lists[each]);
}

// The cursor is at member 1 when it is removed and must go on to 2. Having reached the end, it
// must stay there when 3 is appended.
TEST_F(EntityLists, TheCursorPassesARemovedEntryAndStaysAtTheEnd) {
  add(0, {1, 2});
  mda_RemoveFromEntityList(set, 0, ptr(1));
  EXPECT_THAT(rest(0), ElementsAre(2));
  add(0, {3});
  EXPECT_THAT(rest(0), IsEmpty());
}

TEST_F(EntityLists, IgnoreNonMembersAndRefuseDuplicates) {
  add(0, {1});
  add(1, {2, 3, 4});
  // The numbers 2, 3 and 4 are the start, middle and end of the other list; 5 and 5000 are in
  // neither.
  for (const int stranger : {2, 3, 4, 5, 5000}) {
    EXPECT_EQ(mda_RemoveFromEntityList(set, 0, ptr(stranger)), 0);
  }
  EXPECT_EQ(mda_RemoveFromEntityList(set, 1, ptr(1)), 0);
  // In the same list or in the other: an entity is in at most one list of a set.
  for (const int list : {0, 1}) {
    for (const int member : {1, 3}) {
      const auto addAgain = [&] {
        EXPECT_EQ(mda_AddToEntityList(set, list, ptr(member)), MDA_DUPLICATE_ENTLIST_ENTRY);
      };
      EXPECT_THAT(stderrOf(addAgain), HasSubstr("MDA_DUPLICATE_ENTLIST_ENTRY"));
    }
  }
  // The refusal of a duplicate is printed to stderr but leaves no entry among the recorded errors.
  EXPECT_THAT(takeErrors(), IsEmpty());
  EXPECT_EQ(mda_AddToEntityList(set, 2, ptr(9)), MDA_INVALID_ARG);
  expectList(0, {1});
  expectList(1, {2, 3, 4});
}

TEST_F(EntityLists, LoseAMemberThatGoesAwayAndStayWhole) {
  const auto reserve = [this] {
    db_ptr number = MDA_NULL_PTR;
    require(mda_ReserveEntity2(0, model, &number));
    return number;
  };
  const struct {
    const char *way;
    std::function<void(db_ptr)> remove;
  } ways[] = {
      {"deletion", [](db_ptr entity) { require(mda__FreePtr(0, entity)); }},
      {"deep deletion", [](db_ptr entity) { require(mda_DeepDeleteEntity(0, entity)); }},
      {"deleting unlock",
       [](db_ptr entity) {
         void *image = nullptr;
         require(mda_LockEntity(0, entity, &image));
         require(mda_UnlockEntity(MDA_DELETE, entity));
       }},
      {"renumbering", [&](db_ptr entity) { require(mda_ReplaceDbptr(0, entity, reserve())); }},
  };
  const auto number = [](db_ptr entity) { return static_cast<int>(MDA_PTR_NUMBER(entity)); };
  for (const auto &[way, remove] : ways) {
    SCOPED_TRACE(way);
    require(mda_ClearModel(0, model));
    std::vector<int> members;
    for (int i = 0; i < 5; ++i) members.push_back(number(createPoint(model)));
    const int alone = number(createPoint(model));
    add(1, members);
    add(0, {alone});
    // The cursor is put on a member that is about to go, so it has to pass on to members[2].
    set->cursor[1] = ptr(members[1]);

    // Removes a middle member and the last one, so the links as well as last and before_last have
    // to be mended. Either number may be handed out first afterwards.
    for (const int gone : {members[1], members[4]}) remove(ptr(gone));
    EXPECT_THAT(rest(1), ElementsAre(members[2], members[3]));
    expectList(1, {members[0], members[2], members[3]});

    // The numbers are handed out again, to entities that are in no list.
    const int heir = number(createPoint(model));
    EXPECT_TRUE(heir == members[4] || heir == members[1]) << heir;
    add(0, {heir});
    expectList(0, {alone, heir});
    ASSERT_EQ(mda_RemoveFromEntityList(set, 1, ptr(members[2])), 0);
    expectList(1, {members[0], members[3]});
    EXPECT_THAT(takeErrors(), IsEmpty());
  }

  require(mda_ClearModel(0, model));
  expectList(0, {});
  expectList(1, {});
  add(1, {number(createPoint(model))});
  expectList(1, {1});
}

TEST_F(EntityLists, ADispatchOverTheListReachesEveryMemberThatStays) {
  // The dispatcher deletes the member after the first, which the cursor has reached by then.
  static std::vector<db_ptr> members, visited;
  members.clear();
  visited.clear();
  for (int i = 0; i < 5; ++i) members.push_back(createPoint(model));
  for (const db_ptr member : members) require(mda_AddToEntityList(set, 0, member));
  MapInfo info = {};
  // Deletes members[1] during the first visit. The walk must neither visit it nor lose its way to
  // members[2].
  info.dispatch = [](db_ptr entity, MapInfo *) {
    visited.push_back(entity);
    return visited.size() == 1 ? mda__FreePtr(0, members[1]) : 0;
  };
  EXPECT_EQ(map_DispatchList(0, set, 0, &info), 0);
  EXPECT_THAT(visited, ElementsAre(members[0], members[2], members[3], members[4]));
  EXPECT_EQ(set->count[0], 4);
}

}  // namespace
}  // namespace vyx::testkit
