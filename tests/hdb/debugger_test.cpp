#include <cinttypes>
#include <cstdlib>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

char *dataOf(HdbBlockHeader *block) { return reinterpret_cast<char *>(block + 1); }

std::string addressOf(HdbBlockHeader *block) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(dataOf(block)));
  return text;
}

class HeapDebugger : public LibraryTest {
 protected:
  ~HeapDebugger() override {
    while (HdbBlockHeader *block = hdb__Head) {
      hdb__DeleteFromHeap(block);
      std::free(block);
    }
  }

  /// Tracks a block as a client's recording allocator would, which also wakes the debugger.
  static HdbBlockHeader *track(const std::string &data, uint16_t flags = 0) {
    const std::string body = data + "\xAA\xAA";
    auto *block = static_cast<HdbBlockHeader *>(std::malloc(sizeof(HdbBlockHeader) + body.size()));
    *block = {data.size(), ++hdb__Rqst, "owner.c", 12, block, block, 0, flags, {}, {'U', 'U'}};
    body.copy(dataOf(block), body.size());
    block->checksum = static_cast<uint16_t>(hdb__GetBlockChecksum(block));
    return hdb__AddToHeap(block);
  }

  static std::vector<int> trackedRequests() {
    std::vector<int> forward, backward;
    for (auto *block = hdb__Head; block; block = block->next) forward.push_back(block->request);
    for (auto *block = hdb__Tail; block; block = block->previous) {
      backward.insert(backward.begin(), block->request);
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }

  static std::string validate(int expected, const char *file, const char *label) {
    return stderrOf([=] { EXPECT_EQ(hdb__ValidateHeap(file, 5, label), expected); });
  }
};

TEST_F(HeapDebugger, AllocatesFromTheProcessHeapAndRecordsNothing) {
  auto *zeros = static_cast<char *>(hdb__Malloc(HDB_ZERO_FILL, "a.c", 1, 64));
  EXPECT_EQ(std::string(zeros, 64), std::string(64, '\0'));
  std::free(zeros);

  void *text = hdb__Realloc("a.c", 2, hdb__Strdup("a.c", 2, "copied"), 4096);
  EXPECT_STREQ(static_cast<char *>(text), "copied");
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

  live->marker[1] = 0;
  EXPECT_EQ(stderrOf(hdb_DumpHeap),
            heading + "hdb_DumpHeap:  Corrupted block at 0x" + address + "\n");
  EXPECT_EQ(stderrOf([&] { hdb_DumpPtr(dataOf(live)); }),
            "hdb_DumpPtr:  Corrupted block at " + address + "\n");
}

TEST_F(HeapDebugger, FlushesFreedBlocksUpToADamagedOne) {
  for (const bool freed : {true, false, true}) track("x", freed ? HDB_BLOCK_FREED : 0);
  HdbBlockHeader *damaged = track("x");
  track("x", HDB_BLOCK_FREED);

  damaged->marker[0] = 0;
  EXPECT_EQ(stderrOf(hdb_FlushFrees),
            "hdb_FlushFrees:  Corrupted block at " + addressOf(damaged) + "\n");
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 4, 5));

  damaged->marker[0] = 'U';
  hdb_FlushFrees();
  EXPECT_THAT(trackedRequests(), ElementsAre(2, 4));
}

TEST_F(HeapDebugger, ValidationFindsDamageAtEitherEnd) {
  track("sound");
  HdbBlockHeader *block = track("abc");
  const std::string address = addressOf(block);

  dataOf(block)[4] = 0;
  EXPECT_EQ(validate(0, nullptr, nullptr),
            "Unknown at Unknown(5) Rqst 2: " + address + " end marker bad\n");
  dataOf(block)[4] = '\xAA';
  EXPECT_EQ(validate(1, "good.c", nullptr), "");
  EXPECT_EQ(hdb_ValidateHeap(), 1);
  EXPECT_EQ(hdb__ValidatePtr("a.c", 6, "free", dataOf(block)), 1);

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
  EXPECT_EQ(freed->checksum, 0x8502);
  dataOf(freed)[1] = 0;
  dataOf(track("live"))[0] = 0;
  EXPECT_EQ(validate(1, "a.c", "check"), "");

  hdb_SetOption(HDB_CHECK_FREED);
  EXPECT_EQ(validate(1, "a.c", "check"),
            "check @a.c(5) Rqst 2: Freed block " + addressOf(freed) + " modified\n");
  EXPECT_EQ(validate(1, "a.c", "check"), "");
}

}  // namespace
}  // namespace vyx::testkit
