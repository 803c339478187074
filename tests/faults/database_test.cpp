// The entity database.

#include "tests/faults/model.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using Database = ModelSweep;
// The parameter is the set of option flags a model is created with, so each TEST_P below runs once
// for each entry of Database::options().
INSTANTIATE_TEST_SUITE_P(, Database, Database::options(), Database::name);

int ignoreEvent(int /*event*/, db_ptr * /*entity*/) { return 0; }

TEST_P(Database, ModelsAndTheirTables) {
  sweep([] {
    const MdaModelParams params = modelParams();
    beginFaults();
    int32_t model = 0;
    INSIST(mda_AllocateModel(GetParam(), &params, &model));
    // The first model is expected to get number 1 in each run of the sweep, which is why the body
    // ends by freeing its model.
    EXPECT_EQ(model, 1);
    INSIST(mda_SetCallBack(0, model, MDA_EVENT_CREATED, ignoreEvent));
    mpm_ClearStack(0);
    // The result of setting the tolerance isn't looked at. The stack is cleared just before, so a
    // nonzero mpm__LastError below can only come from the two tolerance calls, and only such an
    // error excuses a value other than 0.5.
    mda_SetTol2(model, "gap", 0.5);
    EXPECT_TRUE(mda_GetTol2(model, "gap") == 0.5 || mpm__LastError != 0);

    db_ptr entity = MDA_NULL_PTR;
    for (int i = 0; i < MDA_PAGE_ENTRIES; ++i) INSIST(mda_ReserveEntity2(0, model, &entity));
    // Numbers start at 1 and leave no gaps, so the last reservation has the number
    // MDA_PAGE_ENTRIES. That is the first number beyond the first page of entries.
    EXPECT_EQ(entity, MDA_MAKE_PTR(model, MDA_PAGE_ENTRIES));

    MdaAppData *table = nullptr;
    // Far beyond the numbers reserved above, so the table has to make room for an entry in a
    // region it has not touched yet.
    const db_ptr distant = MDA_MAKE_PTR(model, 5'000'000);
    db_ptr read = MDA_NULL_PTR;
    INSIST(mda_AllocateAppData2(MDA_APPDATA_ZERO, sizeof entity, model, &table));
    INSIST(mda_WriteAppData(table, distant, &entity));
    INSIST(mda_ReadAppData(table, distant, &read));
    EXPECT_EQ(read, entity);
    // The table was allocated for this model, so it goes before the model is cleared and freed.
    mda_FreeAppData(table);

    INSIST(mda_ClearModel(0, model));
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  });
}

/// A client that carries on through every failure, and remembers what the model has accepted.
class Client {
 public:
  explicit Client(int model) : model_(model) {}

  // Tests compare this with inspect(model). An entity belongs here from the moment the model takes
  // it until its removal takes effect.
  const Contents &accepted() const { return accepted_; }

  /// Fills an image and hands it over. It refers to the first entity.
  void create(const std::string &text) {
    void *image = nullptr;
    if (!succeeds(mda_MallocEntity2(MDA_DEFAULT_FIELDS, model_, Scalars::kTf, &image))) return;
    setText(image, text);
    // The map is ordered, so this is the accepted entity with the lowest number. remove() spares
    // that one, because others point to it. The very first image refers to nothing.
    if (!accepted_.empty()) static_cast<Scalars *>(image)->point = accepted_.begin()->first;
    // Taken before the handover, because the image belongs to the model once mda_CreateEntity()
    // succeeds. If the call fails, the image is still the client's: it must be unchanged, and has
    // to be freed here.
    const Content content = contentOf(image);

    db_ptr entity = MDA_NULL_PTR;
    if (succeeds(mda_CreateEntity(MDA_SET_BACKPTRS, image, &entity))) {
      accepted_[entity] = content;
    } else {
      EXPECT_EQ(contentOf(image), content);
      mda_FreeEntity(0, image);
    }
  }

  /// Fills an entity that the model has made.
  void allocate(const std::string &text) {
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    // A new entity comes with its image locked, so fill() can write to it at once and ends by
    // unlocking it. If the call fails there is nothing to unlock or to record.
    if (succeeds(mda_AllocateEntity2(0, model_, Scalars::kTf, &image, &entity))) {
      fill(entity, image, text);
    }
  }

  void change(db_ptr entity, const std::string &text) {
    void *image = nullptr;
    // A number whose creation failed, or that has been removed, is passed over without a call to
    // the model. Once the lock is held, fill() gives it back.
    if (!accepted_.contains(entity) || !succeeds(mda_LockEntity(0, entity, &image))) return;
    EXPECT_EQ(contentOf(image), accepted_[entity]);
    fill(entity, image, text);
  }

  void remove(db_ptr entity) {
    // The look-up comes first, so begin() is never dereferenced on an empty map.
    if (!accepted_.contains(entity) || entity == accepted_.begin()->first) return;
    // Failing to release its room in the swap file is reported too.
    if (succeeds(mda__FreePtr(0, entity)) || mda_IsDeleted(entity)) accepted_.erase(entity);
  }

 private:
  static void setText(void *image, const std::string &text) {
    // A failure is let pass. Callers record contentOf() afterwards, so the expectation is whatever
    // text the image really holds.
    succeeds(mda_Strdup(0, image, text.c_str(), &static_cast<Scalars *>(image)->text));
  }

  void fill(db_ptr entity, void *image, const std::string &text) {
    setText(image, text);
    // Recorded while the lock is still held, since the image may leave memory once it is unlocked.
    accepted_[entity] = contentOf(image);
    succeeds(mda_UnlockEntity(MDA_MODIFIED, entity));  // The change stands whatever the result.
  }

  int model_;
  Contents accepted_;
};

TEST_P(Database, KeepsEveryEntityThatItAccepted) {
  sweep([] {
    const int model = newModel(GetParam());
    Client client(model);
    beginFaults();
    // Eight more than the cache holds, so a model with a swap file has to move some of them out
    // and read them back later.
    for (int i = 0; i < MDA_CACHE_SIZE + 8; ++i) {
      const std::string text = "entity " + std::to_string(i);
      // Even rounds hand over an image of the client's and odd rounds fill one of the model's.
      // Round 0 therefore creates the entity that later ones refer to.
      i % 2 ? client.allocate(text) : client.create(text);
    }
    for (int number = 1; number <= 16; ++number) {
      // Some outgrow their room in the swap file, and some are overwritten where they lie.
      client.change(MDA_MAKE_PTR(model, number), std::string(number % 2 ? 200 : 2, 'a' + number));
      // Removes 11, 15, 19 and 23 when number is 4, 8, 12 and 16. The later change() of 11 or 15
      // does nothing, unless the creation at 8 has taken that number again.
      if (number % 4 == 0) client.remove(MDA_MAKE_PTR(model, number + 7));
      if (number % 8 == 0) client.create("under a number used before");
    }
    EXPECT_EQ(inspect(model), client.accepted());

    // A second reading finds in the file what the first still found in memory.
    for (int i = 0; i < MDA_CACHE_SIZE; ++i) client.allocate("after the fault");
    EXPECT_EQ(inspect(model), client.accepted());
  });
}

/// A swap file of many small pages claims its room a few pages at a time, and sends its changed
/// pages to the disk in runs. Whatever fails, in a claim, in a run or in a page written alone, the
/// model keeps every entity that it accepted.
TEST_P(Database, KeepsEveryEntityInASwapFileOfManyPages) {
  if (GetParam() & MDA_MEMORY_ONLY) GTEST_SKIP() << "Such a model has no swap file.";
  sweep([] {
    MdaModelParams params = modelParams();
    // Six pages of 128 bytes are soon used up, so the file must grow again and again. A text of
    // 300 characters cannot fit in fewer than three pages.
    params.swap_pages = 6;
    params.swap_page_size = 128;
    const int model = newModel(GetParam(), params);
    Client client(model);
    beginFaults();
    for (int i = 0; i < MDA_CACHE_SIZE + 40; ++i) {
      client.create(std::string(i % 4 ? 10 : 300, static_cast<char>('a' + i % 26)));
    }
    for (int number = 1; number <= 30; number += 3) {
      // Visits 1, 4, 7 and so on up to 28. The odd ones grow to 400 characters and need new room,
      // while the even ones shrink to 3.
      client.change(MDA_MAKE_PTR(model, number), std::string(number % 2 ? 400 : 3, 'z'));
    }
    EXPECT_EQ(inspect(model), client.accepted());
  });
}

using EntityMemory = Sweep;

TEST_F(EntityMemory, ArraysAndStrings) {
  sweep([] {
    const int model = newModel(MDA_MEMORY_ONLY);
    void *image = nullptr;
    beginFaults();
    INSIST(mda_MallocEntity2(0, model, Arrays::kTf, &image));
    Arrays &arrays = *static_cast<Arrays *>(image);
    // The count is set first because fitArrays() sizes the arrays by it.
    arrays.n = 36;
    INSIST(fitArrays(image));
    for (int i = 0; i < arrays.n; ++i) INSIST(mda_Strdup(0, image, "name", &arrays.names[i]));
    INSIST(mda_Strdup(0, image, "moved", &arrays.names[1]));
    // After the swap the order of the pointers differs from the order in which the texts were
    // allocated. A duplicate that matched texts by position would give names[0] the wrong one.
    std::swap(arrays.names[0], arrays.names[1]);
    arrays.grid[1][2] = 12;

    void *copy = nullptr;
    INSIST(mda_DuplicateEntity2(0, model, image, &copy));
    EXPECT_EQ(contentOf(copy), contentOf(image));
    // The original goes first, so the checks below would touch freed memory if the copy still
    // shared any of it.
    mda_FreeEntity(0, image);

    Arrays &resized = *static_cast<Arrays *>(copy);
    // Grows from 36 to 40 and then shrinks to 2. Row 1 and name 0 lie within both sizes, so their
    // values must survive each time.
    for (const int n : {40, 2}) {
      resized.n = n;
      INSIST(fitArrays(copy));
      EXPECT_STREQ(resized.names[0], "moved");
      EXPECT_EQ(resized.grid[1][2], 12);
    }
    mda_FreeEntity(0, copy);
  });
}

TEST_F(EntityMemory, Containers) {
  sweep([] {
    const int model = newModel(MDA_MEMORY_ONLY);
    const db_ptr child = buildAssembly(model).root;
    const std::vector children(8, child);
    OlmListHdr *list = olm_CreateList(0, sizeof child, 3, nullptr);
    void *image = nullptr;
    db_ptr entity = MDA_NULL_PTR;
    mda_AllocateEntity2(0, model, Arrays::kTf, &image, &entity);
    Arrays &group = *static_cast<Arrays *>(image);

    // The assembly, the list and the locked entity are made before this, so faults strike only the
    // two copying calls and the clearing up.
    beginFaults();
    if (succeeds(mda_CopyToOList(0, list, children.size(), children.data()))) {
      INSIST(mda_CopyFromOList(MDA_SET_BACKPTRS, image, list, &group.n,
                               reinterpret_cast<void **>(&group.children)));
      EXPECT_EQ(contentOf(image).references, children);
    }
    mda_UnlockEntity(MDA_MODIFIED, entity);
    olm_DeleteList(0, list);
    inspect(model);
  });
}

TEST_P(Database, DeepCopy) {
  sweep([this] {
    const int model = newModel(GetParam());
    const db_ptr root = buildAssembly(model).root;
    void *image = nullptr, *copy = nullptr;
    ASSERT_EQ(mda_LockEntity(0, root, &image), 0);
    mda_AllocateAppData2(MDA_APPDATA_NULLPTR, sizeof(db_ptr), model, &mda__EntityTrackingData);

    beginFaults();
    db_ptr copied = MDA_NULL_PTR;
    if (succeeds(mda_CopyEntity2(MDA_COPY_REGISTER, model, nullptr, image, &copy))) {
      // The copy is registered in the model and comes back locked, so its own number is needed to
      // unlock it. A failed copy leaves copied null, and the comparison below is skipped.
      copied = static_cast<MdaEntityHdr *>(copy)->own;
      succeeds(mda_UnlockEntity(0, copied));
    }
    succeeds(mda_UnlockEntity(0, root));
    // The global is reset before the table is freed, so the next run of the sweep doesn't find a
    // dangling pointer.
    mda_FreeAppData(std::exchange(mda__EntityTrackingData, nullptr));

    Contents contents = inspect(model);
    EXPECT_TRUE(!copied || isCopy(contents, copied, assembled, root));
    // Copies get numbers above those of the originals. Cutting off everything past the highest
    // original, including what a failed copy may have left, shows whether the originals are
    // untouched.
    contents.erase(contents.upper_bound(assembled.rbegin()->first), contents.end());
    EXPECT_EQ(contents, assembled);
  });
}

TEST_P(Database, DeepDeletion) {
  for (const int options : {0, MDA_DELETE_ALL_CHILDREN}) {
    sweep([&] {
      const int model = newModel(GetParam());
      const Assembly assembly = buildAssembly(model);
      beginFaults();
      const bool deleted = succeeds(mda_DeepDeleteEntity(options, assembly.root));

      const Contents contents = inspect(model);
      // Children are made before their parents, so the root's whole tree has numbers up to the
      // root's. The shared child is the exception: it goes only if all children are to be deleted.
      const auto isDoomed = [&](db_ptr entity) {
        return entity == assembly.shared ? options != 0 : entity <= assembly.root;
      };
      for (const auto &[entity, before] : assembled) {
        // A deletion that succeeded must have removed exactly the doomed entities. After a failure
        // a doomed one may be there or not, but the others must all remain.
        if (deleted || !isDoomed(entity)) {
          EXPECT_EQ(contents.contains(entity), !isDoomed(entity));
        }
        if (!contents.contains(entity)) continue;

        // What survives may only have lost references, and has none to what is gone.
        const Content &after = contents.at(entity);
        EXPECT_EQ(after.values, before.values);
        EXPECT_TRUE(
            std::ranges::equal(after.references, before.references, [&](db_ptr now, db_ptr was) {
              // A reference is either unchanged, with its target still present, or null. Null is
              // allowed only if the target or the entity holding it was doomed. The lists must
              // also be of equal length.
              return now ? now == was && contents.contains(now) : isDoomed(was) || isDoomed(entity);
            }));
      }
    });
  }
}

TEST_P(Database, Renumbering) {
  sweep([this] {
    const int model = newModel(GetParam());
    const Assembly assembly = buildAssembly(model);
    db_ptr number = MDA_NULL_PTR;  // One for which the side tables have no page yet.
    while (MDA_PTR_NUMBER(number) < MDA_PAGE_ENTRIES) mda_ReserveEntity2(0, model, &number);
    beginFaults();
    // A failed renumbering must change nothing, so that the same call can simply be made again.
    if (!succeeds(mda_ReplaceDbptr(0, assembly.loops, number))) {
      EXPECT_EQ(inspect(model), assembled);
      ASSERT_EQ(mda_ReplaceDbptr(0, assembly.loops, number), 0);
    }
    // Renumbering leaves the root's reference at the old number, so this second step points it to
    // the new one. It is a lambda because it may have to run twice.
    const auto redirect = [&] {
      return mda_ModifyParents(0, 1, &assembly.root, assembly.loops, number);
    };
    // If it was the unlock that failed, there is nothing left to redirect.
    if (!succeeds(redirect()) && inspect(model)[assembly.root].references[0] != number) {
      EXPECT_EQ(redirect(), 0);
    }

    Contents expected = assembled;
    // The content is copied to the new number before the old entry is erased.
    expected[number] = expected[assembly.loops];
    expected.erase(assembly.loops);
    expected[assembly.root].references[0] = number;
    EXPECT_EQ(inspect(model), expected);
  });
}

TEST_P(Database, BackPointers) {
  sweep([this] {
    const int model = newModel(GetParam());
    const Assembly assembly = buildAssembly(model);
    beginFaults();
    INSIST(mda_SetBackPtrs(0, model));

    int32_t count = 0;
    db_ptr *parents = nullptr;
    INSIST(mda_GetParentsByTF(0, assembly.shared, Structures::kTf, &count, &parents));
    // The parent is listed once for each of its references, so the 17 references from loops to the
    // shared child give 17 equal entries.
    EXPECT_EQ(std::vector(parents, parents + count), std::vector(17, assembly.loops));
    vyx_Free(0, parents);

    const db_ptr deepest = assembly.loops + 1;
    db_ptr ancestor = MDA_NULL_PTR;
    mpm_ClearStack(0);
    mda_FindParentByTF(0, deepest, Arrays::kTf, &ancestor);
    // The search reports failure only through the last error, hence the cleared stack. It must
    // find the root or, after an error, leave the ancestor null.
    EXPECT_EQ(ancestor, succeeds(mpm__LastError) ? assembly.root : MDA_NULL_PTR);
    EXPECT_EQ(inspect(model), assembled);
  });
}

TEST_P(Database, ChecksAndDumpsChangeNothing) {
  sweep([this] {
    const int model = newModel(GetParam());
    const Assembly assembly = buildAssembly(model);
    mda__DbgFile = std::fopen("/dev/null", "w");
    beginFaults();
    const int status = mda_DbgCheckBackPtrs(0, model);
    // The check may fail for want of memory or a file, but it must never report bad back pointers
    // in an assembly that is sound.
    EXPECT_TRUE(succeeds(status) || status != MDA_BAD_BACKPTRS);
    mda_DbgCheckEntity(assembly.loops);
    succeeds(mda_DbgDumpEntity(0, assembly.root));
    mpm_Fprintf(mda__DbgFile, "%<OrigDesc> %<ErrorSummary>", assembly.shared);
    // The exchange happens before the close, so the global never refers to a closed stream.
    std::fclose(std::exchange(mda__DbgFile, stdout));
    EXPECT_EQ(inspect(model), assembled);
  });
}

TEST_F(EntityMemory, TheEditor) {
  // Gives a string, whose first and last characters stand for quotes, and then a count on which
  // two arrays and many references depend.
  for (const int count : {2, 20}) {
    sweep([count] {
      const int model = newModel(MDA_MEMORY_ONLY);
      const db_ptr loops = buildAssembly(model).loops;
      std::string input = "\n0edited0\n\n\n" + std::to_string(count) + "\nd\n";
      // The stream reads straight from input, which therefore has to outlive it. The real stdin is
      // kept and put back after the edit.
      FILE *const console = std::exchange(stdin, fmemopen(input.data(), input.size(), "r"));
      mda__DbgFile = std::fopen("/dev/null", "w");
      beginFaults();
      const bool edited = succeeds(mda_DbgEditEntity(0, loops));
      endFaults();
      std::fclose(std::exchange(stdin, console));
      std::fclose(std::exchange(mda__DbgFile, stdout));

      if (!edited) mda_SetBackPtrs(0, model);  // Bringing them up to date takes memory too.
      const Content content = inspect(model)[loops];
      if (edited) {
        EXPECT_THAT(content.values, HasSubstr("edited"));
        // There are 17 references at most, so a count of 2 leaves 2 and a count of 20 leaves 17.
        EXPECT_EQ(std::ssize(content.references), std::min(count, 17));
      }
    });
  }
}

}  // namespace
}  // namespace vyx::testkit
