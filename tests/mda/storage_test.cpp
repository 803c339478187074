#include <array>
#include <random>
#include <set>
#include <sstream>

#include <vyx/map.h>

#include "testkit/model_test.h"
#include "tests/mda/full_disk.h"

namespace vyx::testkit {
namespace {

using namespace sample;

class Storage : public ModelKindTest {};
VYX_FOR_EACH_MODEL_KIND(Storage);

TEST_P(Storage, KeepsMoreEntitiesThanTheCacheHolds) {
  std::vector<db_ptr> parents;
  for (int i = 0; i < 100; ++i) {
    const db_ptr parent = createParent(model, {createLabel(model, std::to_string(i)), 0});
    change<Arrays>(parent, [&](Arrays &arrays) {
      arrays.grid[1][2] = i;
      setText(&arrays, arrays.names[1], std::string(i, 'n'));
    });
    parents.push_back(parent);
  }
  flushCache(model);
  for (int i = 0; i < 100; ++i) {
    const Locked<Arrays> parent(parents[i]);
    EXPECT_EQ(parent->grid[1][2], i);
    EXPECT_EQ(parent->names[0], nullptr);
    EXPECT_EQ(parent->names[1], std::string(i, 'n'));
    EXPECT_EQ(Locked<Label>(parent->children[0])->text, std::to_string(i));
    EXPECT_THAT(parentsOf(parent->children[0]), ElementsAre(parents[i]));
  }
  for (const db_ptr parent : parents) EXPECT_EQ(mda_DeepDeleteEntity(0, parent), 0);
  EXPECT_THAT(entitiesOf(model), IsEmpty());
}

TEST_P(Storage, KeepsAnEntityOfVeryManyBlocks) {
  constexpr int kNames = 20'000;
  const db_ptr entity = createParent(model, std::vector<db_ptr>(kNames));
  change<Arrays>(entity, [](Arrays &e) {
    for (int i = 0; i < kNames; ++i) setText(&e, e.names[i], std::to_string(i));
  });
  flushCache(model);
  const Locked<Arrays> e(entity);
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(e->names[i], std::to_string(i));
}

TEST_P(Storage, LocksNestUpTo255AndPinTheImage) {
  const db_ptr entity = createPoint(model, 1);
  void *first = nullptr;
  void *image = nullptr;
  require(mda_LockEntity(0, entity, &first));
  for (int i = 1; i < 255; ++i) require(mda_LockEntity(0, entity, &image));
  EXPECT_EQ(mda_LockEntity(0, entity, &image), MDA_TOO_MANY_LOCKS);
  EXPECT_EQ(image, nullptr);

  for (int i = 1; i < 255; ++i) {
    require(mda_UnlockEntity(0, entity));
    createPoint(model);
  }
  ASSERT_EQ(dirEntry(entity).Mloc, first);
  static_cast<Point *>(first)->x = 2;
  EXPECT_EQ(mda_MarkEntityModified(0, entity), 0);
  EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
  EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
  EXPECT_EQ(mda_MarkEntityModified(0, entity), MDA_NOT_RWLOCKED);
  flushCache(model);
  EXPECT_EQ(Locked<Point>(entity)->x, 2);
}

TEST_P(Storage, AForcedUnlockLeavesTheOtherLocksHarmless) {
  const db_ptr entity = createLabel(model, "kept");
  void *image = nullptr;
  for (int i = 0; i < 3; ++i) require(mda_LockEntity(0, entity, &image));
  EXPECT_EQ(mda_UnlockEntity(MDA_FORCE_UNLOCK, entity), 0);
  EXPECT_EQ(mda_UnlockEntity(MDA_FORCE_UNLOCK, entity), 0);
  flushCache(model);
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  EXPECT_STREQ(Locked<Label>(entity)->text, "kept");
}

TEST_P(Storage, InvalidatingGoesBackToTheStoredCopyIfThereIsOne) {
  Point *point = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  require(mda_AllocateEntity2(0, model, Point::kTf, slotOf(point), &entity));
  point->x = 1;
  if (!(GetParam() & MDA_NO_DELAYED_WRITE)) {
    EXPECT_EQ(mda_UnlockEntity(MDA_INVALIDATE, entity), MDA_NOLONGER_SUPPORTED);
    EXPECT_TRUE(dirEntry(entity).status & MDA_STATUS_RWLOCK);
    return;
  }
  EXPECT_EQ(mda_UnlockEntity(MDA_INVALIDATE, entity), 0);
  Locked<Point>(entity, MDA_INVALIDATE)->x = 2;
  EXPECT_EQ(Locked<Point>(entity)->x, 1);
}

/// Two models of a kind that take the same random steps, except that before each unlock in the
/// second an entity of a third model is locked and unlocked. The second then never unlocks the
/// entity that it locked last, which the first often does.
class Unlocks : public LibraryTest, public testing::WithParamInterface<int> {
 protected:
  /// What a caller can see of a number in a model.
  static std::string stateOf(int model, int64_t number) {
    const MdaModelRec &record = mda__Model[model];
    if (number >= record.next_number) return "unused";
    const MdaDirEntry &entry =
        record.dir_pages[number / MDA_PAGE_ENTRIES][number % MDA_PAGE_ENTRIES];
    std::string state = std::to_string(entry.status) + " " + std::to_string(entry.tf);
    if (entry.Mloc) state += " x=" + std::to_string(static_cast<const Point *>(entry.Mloc)->x);
    return state;
  }

  void detour() const {
    void *image = nullptr;
    require(mda_LockEntity(0, spare, &image));
    require(mda_UnlockEntity(0, spare));
  }

  const int direct = allocateModel(GetParam());
  const int indirect = allocateModel(GetParam());
  const db_ptr spare = createPoint(allocateModel(MDA_MEMORY_ONLY));
};
VYX_FOR_EACH_MODEL_KIND(Unlocks);

TEST_P(Unlocks, OfTheEntityLockedLastAreAsThoseOfAnyOther) {
  constexpr int kUnlockOptions[] = {0,
                                    0,
                                    0,
                                    MDA_MODIFIED,
                                    MDA_FORCE_UNLOCK,
                                    MDA_MODIFIED | MDA_FORCE_UNLOCK,
                                    MDA_INVALIDATE,
                                    MDA_DELETE};
  std::mt19937 random(20261229);
  int64_t numbers = 1;
  int64_t number = 1;
  for (int step = 0; step < 10000; ++step) {
    // Half the steps go on with the number before, so that an unlock often follows its lock.
    if (random() % 2) number = 1 + static_cast<int64_t>(random() % numbers);
    const int options = kUnlockOptions[random() % std::size(kUnlockOptions)];
    // The first model takes each step after the second, but each unlock before it, so that the
    // lock it took last is its own.
    const auto both = [&](auto call, bool unlock = false) {
      const int first_status = call(unlock ? direct : indirect);
      const std::vector<int> first_errors = takeErrors();
      const int second_status = call(unlock ? indirect : direct);
      ASSERT_EQ(first_status, second_status) << "step " << step;
      ASSERT_EQ(first_errors, takeErrors()) << "step " << step;
    };
    switch (const unsigned action = random() % 140; action % 7) {
      case 0:
        both([&](int model) {
          void *image = nullptr;
          db_ptr entity = MDA_NULL_PTR;
          const int status = mda_AllocateEntity2(options & MDA_MODIFIED ? MDA_LEAVE_UNLOCKED : 0,
                                                 model, Point::kTf, &image, &entity);
          if (!status) static_cast<Point *>(image)->x = step;
          return status;
        });
        numbers = mda__Model[direct].next_number;
        break;
      case 1:
      case 2:
        both([&](int model) {
          void *image = nullptr;
          const int status = mda_LockEntity(0, MDA_MAKE_PTR(model, number), &image);
          if (image && options & MDA_MODIFIED) static_cast<Point *>(image)->x = step;
          return status;
        });
        break;
      case 3:
      case 4:
      case 5:
        both(
            [&](int model) {
              if (model == indirect) detour();
              return mda_UnlockEntity(options, MDA_MAKE_PTR(model, number));
            },
            true);
        break;
      default:
        if (action == 6) {
          // Numbers are taken back while some of their entities are locked, whose unlocks then
          // find no entity.
          both([&](int model) { return mda_ClearModel(0, model); });
          numbers = 1;
        } else if (action % 14 == 13) {
          // The library's own steps lock and unlock too, and are remembered as any other.
          both([&](int model) { return mda__SetBackPtrs(0, MDA_MAKE_PTR(model, number)); });
        } else {
          both([&](int model) { return mda_MarkEntityModified(0, MDA_MAKE_PTR(model, number)); });
        }
    }
    ASSERT_EQ(stateOf(direct, number), stateOf(indirect, number)) << "step " << step;
    for (int64_t each = 1; step % 100 == 0 && each < numbers; ++each) {
      ASSERT_EQ(stateOf(direct, each), stateOf(indirect, each)) << "step " << step << ", #" << each;
    }
    ASSERT_EQ(mda__Model[direct].live_count, mda__Model[indirect].live_count) << "step " << step;
  }
}

TEST_P(Unlocks, OfAnEntityWhoseModelHasGoneFindNoEntity) {
  // Beyond the first page of the directory, which clearing frees, and in it, which it keeps.
  db_ptr last = MDA_NULL_PTR;
  for (int i = 0; i <= MDA_PAGE_ENTRIES; ++i) last = createPoint(direct, i);
  void *image = nullptr;
  require(mda_LockEntity(0, last, &image));
  require(mda_ClearModel(0, direct));
  EXPECT_EQ(mda_UnlockEntity(0, last), MDA_INVALID_PTR);

  const db_ptr first = createPoint(direct);
  require(mda_LockEntity(0, first, &image));
  require(mda_LockEntity(0, first, &image));
  require(mda_ClearModel(0, direct));
  EXPECT_EQ(mda_UnlockEntity(0, first), MDA_INVALID_PTR);

  ASSERT_EQ(createPoint(direct), first);
  require(mda_LockEntity(0, first, &image));
  require(mda_FreeModel(0, direct));
  EXPECT_EQ(mda_UnlockEntity(0, first), MDA_INVALID_PTR);
  EXPECT_EQ(takeErrors(), std::vector<int>(3, MDA_INVALID_PTR));

  // A new model in the same place, with an entity of the same number that nobody has locked.
  ASSERT_EQ(allocateModel(GetParam()), direct);
  ASSERT_EQ(createPoint(direct, 5), first);
  EXPECT_EQ(mda_UnlockEntity(0, first), 0);
  EXPECT_EQ(dirEntry(first).status & (MDA_STATUS_LOCK_COUNT | MDA_STATUS_RWLOCK), 0);
  EXPECT_EQ(Locked<Point>(first)->x, 5);
}

using Swapping = ModelTest;

bool isResident(db_ptr entity) { return dirEntry(entity).Mloc != nullptr; }

/// What lies at an offset in an entity's stored copy.
template <typename T>
T stored(db_ptr entity, int64_t offset) {
  T value;
  require(dof_ReadWrite(DOF_READ, mda__Model[MDA_PTR_MODEL(entity)].swap_file, sizeof value,
                        dirEntry(entity).Dloc + offset, &value));
  return value;
}

TEST_F(Swapping, EvictsTheLeastRecentlyUsedOf32) {
  const db_ptr first = createPoint(model);
  for (int i = 1; i < MDA_CACHE_SIZE; ++i) createPoint(model);
  EXPECT_EQ(dirEntry(first).Dloc, MDA_NOT_WRITTEN);
  createPoint(model);
  EXPECT_FALSE(isResident(first));
  EXPECT_NE(dirEntry(first).Dloc, MDA_NOT_WRITTEN);

  EXPECT_EQ(Locked(first + 1)->own, first + 1);
  createPoint(model);
  EXPECT_TRUE(isResident(first + 1));
  EXPECT_FALSE(isResident(first + 2));

  require(mda__FreePtr(0, first + 10));
  createPoint(model);
  EXPECT_TRUE(isResident(first + 3));
}

TEST_F(Swapping, WritesAtEvictionOnlyWhatWasModified) {
  const db_ptr entity = createPoint(model, 1);
  flushCache(model);
  Locked<Point>(entity)->x = 2;
  flushCache(model);
  EXPECT_EQ(Locked<Point>(entity)->x, 1);

  Locked<Point>(entity, MDA_MODIFIED)->x = 3;
  EXPECT_EQ(stored<Point>(entity, 40).x, 1);
  flushCache(model);
  EXPECT_EQ(stored<Point>(entity, 40).x, 3);

  const db_ptr written_at_once = createPoint(allocateModel(MDA_NO_DELAYED_WRITE), 4);
  EXPECT_EQ(stored<Point>(written_at_once, 40).x, 4);
  EXPECT_TRUE(isResident(written_at_once));
}

TEST_F(Swapping, StoresBlocksBackToBackWithPositionsForAddresses) {
  const db_ptr entity = create<Arrays>(model, [](Arrays &e) {
    setArray(&e, e.grid, 2, 3);
    e.grid[1][0] = 1.5;
    setArray(&e, e.names, 2);
    setText(&e, e.names[1], "abcd");
  });
  flushCache(model);

  constexpr int kText = 40 + sizeof(Arrays), kNames = kText + 48, kGrid = kNames + 56;
  constexpr int kNamesSlot = 40 + offsetof(Arrays, names), kGridSlot = 40 + offsetof(Arrays, grid);
  const int64_t start = dirEntry(entity).Dloc;
  const struct {
    int offset;
    int64_t size, slot, owner, next, kind_and_flags;
  } blocks[] = {{0, kText, 48, 2, start + kText, 0x0101},
                {kText, 48, kNamesSlot, 0, start + kNames, 0x0001},
                {kNames, 56, kGridSlot, 0, start + kGrid, 0x0001},
                {kGrid, 152, 0, 0xFFFFFFFF, -1, 0x0002}};
  for (const auto &block : blocks) {
    using Words = std::array<int64_t, 5>;
    EXPECT_THAT(stored<Words>(entity, block.offset),
                ElementsAre(block.size, block.slot, block.owner, block.next,
                            block.kind_and_flags << 32 | 0x4D424C4B));
  }
  EXPECT_EQ(stored<int32_t>(entity, kNames + 48), 1);
  EXPECT_EQ(stored<int32_t>(entity, kNamesSlot), 2);
  EXPECT_EQ(stored<int32_t>(entity, kGridSlot), 3);
  EXPECT_EQ(stored<char>(entity, kText + 43), 'd');
  EXPECT_EQ(stored<int32_t>(entity, kGrid + 84), 64);
  EXPECT_EQ(stored<double>(entity, kGrid + 40 + 64 + 24), 1.5);
}

TEST_F(Swapping, MovesAnEntityOnlyWhenItOutgrowsItsRoom) {
  const db_ptr entity = createLabel(model, std::string(100, 'a'));
  const auto locationWith = [&](size_t length) {
    change<Label>(entity, [&](Label &e) { setText(&e, e.text, std::string(length, 'b')); });
    flushCache(model);
    return dirEntry(entity).Dloc;
  };
  const int64_t first = locationWith(100);
  createPoint(model);
  EXPECT_EQ(locationWith(10), first);
  EXPECT_EQ(locationWith(100), first);
  EXPECT_NE(locationWith(1000), first);

  const db_ptr heir = createLabel(model, std::string(100, 'c'));
  flushCache(model);
  EXPECT_EQ(dirEntry(heir).Dloc, first);
}

/// A read comes straight from the swap file while the file's cache holds no change, and through
/// the cache otherwise. Whichever way an entity is read, it must be what was stored, with the cache
/// at its usual size, so small that it is always in turmoil, or large enough that long runs of
/// changed pages go to the file together; and with pages so small that an entity spans many, and
/// the file claims its room in many steps.
TEST_F(Swapping, ReadsBackWhatItStoredInAnyOrderAsTheFileGrowsAndChanges) {
  for (const auto &[buffers, page_size] : {std::pair{16, 4096}, {2, 4096}, {1, 512}, {80, 256}}) {
    MdaModelParams params = modelParams();
    params.swap_pages = buffers;
    params.swap_page_size = page_size;
    const int swapping = allocateModel(0, params);
    std::mt19937 random(buffers);
    const auto someText = [&](int number) {
      // Most chains are short; some fill pages, and many lie across the end of one.
      const size_t length = random() % 8 == 0 ? 300 + random() % 6000 : 1 + random() % 200;
      return std::to_string(number) + std::string(length, static_cast<char>('a' + random() % 26));
    };
    std::vector<std::pair<db_ptr, std::string>> kept;
    const auto expectKept = [&](size_t index) {
      const auto &[entity, text] = kept[index];
      ASSERT_EQ(Locked<Label>(entity)->text, text)
          << buffers << " buffers of " << page_size << " bytes, entity " << index;
    };
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 3000; ++i) {
        std::string text = someText(i);
        kept.emplace_back(createLabel(swapping, text), std::move(text));
      }
      // Each changed entity is read again once it has been stored, at random in between.
      std::vector<size_t> changed;
      for (int i = 0; i < 600; ++i) {
        changed.push_back(random() % kept.size());
        auto &[entity, text] = kept[changed.back()];
        text = someText(i);
        change<Label>(entity, [&](Label &e) { setText(&e, e.text, text); });
        expectKept(random() % kept.size());
        if (changed.size() > MDA_CACHE_SIZE) expectKept(changed[changed.size() - MDA_CACHE_SIZE]);
      }
      for (int i = 0; i < 3000; ++i) expectKept(random() % kept.size());
      for (size_t i = 0; i < kept.size(); ++i) expectKept(i);
    }
  }
}

/// The counts that the swap file prints at its close are those of a plain cache of 16 pages, to
/// which each stored entity is two writes: the size of its room, and just after that its blocks.
/// Since the file only grows, each page is loaded once, when it is first written.
TEST_F(Swapping, CountsItsTransfersAsAPlainCacheWould) {
  MdaModelParams params = modelParams();
  params.swap_stats = 1;
  const int counted = allocateModel(0, params);
  std::mt19937 random(7);
  std::vector<db_ptr> entities;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 400; ++i) {
    // A text of 4n - 1 characters fills its block to the end, so that the block's size is known.
    const size_t length = 4 * (1 + random() % 80) - 1;
    entities.push_back(createLabel(counted, std::string(length, 'a')));
    sizes.push_back(40 + int64_t{sizeof(Label)} + 40 + int64_t(length) + 1);
  }
  flushCache(counted);

  constexpr int64_t kPage = 4096;
  int64_t page_requests = 0;
  std::set<int64_t> pages;
  const auto request = [&](int64_t start, int64_t end) {
    for (int64_t page = start / kPage; page <= (end - 1) / kPage; ++page) {
      ++page_requests;
      pages.insert(page);
    }
  };
  for (size_t i = 0; i < entities.size(); ++i) {
    const int64_t location = dirEntry(entities[i]).Dloc;
    request(location - 8, location);
    request(location, location + sizes[i]);
  }

  std::istringstream printed(stdoutOf([&] { require(mda_FreeModel(0, counted)); }));
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(printed, line);) {
    std::istringstream words(line);
    std::vector<double> row;
    for (double number = 0; words >> number;) row.push_back(number);
    if (words.eof() && !row.empty()) rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], ElementsAre(16, kPage, 0, 800, 800, 0, testing::_, testing::_));
  const auto hits = static_cast<double>(page_requests - std::ssize(pages));
  EXPECT_THAT(rows[1], ElementsAre(page_requests, hits,
                                   testing::DoubleNear(100 * hits / page_requests, 0.005),
                                   std::ssize(pages) * kPage));
  EXPECT_EQ(*pages.rbegin() + 1, std::ssize(pages));
}

TEST_F(Swapping, AnEntityThatAnUnlockCannotDeleteTakesItsPlaceInTheCache) {
  const db_ptr child = createPoint(model, 1);
  createPoint(model, 0, child);
  void *image = nullptr;
  require(mda_LockEntity(0, child, &image));
  EXPECT_EQ(mda_UnlockEntity(MDA_DELETE | MDA_MODIFIED, child), MDA_HAS_PARENTS);
  EXPECT_THAT(takeErrors(), ElementsAre(MDA_HAS_PARENTS));
  for (int i = 0; i < MDA_CACHE_SIZE; ++i) createPoint(model);
  EXPECT_FALSE(isResident(child));
  EXPECT_EQ(Locked<Point>(child)->x, 1);
}

TEST_F(Swapping, AnEntityThatCannotBeStoredStaysUntilItCan) {
  char *stray = nullptr;
  const db_ptr entity = create<Label>(model, [&](Label &e) { setText(&e, stray, "stray"); });
  EXPECT_EQ(mda__FlushCache(model, mda__Model[model].cache_tail), MDA_BAD_MBLOCK);
  EXPECT_TRUE(mda_IsValidDbptr(entity));

  change<Label>(entity, [&](Label &e) { require(mda_Realloc(0, &e, stray, 6, slotOf(e.text))); });
  flushCache(model);
  EXPECT_STREQ(Locked<Label>(entity)->text, "stray");
}

/// Models whose swap files can meet a full disk.
class OnAFullDisk : public LibraryTest {
 protected:
  void SetUp() override {
    if (!FullDisk::possible()) GTEST_SKIP() << "This system cannot fill a disk for a test.";
  }

  /// A label whose text takes a page of the swap file of its own, so that storing it anew needs
  /// room.
  static db_ptr createLongLabel(int model, char letter) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    require(mda_AllocateEntity2(0, model, Label::kTf, &image, &entity));
    setText(image, static_cast<Label *>(image)->text, std::string(5000, letter));
    EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
    return entity;
  }

  static char letterOf(db_ptr entity) { return Locked<Label>(entity)->text[0]; }

  static int residents(int model) {
    int count = 0;
    for (const db_ptr entity : entitiesOf(model)) count += isResident(entity);
    return count;
  }

  FullDisk disk{dir};
};

TEST_F(OnAFullDisk, GoingBackFindsTheStateThatWasKept) {
  const int model = allocateModel(MDA_NO_DELAYED_WRITE);
  const db_ptr entity = createLabel(model, "1");
  disk.fill();
  void *image = nullptr;
  require(mda_LockEntity(0, entity, &image));
  setText(image, static_cast<Label *>(image)->text, std::string(10'000, '2'));
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), DOF_WRITE_ERR);
  EXPECT_THAT(takeErrors(), ElementsAre(DOF_WRITE_ERR));
  disk.free();

  require(mda_LockEntity(0, entity, &image));
  EXPECT_EQ(static_cast<Label *>(image)->text[0], '2');
  setText(image, static_cast<Label *>(image)->text, "3");
  EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED | MDA_INVALIDATE, entity), 0);
  EXPECT_FALSE(isResident(entity));
  EXPECT_EQ(Locked<Label>(entity)->text, std::string(10'000, '2'));
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(OnAFullDisk, EntitiesThatCannotBeStoredWaitAndHoldUpNoOther) {
  const int model = allocateModel();
  std::vector<db_ptr> entities;
  for (int i = 0; i < MDA_CACHE_SIZE; ++i) entities.push_back(createLongLabel(model, 'a'));

  // Each unlock finds the least recent entity unstored, and the disk full.
  disk.fill();
  for (int i = 0; i < 2 * MDA_CACHE_SIZE; ++i) entities.push_back(createLongLabel(model, 'b'));
  EXPECT_EQ(residents(model), 3 * MDA_CACHE_SIZE);
  EXPECT_EQ(letterOf(entities[0]), 'a');
  EXPECT_THAT(takeErrors(), testing::Each(DOF_WRITE_ERR));
  disk.free();

  entities.push_back(createLongLabel(model, 'c'));
  EXPECT_EQ(residents(model), MDA_CACHE_SIZE);
  for (size_t i = 0; i < entities.size(); ++i) {
    EXPECT_EQ(letterOf(entities[i]), i < MDA_CACHE_SIZE        ? 'a'
                                     : i + 1 < entities.size() ? 'b'
                                                               : 'c');
  }
  EXPECT_EQ(residents(model), MDA_CACHE_SIZE);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

/// A swap file of many pages holds room for a few more, so that it may go on storing for a while
/// once the disk is full. When that room runs out, the entities wait as any do, and none is lost.
TEST_F(OnAFullDisk, ALargeFileUsesUpItsRoomAndLosesNothing) {
  const int model = allocateModel();
  std::vector<std::pair<db_ptr, std::string>> kept;
  const auto createSome = [&](int count, char letter) {
    for (int i = 0; i < count; ++i) {
      std::string text(1 + i % 300, letter);
      kept.emplace_back(createLabel(model, text), std::move(text));
    }
  };
  createSome(3000, 'a');
  disk.fill();
  createSome(3000, 'b');
  const std::vector<int> errors = takeErrors();
  EXPECT_THAT(errors, testing::Not(IsEmpty()));
  EXPECT_THAT(errors, testing::Each(DOF_WRITE_ERR));
  disk.free();

  createSome(1, 'c');
  EXPECT_EQ(residents(model), MDA_CACHE_SIZE);
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(Locked<Label>(kept[i].first)->text, kept[i].second) << i;
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(OnAFullDisk, ACommittedGenericCopyLeavesWhatALoopThatAlsoLocksTheCopyLeaves) {
  // While entities wait for room, the lock of a walk over the copy stores them again, and fails
  // again; the commit and then the keeping of the output each take one. They may leave it out only
  // where it would change nothing, so a loop that always takes both must see the same failures and
  // leave the same entities in memory.
  const int source = allocateModel(MDA_MEMORY_ONLY);
  std::vector<db_ptr> sources;
  for (int i = 0; i < 3 * MDA_CACHE_SIZE; ++i) {
    sources.push_back(createLabel(source, std::string(5000, static_cast<char>('a' + i % 26))));
  }
  const int dispatched = allocateModel();
  const int by_hand = allocateModel();
  MapInfo info = {};
  require(map_InitMapInfo(0, &info));
  require(map_CreateTable(0, &info.table));
  require(map_DefineGenericMappings(MAP_GENERIC_COPY, info.table, ddf()));
  require(
      map_EnableMapping(0, info.table, "label copy", MAP_MODEL, dispatched, MAP_COMMIT, MAP_END));

  for (size_t i = 0; i < sources.size(); ++i) {
    if (i == MDA_CACHE_SIZE) disk.fill();
    if (i == 2 * MDA_CACHE_SIZE + MDA_CACHE_SIZE / 2) disk.free();
    const int dispatch_status = map_DispatchEntity(sources[i], &info);
    const std::vector<int> dispatch_errors = takeErrors();

    void *image = nullptr;
    void *copy = nullptr;
    db_ptr created = MDA_NULL_PTR;
    require(mda_LockEntity(0, sources[i], &image));
    require(mda_CopyEntity2(0, by_hand, nullptr, image, &copy));
    require(mda_UnlockEntity(0, sources[i]));
    EXPECT_EQ(mda_CreateEntity(MDA_SET_BACKPTRS, copy, &created), dispatch_status) << i;
    for (int walk = 0; walk < 2; ++walk) {
      if (mda_LockEntity(0, created, &image) == 0) mda_UnlockEntity(0, created);
    }
    EXPECT_EQ(takeErrors(), dispatch_errors) << i;
    EXPECT_EQ(residents(dispatched), residents(by_hand)) << i;
  }
  require(map_DeleteTable(0, info.table));
  for (const int target : {dispatched, by_hand}) {
    ASSERT_EQ(entitiesOf(target).size(), sources.size());
    EXPECT_EQ(letterOf(entitiesOf(target).back()), 'a' + (sources.size() - 1) % 26);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(OnAFullDisk, ADeletionSucceedsAndItsRoomIsGivenBackLater) {
  if (!FullDisk::possible(true)) GTEST_SKIP() << "This system cannot refuse every write.";
  MdaModelParams params = modelParams();
  params.swap_pages = 1;
  const int model = allocateModel(0, params);
  const db_ptr entity = createLongLabel(model, 'a');
  flushCache(model);
  const int64_t room = dirEntry(entity).Dloc;
  // The page of its room is evicted, and the one buffer then holds a changed page.
  createLongLabel(model, 'b');
  flushCache(model);

  disk.fill(true);
  EXPECT_EQ(mda__FreePtr(0, entity), 0);
  EXPECT_FALSE(mda_IsValidDbptr(entity));
  EXPECT_THAT(takeErrors(), ElementsAre(DOF_WRITE_ERR));
  disk.free();

  const db_ptr heir = createLongLabel(model, 'c');
  flushCache(model);
  EXPECT_EQ(dirEntry(heir).Dloc, room);
  EXPECT_EQ(letterOf(heir), 'c');
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
