// A swapping model, however small its cache and its pages, must answer every call as a memory-only
// model answers it. Pairs of models take the same random steps, and each answer and each state
// that a caller can see is compared after every step. VYX_PAIRED_STEPS lengthens a run by hand.

#include <cstdlib>
#include <random>
#include <sstream>

#include "testkit/model_test.h"

namespace vyx::testkit {
namespace {

using namespace sample;

// Drives two models through one seeded series of operations. The fixture builds the pair for a
// Kind, memory-only at index 0 and swapping at index 1, and every array of two keeps that order. A
// step draws its random values once, runs on side 0 and then on side 1, and writes statuses and
// entity numbers into a text per side; these texts and the event logs that record fills must
// match. At some steps, and at the end, stateOf renders both models for a fuller comparison. The
// callback reaches the fixture through the globals events and paired, so only one fixture may be
// alive at a time.
struct Kind {
  // When false, both models are allocated with MDA_NO_DELAYED_WRITE.
  bool delayed;
  bool backptrs;
  int places;  // Of the swapping model's cache.
};

/// What the callbacks of each model of a pair were told, in order.
std::vector<std::string> *events = nullptr;
// Model numbers of the current pair, by which record picks the log: the swapping model's events go
// to index 1, those of the other to index 0.
int paired[2] = {};

// Logs "event:number" and sometimes acts on the entity numbered one higher. Whatever it does
// depends only on the event, the number and the state of the model, so two models that agree get
// the same interference. It does nothing while events is null.
int record(int event, db_ptr *entity) {
  if (!events) return 0;
  const int64_t number = MDA_PTR_NUMBER(*entity);
  std::vector<std::string> &log = events[MDA_PTR_MODEL(*entity) == paired[1]];
  log.push_back(std::to_string(event) + ":" + std::to_string(number));
  // Some callbacks change or delete another entity, as the number of this one says.
  const db_ptr neighbour = MDA_MAKE_PTR(MDA_PTR_MODEL(*entity), number + 1);
  // The neighbour may be deleted or not handed out yet, hence the validity check. Number 10
  // changes 11 when modified; when created it goes to the other branch instead, as 10 % 7 is 3,
  // and deletes 11.
  if (event == MDA_EVENT_MODIFIED && number % 5 == 0 && mda_IsValidDbptr(neighbour)) {
    void *image = nullptr;
    std::string answer = " lock " + std::to_string(mda_LockEntity(0, neighbour, &image));
    if (image && static_cast<MdaEntityHdr *>(image)->tf == Point::kTf) {
      static_cast<Point *>(image)->y += 1;
    }
    if (image) answer += " unlock " + std::to_string(mda_UnlockEntity(MDA_MODIFIED, neighbour));
    // If the lock or unlock raised events of its own, the last entry is by now one of those and
    // not the entry pushed above. Both sides append by the same rule, so the logs stay comparable.
    log.back() += answer;
  } else if (event != MDA_EVENT_DELETED && number % 7 == 3 && mda_IsValidDbptr(neighbour)) {
    // The right side of += is evaluated before log.back(), so entries that the deletion pushes
    // cannot leave a dangling reference to a string of a vector that has grown.
    log.back() += " delete " + std::to_string(mda_DeepDeleteEntity(0, neighbour));
  }
  return 0;
}

class PairedModels : public LibraryTest, public testing::WithParamInterface<Kind> {
 protected:
  // Both models get the same parameters apart from the swap settings, so that a difference in
  // their answers comes from swapping.
  PairedModels() {
    MdaModelParams params = modelParams();
    params.want_backptrs = GetParam().backptrs;
    const int delay = GetParam().delayed ? 0 : MDA_NO_DELAYED_WRITE;
    models[0] = allocateModel(MDA_MEMORY_ONLY | delay, params);
    params.swap_pages = 1;
    params.swap_page_size = 128;
    models[1] = allocateModel(delay, params);
    // The places beyond the first few are never used.
    MdaModelRec &swapping = mda__Model[models[1]];
    // Only the size is lowered and the array stays as allocated, so places must not exceed the
    // size that the model was given. The places are then linked afresh, as the old links could
    // lead beyond the new end. Three places get the links (-1, 1), (0, 2) and (1, -1), with head 0
    // and tail 2; a single place gets (-1, -1) and is both head and tail.
    swapping.cache_size = GetParam().places;
    for (int16_t i = 0; i < swapping.cache_size; ++i) {
      swapping.cache[i] = {MDA_NULL_PTR, static_cast<int16_t>(i - 1),
                           static_cast<int16_t>(i + 1 < swapping.cache_size ? i + 1 : -1)};
    }
    swapping.cache_head = 0;
    swapping.cache_tail = static_cast<int16_t>(swapping.cache_size - 1);
    for (int side = 0; side < 2; ++side) {
      for (const int event : {MDA_EVENT_MODIFIED, MDA_EVENT_DELETED, MDA_EVENT_CREATED}) {
        require(mda_SetCallBack(0, models[side], event, record));
      }
      require(mda_AllocateEntityList2(0, 2, models[side], &lists[side]));
      require(mda_AllocateAppData2(0, sizeof(int64_t), models[side], &tables[side]));
    }
    paired[0] = models[0];
    paired[1] = models[1];
    // Set last, when paired already tells the two sides apart.
    events = log;
  }
  ~PairedModels() override {
    // The logs die with this object while the callbacks stay registered, so an event raised during
    // the teardown must find null here.
    events = nullptr;
    for (int side = 0; side < 2; ++side) {
      mda_FreeEntityList(lists[side]);
      mda_FreeAppData(tables[side]);
    }
  }

  /// Everything that a caller can see of a model, with its own number left out.
  std::string stateOf(int side) {
    const int model = models[side];
    const MdaModelRec &record = mda__Model[model];
    std::ostringstream state;
    state << "live " << record.live_count << " next " << record.next_number << "\n";
    // Every number handed out so far is visited, deleted and reserved ones too, since their
    // validity and table values must also agree.
    for (int64_t number = 1; number < record.next_number; ++number) {
      const db_ptr entity = MDA_MAKE_PTR(model, number);
      state << number << ": " << mda_IsValidDbptr(entity) << mda_IsDeleted(entity);
      if (mda_IsValidDbptr(entity)) {
        void *image = nullptr;
        const int status = mda_LockEntity(0, entity, &image);
        state << " lock " << status;
        if (image) {
          const auto &header = *static_cast<MdaEntityHdr *>(image);
          state << " tf " << header.tf << " orig " << MDA_PTR_NUMBER(header.orig);
          if (header.tf == Point::kTf) {
            const auto &point = *static_cast<Point *>(image);
            state << " x " << point.x << " y " << point.y << " next " << MDA_PTR_NUMBER(point.next);
          } else {
            // The steps create only points and labels, so whatever is not a point is read as a
            // label. A further type in the steps needs a branch of its own here.
            const char *text = static_cast<Label *>(image)->text;
            state << " text " << (text ? text : "(null)");
          }
          state << " unlock " << mda_UnlockEntity(0, entity);
        }
        if (GetParam().backptrs) {
          state << " parents";
          for (const db_ptr parent : parentsOf(entity)) state << " " << MDA_PTR_NUMBER(parent);
        }
      }
      // The steps write only values from 0 up, so a -1 in the text means that the read left the
      // value alone.
      int64_t value = -1;
      state << " table " << mda_ReadAppData(tables[side], entity, &value) << " " << value << "\n";
    }
    // First the model's own lists, then those that the client allocated.
    for (MdaEntityListSet *set : {record.entity_lists, lists[side]}) {
      for (int list = 0; list < set->n_lists; ++list) {
        // A list with no count but a first member is still printed, because the two contradict
        // each other.
        if (set->count[list] == 0 && set->first[list] == MDA_NULL_PTR) continue;
        state << "list " << list << " (" << set->count[list] << "):";
        // The walk below goes by the set's cursor. It is started at the first member and the old
        // cursor is put back afterwards, so that looking at a list does not change what later
        // steps do with it.
        const db_ptr cursor = set->cursor[list];
        set->cursor[list] = set->first[list];
        // A broken chain may be circular.
        int members = 0;
        for (db_ptr next = MDA_NULL_PTR;
             mda_CycleEntityList(set, list, &next) != MDA_END_OF_LIST;) {
          state << " " << MDA_PTR_NUMBER(next);
          // One member too many is let through before the walk is cut off: with a count of 2 it
          // stops at the fourth.
          if (++members > set->count[list] + 1) {
            state << " ...";
            break;
          }
        }
        // Marks chains that are shorter than their count as well as longer ones. The test searches
        // for these dots, which cannot come from a label, as the texts of labels are step numbers.
        if (members != set->count[list]) state << " ...";
        set->cursor[list] = cursor;
        state << " before last " << MDA_PTR_NUMBER(set->before_last[list]) << "\n";
      }
    }
    // Errors raised by the looking itself become part of the state, and are taken here so that
    // they do not show up in the answer of the next step.
    for (const int error : takeErrors()) state << "error " << error << "\n";
    return state.str();
  }

  // Flushes each place of the cache, as many as the record says; with a cache size of 0 no call is
  // made.
  void flush(int side) {
    const MdaModelRec &record = mda__Model[models[side]];
    for (int16_t place = 0; place < record.cache_size; ++place) {
      require(mda__FlushCache(models[side], place));
    }
  }

  int models[2] = {};
  MdaEntityListSet *lists[2] = {};
  MdaAppData *tables[2] = {};
  std::vector<std::string> log[2];
};

/// The lines in which two states differ, each from the first and then from the second.
std::string differences(const std::string &first, const std::string &second) {
  // Lines are paired by position, so one line too many on a side makes the lines after it differ
  // as well.
  std::istringstream a(first);
  std::istringstream b(second);
  std::string out;
  // The single | is needed: with || the second stream would not advance while the first still has
  // lines. The loop goes on until both have ended.
  for (std::string x, y;
       static_cast<bool>(std::getline(a, x)) | static_cast<bool>(std::getline(b, y));) {
    if (x != y) {
      out += "  memory-only: ";
      out += x;
      out += "\n  swapping:    ";
      out += y;
      out += "\n";
    }
    // A stream that has ended may leave its string untouched. Cleared, a missing line counts as
    // empty and not as a repeat of the previous one.
    x.clear();
    y.clear();
  }
  return out;
}

// Test names must be unique within the suite, so two kinds may not agree in all three fields. The
// first kind below becomes DelayedWithParents1.
std::string kindName(const testing::TestParamInfo<Kind> &info) {
  return std::string(info.param.delayed ? "Delayed" : "AtOnce") +
         (info.param.backptrs ? "WithParents" : "WithoutParents") +
         std::to_string(info.param.places);
}

// Delayed and immediate writing each meet caches of one, two and three places, and each runs both
// with and without back pointers.
INSTANTIATE_TEST_SUITE_P(, PairedModels,
                         testing::Values(Kind{true, true, 1}, Kind{true, false, 2},
                                         Kind{false, true, 3}, Kind{false, false, 1},
                                         Kind{true, true, 3}, Kind{false, true, 2}),
                         kindName);

TEST_P(PairedModels, ASwappingModelAnswersAsAMemoryOnlyOne) {
  // Text that is not a number gives 0 steps, which leaves only the final comparison.
  const char *steps_text = std::getenv("VYX_PAIRED_STEPS");
  const int steps = steps_text ? std::atoi(steps_text) : 1500;
  // The fixed seed makes a failure repeat at the same step. Kinds with equally many places draw
  // the same values.
  std::mt19937 random(20261230 + GetParam().places);
  // Indexed by entity number, which the draws below keep from 1 to 63.
  int held[2][64] = {};  // The locks that each side holds on each number, for nested locks.
  for (int step = 0; step < steps; ++step) {
    const int op = static_cast<int>(random() % 12);
    const int64_t top = mda__Model[models[0]].next_number;
    // May be one past the last number handed out: with next_number 10 it runs from 1 to 10. Calls
    // on numbers that do not exist are thus compared too.
    const int64_t number = 1 + static_cast<int64_t>(random() % std::min<int64_t>(top, 63));
    const auto other = static_cast<int64_t>(1 + random() % std::min<int64_t>(top, 63));
    // Drawn before the sides are run, so that both take the same choices. It may be negative; the
    // tests for zero and nonzero remainders below work either way.
    const int pick = static_cast<int>(random());
    const double x = static_cast<double>(random() % 1000);
    std::string answers[2];
    for (int side = 0; side < 2; ++side) {
      const int model = models[side];
      const db_ptr entity = MDA_MAKE_PTR(model, number);
      const db_ptr second = MDA_MAKE_PTR(model, other);
      std::ostringstream answer;
      switch (op) {
        case 0: {  // Allocate a point, locked or not.
          void *image = nullptr;
          db_ptr fresh = MDA_NULL_PTR;
          const bool locked = pick % 2;
          answer << mda_AllocateEntity2(locked ? 0 : MDA_LEAVE_UNLOCKED, model, Point::kTf, &image,
                                        &fresh);
          answer << " " << MDA_PTR_NUMBER(fresh);
          if (image && locked) {
            static_cast<Point *>(image)->x = x;
            // If the new point took the number that was next before this step, second may be that
            // very point, which then refers to itself.
            if (mda_IsValidDbptr(second) && pick % 3 == 0) {
              answer << " add " << mda_AddPtr(fresh, second, &static_cast<Point *>(image)->next);
            }
            answer << " unlock " << mda_UnlockEntity(pick % 4 ? MDA_MODIFIED : 0, fresh);
          }
          break;
        }
        case 1: {  // Create a label from an image.
          void *image = nullptr;
          answer << mda_MallocEntity2(0, model, Label::kTf, &image);
          if (!image) break;
          setText(image, static_cast<Label *>(image)->text, std::to_string(step));
          db_ptr fresh = MDA_NULL_PTR;
          // The two options vary independently: a pick of 1 sets both, 2 only MDA_SET_BACKPTRS, 3
          // only MDA_KEEP_LOCKED and 6 neither.
          const int options = (pick % 2 ? MDA_KEEP_LOCKED : 0) | (pick % 3 ? MDA_SET_BACKPTRS : 0);
          const int status = mda_CreateEntity(options, image, &fresh);
          answer << " " << status << " " << MDA_PTR_NUMBER(fresh);
          // After a failed creation the image still belongs to the test, which has to free it.
          if (status) {
            mda_FreeEntity(0, image);
          } else if (options & MDA_KEEP_LOCKED) {
            answer << " unlock " << mda_UnlockEntity(0, fresh);
          }
          break;
        }
        case 2:
        case 3: {  // Lock, maybe change, and unlock, with any options.
          void *image = nullptr;
          answer << mda_LockEntity(0, entity, &image);
          if (!image) break;
          if (static_cast<MdaEntityHdr *>(image)->tf != Point::kTf) {
            answer << " mark " << mda_MarkEntityModified(0, entity);
          } else if (pick % 2) {
            static_cast<Point *>(image)->x = x;
          }
          // MDA_MODIFIED stands twice so that it is drawn twice as often as the others.
          constexpr int kOptions[] = {0,
                                      MDA_MODIFIED,
                                      MDA_MODIFIED,
                                      MDA_FORCE_UNLOCK,
                                      MDA_INVALIDATE,
                                      MDA_DELETE,
                                      MDA_MODIFIED | MDA_DELETE};
          // The shift skips the low bit, which decided whether x changes, so that the two choices
          // are independent. The unsigned size keeps the index in range for a negative pick.
          int options = kOptions[(pick >> 3) % std::size(kOptions)];
          // A change without MDA_MODIFIED may be lost, so that only the swapping model loses it.
          if (static_cast<MdaEntityHdr *>(image)->tf == Point::kTf && pick % 2 &&
              !(options & MDA_INVALIDATE)) {
            // A pick of 41 changes x and draws MDA_DELETE, which becomes MDA_MODIFIED |
            // MDA_DELETE. A pick of 33 draws MDA_INVALIDATE and stays as it is.
            options |= MDA_MODIFIED;
          }
          answer << " unlock " << mda_UnlockEntity(options, entity);
          break;
        }
        case 4: {  // Take or give back a nested lock.
          // Locks taken here outlive the step, so that later operations, deletions among them,
          // meet entities that are still locked.
          void *image = nullptr;
          if (held[side][number] > 0 && pick % 2) {
            --held[side][number];
            answer << mda_UnlockEntity(pick % 4 == 1 ? MDA_MODIFIED : 0, entity);
          } else {
            const int status = mda_LockEntity(0, entity, &image);
            answer << status;
            // Only a lock that was granted is counted, as each count is later paid back with one
            // unlock.
            if (!status) ++held[side][number];
          }
          break;
        }
        case 5:  // Delete it and what it refers to.
          answer << mda_DeepDeleteEntity(0, entity);
          break;
        case 6: {  // Give it a reserved number.
          db_ptr reserved = MDA_NULL_PTR;
          // The number is reserved even when the entity turns out to be invalid; it then stays
          // reserved in both models, and later steps may draw it.
          answer << mda_ReserveEntity2(0, model, &reserved) << " " << MDA_PTR_NUMBER(reserved);
          answer << " " << mda_ReplaceDbptr(0, entity, reserved);
          break;
        }
        case 7:  // The client's lists, which may also hold numbers that are gone or reserved.
          answer << (pick % 3 ? mda_AddToEntityList(lists[side], pick % 2, entity)
                              : mda_RemoveFromEntityList(lists[side], pick % 2, entity));
          break;
        case 8: {
          const int64_t value = step;
          answer << mda_WriteAppData(tables[side], entity, &value);
          break;
        }
        // Gives no answer of its own; the states are compared right after this operation instead.
        case 9: flush(side); break;
        case 10:  // Point one entity at another.
          if (mda_IsValidDbptr(entity) && mda_IsValidDbptr(second)) {
            void *image = nullptr;
            answer << mda_LockEntity(0, entity, &image);
            if (image && static_cast<MdaEntityHdr *>(image)->tf == Point::kTf) {
              answer << " modify "
                     << mda_ModifyPtr(entity, second, &static_cast<Point *>(image)->next);
            }
            // Whatever its type, an entity that was locked must be unlocked here, as held does not
            // count this lock.
            if (image) answer << " unlock " << mda_UnlockEntity(MDA_MODIFIED, entity);
          }
          break;
        default: {  // Change a label's type to a point's and back.
          void *image = nullptr;
          answer << mda_LockEntity(0, entity, &image);
          if (!image) break;
          auto &header = *static_cast<MdaEntityHdr *>(image);
          if (header.tf == Label::kTf && static_cast<Label *>(image)->text == nullptr) {
            answer << " settf " << mda_SetTF(image, Point::kTf);
          }
          answer << " unlock " << mda_UnlockEntity(MDA_MODIFIED, entity);
          break;
        }
      }
      // Taken after each side's turn, so that no error is put down to the other side.
      for (const int error : takeErrors()) answer << " error " << error;
      answers[side] = answer.str();
    }
    ASSERT_EQ(answers[0], answers[1]) << "step " << step << ", operation " << op;
    // The logs grow over the whole run and are compared from their start, so a failure names the
    // step at which they parted.
    ASSERT_EQ(log[0], log[1]) << "step " << step << ", operation " << op;
    // Reading a state locks and unlocks every valid entity, which is work for the cache too.
    // Comparing only at some steps leaves stretches in which the operations alone drive it.
    // Setting VYX_PAIRED_ALWAYS, to whatever value, compares after each step, which narrows down a
    // failure.
    if (step % 7 == 0 || op == 9 || std::getenv("VYX_PAIRED_ALWAYS")) {
      const std::string states[] = {stateOf(0), stateOf(1)};
      // Catches a broken list that both models share, which the comparison below would let pass.
      // Checking one side is enough, since the two must then be equal.
      ASSERT_EQ(states[0].find("..."), std::string::npos)
          << "step " << step << ", operation " << op << "\n"
          << states[0];
      ASSERT_EQ(states[0], states[1]) << "step " << step << ", operation " << op << "\n"
                                      << differences(states[0], states[1]);
    }
  }
  // Gives back the nested locks still counted, so that the last states are compared without them.
  for (int side = 0; side < 2; ++side) {
    for (int64_t number = 0; number < 64; ++number) {
      while (held[side][number]-- > 0) mda_UnlockEntity(0, MDA_MAKE_PTR(models[side], number));
    }
  }
  // An entity may have been deleted or renumbered while its locks were counted, so errors from
  // these unlocks are dropped.
  takeErrors();
  const std::string states[] = {stateOf(0), stateOf(1)};
  EXPECT_EQ(states[0], states[1]) << differences(states[0], states[1]);
}

}  // namespace
}  // namespace vyx::testkit
