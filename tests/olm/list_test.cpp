#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class List : public LibraryTest {
 protected:
  ~List() override {
    for (OlmListHdr *list : lists_) olm_DeleteList(0, list);
  }

  OlmListHdr *own(OlmListHdr *list) { return list ? lists_.emplace_back(list) : nullptr; }

  /// A list of one-byte objects, in blocks so small that it needs several.
  OlmListHdr *listOf(std::string_view letters) {
    OlmListHdr *list = own(olm_CreateList(0, 1, 2, this));
    for (const char letter : letters) olm_AddObject(0, list, OLM_LAST, &letter);
    return list;
  }

 private:
  std::vector<OlmListHdr *> lists_;
};

std::string contents(OlmListHdr *list) {
  if (!list) return "<null>";
  int32_t count = 0;
  auto *array = static_cast<char *>(olm_GetArray(0, list, &count));
  std::string letters(array, count);
  vyx_Free(0, array);
  return letters;
}

char letterOf(const void *object) { return object ? *static_cast<const char *>(object) : '.'; }

int compareLetters(const void *a, const void *b) { return letterOf(a) - letterOf(b); }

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
    list->cycle = list->count + 1;
    for (auto each = model.rbegin(); each != model.rend(); ++each) {
      ASSERT_EQ(olm_RewindList(0, list), each->first);
      ASSERT_EQ(*static_cast<int *>(each->first), each->second);
    }
    ASSERT_EQ(olm_RewindList(0, list), nullptr);
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(List, InsertsAtEveryKindOfPosition) {
  const std::pair<int, std::string> cases[] = {
      {OLM_FIRST, "xyABC"}, {OLM_LAST, "ABCxy"}, {OLM_CURRENT, "AxyBC"},
      {-3, "ABxyC"},        {1, "xyABC"},        {3, "ABxyC"},
      {4, "ABCxy"}};
  for (const auto &[position, expected] : cases) {
    OlmListHdr *list = listOf("ABC");
    olm_GetObject(0, list, 2);
    EXPECT_EQ(olm_AddArray(0, list, position, 2, "xy"), 0);
    EXPECT_EQ(letterOf(olm_GetObject(0, list, OLM_CURRENT)), 'x');
    EXPECT_EQ(contents(list), expected) << position;
  }
}

TEST_F(List, OnlyAnEmptyListAcceptsAPositionBeyondItsEnd) {
  mpm__Option = MPM_NOBANNER;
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
  olm_GetObject(0, list, 2);
  EXPECT_EQ(steps(olm_CycleList, list, 4), "C.AB");
  EXPECT_THAT(takeErrors(), IsEmpty());

  olm_GetObject(0, list, OLM_LAST);
  EXPECT_EQ(steps(olm_CycleList, list, 2), ".A");
  EXPECT_THAT(takeErrors(), ElementsAre(OLM_NULLPOINTER));
}

TEST_F(List, MergesAsSortedSetsUnlessOneIsEmpty) {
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
  olm_CycleList(0, a);
  olm_CycleList(0, b);
  EXPECT_EQ(contents(own(olm_MergeList(0, a, b, OTM_UNION, compareLetters))), "ABCD");
  EXPECT_EQ(steps(olm_CycleList, a, 1) + steps(olm_CycleList, b, 1), "AC");
}

TEST_F(List, ReportsBadArguments) {
  OlmListHdr *wide = own(olm_CreateList(0, 2, 1, nullptr));
  olm_AddObject(0, wide, OLM_LAST, "AB");
  EXPECT_EQ(olm_MergeList(0, listOf("A"), wide, OTM_UNION, compareLetters), nullptr);
  EXPECT_EQ(olm_CreateList(0, size_t{1} << 32 | 4, 1, nullptr), nullptr);
  EXPECT_EQ(olm_CreateList(0, 4, 0, nullptr), nullptr);
  EXPECT_EQ(olm_AddArray(0, wide, OLM_LAST, 0, ""), OLM_INVALIDSIZE);
  EXPECT_EQ(olm_CopyList(0, nullptr), nullptr);
  EXPECT_THAT(takeErrors(), ElementsAre(OLM_SIZENOTEQ, OLM_INVALIDSIZE, OLM_INVALIDSIZE,
                                        OLM_INVALIDSIZE, OLM_NULLPOINTER));
}

}  // namespace
}  // namespace vyx::testkit
