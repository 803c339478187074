/*
 * Drives the heap debugger through records built by hand, since the library's own allocation calls
 * record nothing. Each record joins a global doubly linked list, and the tests then damage
 * markers, sizes, names or links and compare what the dumps, flushes and validations print to
 * standard error. A global request counter numbers the records and appears in many expected texts,
 * so adding a record to a test shifts the numbers after it. Blocks still linked at the end are
 * unlinked and freed by the fixture, so a test that damages a link must repair it first.
 */
#include <cinttypes>
#include <cstdlib>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// The data starts directly behind the header, whose last two bytes are the start marker; index -1
// from here therefore hits marker[1].
char *dataOf(HdbBlockHeader *block) { return reinterpret_cast<char *>(block + 1); }

// Sixteen upper-case digits with leading zeros, plus the terminating zero byte.
std::string addressOf(HdbBlockHeader *block) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(dataOf(block)));
  return text;
}

class HeapDebugger : public LibraryTest {
 protected:
  // Unlinks each block before freeing it, because unlinking reads the record and its neighbours.
  ~HeapDebugger() override {
    while (HdbBlockHeader *block = hdb__Head) {
      hdb__DeleteFromHeap(block);
      std::free(block);
    }
  }

  /// Tracks a block as a client's recording allocator would, which also wakes the debugger.
  static HdbBlockHeader *track(const std::string &data, uint16_t flags = 0) {
    // Two guard bytes follow the data without padding: for "abc" they sit at indexes 3 and 4.
    const std::string body = data + "\xAA\xAA";
    // The block comes from malloc() because hdb_FlushFrees() releases freed blocks itself. Raising
    // hdb__Rqst gives the first block number 1, and a counter other than zero is what makes the
    // debugger active.
    auto *block = static_cast<HdbBlockHeader *>(std::malloc(sizeof(HdbBlockHeader) + body.size()));
    *block = {data.size(), ++hdb__Rqst, "owner.c", 12, block, block, 0, flags, {}, {'U', 'U'}};
    body.copy(dataOf(block), body.size());
    // The size and the data must be in place before the sum is taken.
    block->checksum = static_cast<uint16_t>(hdb__GetBlockChecksum(block));
    return hdb__AddToHeap(block);
  }

  // Walks the list both ways, so that a wrong backward link is noticed as well. It stops only at a
  // null link and must not be called while the list holds a loop.
  static std::vector<int> trackedRequests() {
    std::vector<int> forward, backward;
    for (auto *block = hdb__Head; block; block = block->next) forward.push_back(block->request);
    for (auto *block = hdb__Tail; block; block = block->previous) {
      backward.insert(backward.begin(), block->request);
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }

  // Returns what the validation printed, and expects 1 for a sound heap or 0 for a damaged one.
  // The line is fixed at 5, which is the "(5)" in the expected texts.
  static std::string validate(int expected, const char *file, const char *label) {
    return stderrOf([=] { EXPECT_EQ(hdb__ValidateHeap(file, 5, label), expected); });
  }
};

TEST_F(HeapDebugger, AllocatesFromTheProcessHeapAndRecordsNothing) {
  auto *zeros = static_cast<char *>(hdb__Malloc(HDB_ZERO_FILL, "a.c", 1, 64));
  EXPECT_EQ(std::string(zeros, 64), std::string(64, '\0'));
  // Plain free() must accept the memory, as no header lies in front of it.
  std::free(zeros);

  void *text = hdb__Realloc("a.c", 2, hdb__Strdup("a.c", 2, "copied"), 4096);
  EXPECT_STREQ(static_cast<char *>(text), "copied");
  // The pointer has no record, yet it passes: with the counter at zero the debugger checks
  // nothing.
  EXPECT_EQ(hdb__ValidatePtr("a.c", 3, "idle", text), 1);
  hdb__Free("a.c", 4, text);

  EXPECT_EQ(stderrOf([] { EXPECT_EQ(hdb__Strdup("a.c", 5, nullptr), nullptr); }),
            "strdup @a.c(5) Rqst 0: NULL pointer passed\n");
  EXPECT_EQ(hdb__Head, nullptr);
  EXPECT_STREQ(mpm_GetMsgName(HDB__DUMMY), "HDB__DUMMY");
}

TEST_F(HeapDebugger, IsIdleWhileTheRequestCounterIsZero) {
  track("freed", HDB_BLOCK_FREED);
  track("damaged")->marker[0] = 0;
  // Zero turns the debugger off although two blocks are linked. The damage then goes unreported
  // and the freed block is not flushed.
  hdb__Rqst = 0;
  const std::string printed = stderrOf([] {
    hdb_DumpHeap();
    hdb_DumpStats();
    hdb_DumpPtr(nullptr);
    hdb_FlushFrees();
    EXPECT_EQ(hdb_ValidateHeap(), 1);
  });
  EXPECT_EQ(printed, "");
  EXPECT_THAT(trackedRequests(), ElementsAre(1, 2));
}

TEST_F(HeapDebugger, KeepsSettingsUntilTheNextStartUp) {
  hdb_SetOption(0x3);
  hdb_SetOption(0x8);
  hdb_ClearOption(0x6);
  hdb_SetBreak(40);
  hdb_SetBreak(0);
  // 0x3 and 0x8 add up to 0xB, and clearing 0x6 takes away bit 0x2, which leaves 0x9; clearing a
  // bit that is not set does nothing. Likewise a break at 0 does not replace the 40.
  EXPECT_EQ(hdb__Options, 0x9);
  EXPECT_EQ(hdb__BreakRqst, 40);
  EXPECT_EQ(stderrOf([] { hdb_Break("a.c", 9, "malloc"); }),
            "malloc at a.c(9) Rqst 0: Heap breakpoint hit\n");

  vyx_Terminate(0);
  vyx_Initialize(0);
  EXPECT_EQ(hdb__Options, 0);
  EXPECT_EQ(hdb__BreakRqst, 0);
}

TEST_F(HeapDebugger, DumpsLiveBlocksAndStatistics) {
  track("gone", HDB_BLOCK_FREED);
  HdbBlockHeader *live = track("abc");
  const std::string address = addressOf(live);
  uint32_t next = 1;
  // Ten different numbers, so a figure printed from the wrong counter would show.
  for (uint32_t *counter :
       {&hdb__Mallocs, &hdb__Callocs, &hdb__Reallocs, &hdb__Frees, &hdb__Strdups, &hdb__TotMem,
        &hdb__TotBlk, &hdb__MaxMem, &hdb__MaxMemBlk, &hdb__MaxBlk}) {
    *counter = next++;
  }

  const std::string heading =
      "\nHeap Contents\n\n  Rqst     Pointer     Size     Owner\n  " + std::string(76, '-') + "\n";
  const std::string row = "  2      0x" + address + "  3        owner.c(12)\n";
  const std::string statistics =
      "\nHeap Function Statistics\n"
      "  mallocs:   1\n  callocs:   2\n  reallocs:  3\n  frees:     4\n  strdups:   5\n\n"
      "  Total allocated memory 6 bytes in 7 blocks\n"
      "  Maximum allocated memory 8 bytes in 9 blocks\n"
      "  Maximum number of blocks 10\n";
  EXPECT_EQ(stderrOf(hdb_DumpHeap), heading + row + statistics);
  EXPECT_EQ(stderrOf([&] { hdb_DumpPtr(dataOf(live)); }),
            "Pointer " + address + ":\n  Size  = 3\n  Owner = owner.c(12)\n  Rqst  = 2\n\n");
  EXPECT_EQ(stderrOf([] { hdb_DumpPtr(nullptr); }), "Can not dump NULL pointer\n");

  // One damaged marker byte is enough: the dump ends at the block and omits the statistics.
  live->marker[1] = 0;
  EXPECT_EQ(stderrOf(hdb_DumpHeap),
            heading + "hdb_DumpHeap:  Corrupted block at 0x" + address + "\n");
  EXPECT_EQ(stderrOf([&] { hdb_DumpPtr(dataOf(live)); }),
            "hdb_DumpPtr:  Corrupted block at " + address + "\n");
}

TEST_F(HeapDebugger, FlushesFreedBlocksUpToADamagedOne) {
  // Requests 1 and 3 are freed and 2 is live; then come the damaged 4, which is live, and the
  // freed 5.
  for (const bool freed : {true, false, true}) track("x", freed ? HDB_BLOCK_FREED : 0);
  HdbBlockHeader *damaged = track("x");
  track("x", HDB_BLOCK_FREED);

  damaged->marker[0] = 0;
  EXPECT_EQ(stderrOf(hdb_FlushFrees),
            "hdb_FlushFrees:  Corrupted block at " + addressOf(damaged) + "\n");
  // The flush removed 1 and 3 but stopped at 4, so 5 had to wait until the marker was repaired.
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 4, 5));

  damaged->marker[0] = 'U';
  hdb_FlushFrees();
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 4));
}

TEST_F(HeapDebugger, ValidationFindsDamageAtEitherEnd) {
  track("sound");
  HdbBlockHeader *block = track("abc");
  const std::string address = addressOf(block);

  // The second of the two guard bytes. No validation has succeeded yet, so the report has no line
  // about the last success.
  dataOf(block)[4] = 0;
  EXPECT_EQ(validate(0, nullptr, nullptr),
            "Unknown at Unknown(5) Rqst 2: " + address + " end marker bad\n");
  dataOf(block)[4] = '\xAA';
  // This success is remembered with its file, line and request, and the later report quotes it.
  // The hdb_ValidateHeap() call after it does not take its place.
  EXPECT_EQ(validate(1, "good.c", nullptr), "");
  EXPECT_EQ(hdb_ValidateHeap(), 1);
  EXPECT_EQ(hdb__ValidatePtr("a.c", 6, "free", dataOf(block)), 1);

  // Moves the counter to 3, which separates the request of the failing validation from that of the
  // last success.
  track("later");
  dataOf(block)[-1] = 0;
  EXPECT_EQ(validate(0, "bad.c", "check"),
            "check at bad.c(5) Rqst 3: " + address +
                " start marker bad\nLast successful validation at good.c(5) Rqst 2\n");
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(hdb__ValidatePtr("a.c", 6, "free", dataOf(block)), 0); }),
            "free at a.c(6) Rqst 3: Corrupt block at " + address + " (or bad ptr)\n");
}

TEST_F(HeapDebugger, ReportsAWriteToAFreedBlockOnceAndOnRequest) {
  HdbBlockHeader *freed = track("\x81\x02\x04", HDB_BLOCK_FREED);
  // The bytes pair up with the first one high, and an odd last byte counts as a high half: 0x8102
  // and 0x0400 give 0x8502.
  EXPECT_EQ(freed->checksum, 0x8502);
  dataOf(freed)[1] = 0;
  // Live data may change at will; only a freed block is held to its checksum.
  dataOf(track("live"))[0] = 0;
  EXPECT_EQ(validate(1, "a.c", "check"), "");

  hdb_SetOption(HDB_CHECK_FREED);
  // The write is reported but the result stays 1, as neither marker is damaged.
  EXPECT_EQ(validate(1, "a.c", "check"),
            "check @a.c(5) Rqst 2: Freed block " + addressOf(freed) + " modified\n");
  EXPECT_EQ(validate(1, "a.c", "check"), "");
}

// A size that no longer matches its block puts the guards anywhere, even past the end of memory;
// the validation reports the end marker and reads nothing that it may not.
TEST_F(HeapDebugger, ReportsAWrongStoredSizeWithoutReadingPastTheBlock) {
  track("sound");
  HdbBlockHeader *block = track("abc");
  const std::string report = "v at v.c(5) Rqst 2: " + addressOf(block) + " end marker bad\n";
  // Size 2 puts the guard on 'c' and one true guard byte, so both bytes have to match. UINT64_MAX
  // - 1 wraps round to two bytes before the data, onto the start marker.
  for (const uint64_t size : {uint64_t{0}, uint64_t{2}, uint64_t{1000}, uint64_t{1} << 44,
                              uint64_t{1} << 62, UINT64_MAX - 1, UINT64_MAX}) {
    block->size = size;
    EXPECT_EQ(validate(0, "v.c", "v"), report) << size;
  }
  block->size = 3;
  EXPECT_EQ(validate(1, "v.c", "v"), "");
}

// Pointers that no recording allocation made: from the heap itself, past the end of a block, and
// to memory that is not there. Each is reported as damaged, and none is read outside its memory.
TEST_F(HeapDebugger, ReportsPointersThatAreNoBlocks) {
  // Without a tracked block the counter would be 0, and hdb__ValidatePtr() would accept the
  // pointers.
  track("awake");
  auto *plain = static_cast<char *>(std::calloc(1, 16));
  // A header would have to lie in front of each: before the heap block, over its zeroed bytes, or,
  // for address 1, below address zero.
  const char *const pointers[] = {plain, plain + 16, reinterpret_cast<const char *>(uintptr_t{1}),
                                  reinterpret_cast<const char *>(uintptr_t{64}),
                                  reinterpret_cast<const char *>(UINTPTR_MAX)};
  for (const char *pointer : pointers) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
    EXPECT_EQ(hdb__IsPtrHDB(pointer), 0) << text;
    EXPECT_EQ(stderrOf([&] { hdb_DumpPtr(pointer); }),
              std::string("hdb_DumpPtr:  Corrupted block at ").append(text).append("\n"));
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(hdb__ValidatePtr("p.c", 1, "ptr", pointer), 0); }),
              std::string("ptr at p.c(1) Rqst 1: Corrupt block at ")
                  .append(text)
                  .append(" (or bad ptr)\n"));
  }
  std::free(plain);
}

// The owner's name is printed from where the record says, and a record may say anything: damage
// may have changed it, and one that hdb_DumpPtr() finds by its markers alone may be no record at
// all, as in memory that holds the marker byte throughout.
TEST_F(HeapDebugger, PrintsOwnersAsFarAsTheyCanBeRead) {
  HdbBlockHeader *block = track("abc");
  const std::string long_name(3000, 'f');
  // Null has its own text, while an address that cannot be read prints as invalid; UINTPTR_MAX - 3
  // has just four bytes left before addresses end. A name of 3000 characters is cut to 1023.
  const struct {
    const char *file;
    std::string printed;
  } cases[] = {
      {nullptr, "(null)"},
      {reinterpret_cast<const char *>(uintptr_t{1} << 63), "<INVALID>"},
      {reinterpret_cast<const char *>(UINTPTR_MAX - 3), "<INVALID>"},
      {long_name.c_str(), long_name.substr(0, 1023)},
      {"owner.c", "owner.c"},
  };
  for (const auto &[file, printed] : cases) {
    block->file = file;
    EXPECT_THAT(stderrOf(hdb_DumpHeap),
                HasSubstr(std::string("  3        ").append(printed).append("(12)\n")));
    EXPECT_THAT(stderrOf([&] { hdb_DumpPtr(dataOf(block)); }),
                HasSubstr(std::string("  Owner = ").append(printed).append("(12)\n")));
  }

  // Each marker byte is 0x55, so the start marker looks right and the other fields are filled with
  // the same byte. A 32-bit field then reads 0x55555555, or 1431655765, and of the 64-bit size the
  // same low half is printed.
  std::vector<char> markers(sizeof(HdbBlockHeader) + 8, HDB_START_MARKER);
  const char *pointer = markers.data() + sizeof(HdbBlockHeader);
  char address[17];
  std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  EXPECT_EQ(stderrOf([&] { hdb_DumpPtr(pointer); }),
            std::string("Pointer ")
                .append(address)
                .append(":\n  Size  = 1431655765\n  Owner = <INVALID>(1431655765)\n"
                        "  Rqst  = 1431655765\n\n"));
}

// A record that is added again, deleted twice or deleted without ever being added leaves the list
// as it was, so that every walk still ends and finds every block.
TEST_F(HeapDebugger, SurvivesRecordsLinkedOrUnlinkedTwice) {
  HdbBlockHeader *first = track("a");
  HdbBlockHeader *middle = track("b");
  HdbBlockHeader *last = track("c");
  // Adding the tail again leaves the order alone, whereas adding the head again moves it to the
  // end.
  hdb__AddToHeap(last);
  EXPECT_THAT(trackedRequests(), ElementsAre(1, 2, 3));
  hdb__AddToHeap(first);
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 3, 1));

  // Both links are null, as they would be in the only record of a list; unlinking it must not
  // empty the real one.
  HdbBlockHeader never = {};
  hdb__DeleteFromHeap(&never);
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 3, 1));

  // In the present order 2, 3, 1 this removes the head, then the tail, then the only one left. The
  // block is freed after the second attempt, which still reads it.
  for (HdbBlockHeader *block : {middle, first, last}) {
    hdb__DeleteFromHeap(block);
    const std::vector<int> kept = trackedRequests();
    hdb__DeleteFromHeap(block);
    EXPECT_EQ(trackedRequests(), kept);
    std::free(block);
  }
  EXPECT_EQ(hdb__Head, nullptr);
  EXPECT_EQ(hdb__Tail, nullptr);
  EXPECT_EQ(validate(1, "v.c", "v"), "");
}

// A link of a record that damage has sent anywhere: to memory that is not there, to an address
// that no record could have, or back into the list. Every walk visits each record that it can
// trust once, reports the damage where the trusted records end, and frees nothing that stays
// linked.
TEST_F(HeapDebugger, SurvivesLinksIntoNowhereAndLoops) {
  // Reports name the data address, one header past the record, even where no record exists.
  const auto data = [](uintptr_t record) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIXPTR, record + sizeof(HdbBlockHeader));
    return std::string(text);
  };
  const auto address = [](const HdbBlockHeader *record) {
    return reinterpret_cast<uintptr_t>(record);
  };
  constexpr uintptr_t kNowhere = uintptr_t{1} << 63;  // Which no system maps.
  const struct {
    const char *name;
    int from;             ///< The record whose next link is damaged.
    int to;               ///< The record that it then names, or -1.
    uintptr_t elsewhere;  ///< Otherwise the address that it names.
    int reported;         ///< The record whose data address the reports name, or -1.
  } cases[] = {
      {"into nowhere", 1, -1, kNowhere, -1},
      {"off the records' alignment", 2, -1, 0, -1},
      {"to itself", 0, 0, 0, 0},
      {"back to the head", 3, 0, 0, 3},
      {"into the middle", 3, 1, 0, 3},
  };
  for (const auto &[name, from, to, elsewhere, reported] : cases) {
    SCOPED_TRACE(name);
    std::vector<HdbBlockHeader *> records;
    // Records 0 and 2 are live, 1 and 3 freed.
    for (const bool freed : {false, true, false, true}) {
      records.push_back(track("x", freed ? HDB_BLOCK_FREED : 0));
    }
    // The counter runs on from case to case, so requests are taken relative to the first one.
    const int first_request = records[0]->request;
    // Needed to mend the list afterwards; for record 3 it is null.
    HdbBlockHeader *const sound = records[from]->next;
    const uintptr_t target = to >= 0          ? address(records[to])
                             : elsewhere != 0 ? elsewhere
                                              : address(records[0]) + 1;
    records[from]->next = reinterpret_cast<HdbBlockHeader *>(target);
    // A link back into the list is reported by the record that holds it, and a link to an unusable
    // address by that address.
    const std::string at = data(reported >= 0 ? address(records[reported]) : target);

    const int last = std::max(from, to);  // The last record that the walks visit.
    std::string rows;
    // With the link of record 1 sent into nowhere, `last` is 1 and the dump has a row for record 0
    // only.
    for (int i = 0; i <= last; i += 2) {  // The others are freed.
      char request[8];
      std::snprintf(request, sizeof request, "%-6d", records[i]->request);
      rows += std::string("  ").append(request).append(" 0x").append(addressOf(records[i]));
      rows += "  1        owner.c(12)\n";
    }
    // Matching the end of the text also shows that no statistics follow the corruption report.
    EXPECT_THAT(stderrOf(hdb_DumpHeap),
                testing::EndsWith(std::string(76, '-')
                                      .append("\n")
                                      .append(rows)
                                      .append("hdb_DumpHeap:  Corrupted block at 0x")
                                      .append(at)
                                      .append("\n")));
    EXPECT_EQ(validate(0, "v.c", "v"), std::string("v at v.c(5) Rqst ")
                                           .append(std::to_string(hdb__Rqst))
                                           .append(": ")
                                           .append(at)
                                           .append(" start marker bad\n"));

    // The freed records that were visited go, apart from the one that holds the damaged link,
    // which cannot be unlinked from both sides.
    EXPECT_EQ(stderrOf(hdb_FlushFrees),
              std::string("hdb_FlushFrees:  Corrupted block at ").append(at).append("\n"));
    // The true successor lies beyond the records visited, so the flush has not freed it and the
    // old link is still good.
    records[from]->next = sound;
    std::vector<int> kept;
    for (int i = 0; i < std::ssize(records); ++i) {
      const bool freed = i % 2 == 1;
      // Damage in record 3 leaves 0, 2 and 3; damage in record 1 leaves all four, since 1 holds
      // the link and 3 was not reached.
      if (!freed || i > last || i == from) kept.push_back(first_request + i);
    }
    EXPECT_EQ(trackedRequests(), kept);
    EXPECT_EQ(validate(1, nullptr, nullptr), "");
    // Empties the list, so that the next case starts with just its own four records.
    while (HdbBlockHeader *block = hdb__Head) {
      hdb__DeleteFromHeap(block);
      std::free(block);
    }
  }
}

// Blocks of every small size are tracked, untracked, freed and damaged at either end in random
// order; each validation, flush and dump reports the first damaged block in list order and no
// other, and survives the damage. The expected texts follow from the list alone.
TEST_F(HeapDebugger, ReportsTheFirstDamageWhateverTheOrderOfEvents) {
  struct Tracked {
    HdbBlockHeader *block;
    bool freed;
    bool start_damaged = false;
    bool end_damaged = false;
  };
  // Mirrors the library's list in the same order, which is what makes "first damaged" predictable.
  std::vector<Tracked> model;
  std::mt19937 random(2);
  std::string last_success;
  for (int step = 0; step < 3'000 && !HasFailure(); ++step) {
    const size_t index = model.empty() ? 0 : random() % model.size();
    switch (random() % 7) {
      case 0:
      case 1: {
        // Up to five equal bytes; with none, the end guard follows the header at once.
        const std::string data(random() % 6, static_cast<char>(random()));
        const bool freed = random() % 2;
        model.push_back({track(data, freed ? HDB_BLOCK_FREED : 0), freed});
        break;
      }
      case 2:
        if (!model.empty()) {
          // Damaged blocks are unlinked too, which works because the links themselves stay intact
          // in this test.
          hdb__DeleteFromHeap(model[index].block);
          std::free(model[index].block);
          model.erase(model.begin() + static_cast<ptrdiff_t>(index));
        }
        break;
      case 3:
        if (!model.empty()) {
          Tracked &tracked = model[index];
          const bool start = random() % 2;
          const bool damage = random() % 2;
          char *bytes = start ? tracked.block->marker : dataOf(tracked.block) + tracked.block->size;
          // Both bytes are made good before one may be spoilt, so the step either damages or
          // repairs, and the flag matches the bytes whatever they were.
          bytes[0] = bytes[1] = start ? 'U' : '\xAA';
          if (damage) bytes[random() % 2] = 0;
          (start ? tracked.start_damaged : tracked.end_damaged) = damage;
        }
        break;
      case 4: {
        std::string expected;
        const auto damaged = std::ranges::find_if(
            model, [](const Tracked &each) { return each.start_damaged || each.end_damaged; });
        // Within one block the start marker is checked first, so a block damaged at both ends
        // reports its start. The line about the last success is empty until there has been one.
        if (damaged != model.end()) {
          expected = "check at v.c(5) Rqst " + std::to_string(hdb__Rqst) + ": " +
                     addressOf(damaged->block) +
                     (damaged->start_damaged ? " start marker bad\n" : " end marker bad\n") +
                     last_success;
        }
        EXPECT_EQ(validate(damaged == model.end(), "v.c", "check"), expected);
        if (damaged == model.end()) {
          last_success =
              "Last successful validation at v.c(5) Rqst " + std::to_string(hdb__Rqst) + "\n";
        }
        break;
      }
      case 5: {
        // A flush looks at start markers only; a freed block with a bad end guard still goes.
        const auto damaged = std::ranges::find_if(model, &Tracked::start_damaged);
        std::string expected;
        if (damaged != model.end()) {
          expected = "hdb_FlushFrees:  Corrupted block at " + addressOf(damaged->block) + "\n";
        }
        EXPECT_EQ(stderrOf(hdb_FlushFrees), expected);
        std::vector<Tracked> kept;
        for (auto each = model.begin(); each != model.end(); ++each) {
          // From the first damaged block on everything stays, freed or not; without damage that
          // position is the end and only live blocks remain. The library has freed the dropped
          // ones, so the model must forget their pointers.
          if (!each->freed || each >= damaged) kept.push_back(*each);
        }
        model = kept;
        break;
      }
      default: {
        std::string rows;
        bool corrupted = false;
        for (const Tracked &each : model) {
          // Tested before the freed flag: a damaged block ends the dump even if it is freed and
          // would have had no row.
          if (each.start_damaged) {
            rows += "hdb_DumpHeap:  Corrupted block at 0x" + addressOf(each.block) + "\n";
            corrupted = true;
            break;
          }
          if (!each.freed) rows += addressOf(each.block) + "\n";
        }
        const std::string dump = stderrOf(hdb_DumpHeap);
        // Each row names the address of its block after "0x".
        std::string found;
        // Two spaces before "0x" single out the rows, as the corruption line has just one.
        // Requests are padded to six places and one more space follows, so this holds up to five
        // digits; 3000 steps need at most four.
        for (size_t at = dump.find("  0x"); at != std::string::npos;
             at = dump.find("  0x", at + 1)) {
          found += dump.substr(at + 4, 16) + "\n";
        }
        if (corrupted) {
          EXPECT_THAT(dump, HasSubstr(rows.substr(rows.rfind("hdb_DumpHeap"))));
          EXPECT_THAT(dump, Not(HasSubstr("Statistics")));
          // The message was compared above; what remains are the addresses of the rows before it.
          rows.erase(rows.rfind("hdb_DumpHeap"));
        } else {
          EXPECT_THAT(dump, HasSubstr("Statistics"));
        }
        EXPECT_EQ(found, rows);
      }
    }
    std::vector<HdbBlockHeader *> expected_order;
    for (const Tracked &each : model) expected_order.push_back(each.block);
    std::vector<HdbBlockHeader *> order;
    for (HdbBlockHeader *block = hdb__Head; block; block = block->next) order.push_back(block);
    // Compared after each step. A mismatch ends the test at once, because the model's pointers may
    // no longer be valid.
    ASSERT_EQ(order, expected_order);
  }
}

}  // namespace
}  // namespace vyx::testkit
