#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

// Any registered messages will do as the names of checks.
constexpr int kInt = OLM_NOMEMORY;
constexpr int kDouble = OLM_INVALIDSIZE;
constexpr int kText = OLM_NULLPOINTER;
constexpr int kPlain = OLM_INVALIDPOSITION;
constexpr int kMissing = OLM_SIZENOTEQ;

struct TableDeleter {
  void operator()(EvmCheckTable *table) const { evm_DeleteTable(0, table); }
};
using Table = std::unique_ptr<EvmCheckTable, TableDeleter>;

template <typename T>
T *zeroed(size_t count = 1) {
  return static_cast<T *>(std::calloc(count, sizeof(T)));
}

char *heapText(const std::string &text) {
  return std::strcpy(zeroed<char>(text.size() + 1), text.c_str());
}

/// A table, not yet sorted, whose pool entries i hold `base + i`, each in its own form.
Table tableOf(const std::vector<EvmCheck> &checks, int base) {
  const int count = static_cast<int>(checks.size());
  Table table(zeroed<EvmCheckTable>());
  *table = {count,
            zeroed<EvmCheck>(count),
            zeroed<int32_t>(count),
            zeroed<double>(count),
            zeroed<char *>(count),
            base,
            -1.0 * base};
  std::ranges::copy(checks, table->checks);
  for (int i = 0; i < count; ++i) {
    table->ints[i] = base + i;
    table->doubles[i] = base + i + 0.5;
    table->texts[i] = heapText(std::to_string(base + i));
  }
  return table;
}

class CheckTable : public LibraryTest {
 protected:
  CheckTable() { evm_InitializeTable(0, table.get()); }

  EvmCheckInfo get(int code) {
    EvmCheckInfo info = {};
    info.value.integer = -7;
    EXPECT_EQ(evm_GetCheck(table.get(), code, &info), 0);
    return info;
  }

  std::vector<int> settings(int code) {
    const EvmCheckInfo info = get(code);
    return {info.type, info.fix, info.severity};
  }

  Table table = tableOf({{kText, 1, 2, 3, EVM_VALUE_TEXT, 1, 2},
                         {kPlain, 4, 5, 6, EVM_VALUE_NONE, 0, 0},
                         {kInt, 7, 8, 9, EVM_VALUE_INT, 3, EVM_DEFAULT_AUX},
                         {kDouble, 0, 0, 0, EVM_VALUE_DOUBLE, 1, 3}},
                        10);
};

TEST_F(CheckTable, SortsBySignedCodeAndFindsExactlyItsChecks) {
  const std::vector<int> codes = {INT32_MIN, -4, 3, 5, 9, INT32_MAX};
  std::vector<EvmCheck> checks;
  for (const int i : {3, 5, 2, 0, 4, 1}) checks.push_back({codes[i], 0, 0, 0, 0, 0, 0});
  table = tableOf(checks, 0);
  evm_InitializeTable(0, table.get());

  for (int i = 0; i < 6; ++i) EXPECT_EQ(evm__FindCheck(table.get(), codes[i]), &table->checks[i]);
  for (const int code : {-5, 1, 4, 10}) EXPECT_EQ(evm__FindCheck(table.get(), code), nullptr);

  table.reset(zeroed<EvmCheckTable>());
  EXPECT_EQ(evm_InitializeTable(0, table.get()), 0);
  EXPECT_EQ(evm__FindCheck(table.get(), 0), nullptr);
}

TEST_F(CheckTable, ReadsEachKindOfValue) {
  EXPECT_EQ(get(kInt).code, kInt);
  EXPECT_THAT(settings(kInt), ElementsAre(7, 8, 9));
  EXPECT_EQ(get(kInt).value.integer, 13);
  EXPECT_EQ(get(kDouble).value.real, 11.5);
  EXPECT_EQ(get(kText).value.text, table->texts[1]);
  EXPECT_EQ(get(kPlain).value.integer, -7);

  EXPECT_EQ(get(kInt).aux, -10);
  EXPECT_EQ(get(kPlain).aux, 10.5);
  EXPECT_EQ(get(kText).aux, 12.5);
}

TEST_F(CheckTable, ChangesSettingsAndValues) {
  EXPECT_EQ(evm_SetType(table.get(), kInt, 20), 0);
  EXPECT_EQ(evm_SetFix(table.get(), kInt, 300), 0);
  EXPECT_EQ(evm_SetSeverity(table.get(), kInt, 22), 0);
  EXPECT_THAT(settings(kInt), ElementsAre(20, 44, 22));

  const int32_t integer = -3;
  const double real = 0.25;
  char *const text = heapText("new");
  char *const replaced = get(kText).value.text;
  EXPECT_EQ(evm_SetDefault(table.get(), kInt, &integer), 0);
  EXPECT_EQ(evm_SetDefault(table.get(), kDouble, &real), 0);
  EXPECT_EQ(evm_SetDefault(table.get(), kText, &text), 0);
  EXPECT_EQ(evm_SetDefault(table.get(), kPlain, nullptr), 0);
  EXPECT_EQ(get(kInt).value.integer, integer);
  EXPECT_EQ(get(kDouble).value.real, real);
  EXPECT_EQ(get(kText).value.text, text);
  EXPECT_EQ(takeText(replaced), "11");
}

TEST_F(CheckTable, WarnsAtOnceOfAMissingCheck) {
  EvmCheckInfo info;
  const std::function<int()> calls[] = {
      [&] { return evm_GetCheck(table.get(), kMissing, &info); },
      [&] { return evm_SetSeverity(table.get(), kMissing, 1); },
      [&] { return evm_SetDefault(table.get(), kMissing, &info); },
  };
  for (const auto &call : calls) {
    const std::string printed = stderrOf([&] { EXPECT_EQ(call(), EVM_CHECK_NOT_FOUND); });
    EXPECT_THAT(printed, HasSubstr("Warning"));
    EXPECT_THAT(printed, HasSubstr("Check OLM_SIZENOTEQ not found in validation table."));
  }
}

TEST_F(CheckTable, MergeCopiesValuesOfTheSameKindAndSharesNoText) {
  Table source = tableOf({{kText, 11, 12, 13, EVM_VALUE_TEXT, 0, 1},
                          {kInt, 0, 0, 0, EVM_VALUE_INT, 2, 1},
                          {kDouble, 14, 15, 16, EVM_VALUE_INT, 0, 0},
                          {kPlain, 0, 0, 0, EVM_VALUE_NONE, 0, 1}},
                         50);
  EXPECT_EQ(evm_MergeTable(0, table.get(), source.get()), 0);
  EXPECT_NE(get(kText).value.text, source->texts[0]);
  source.reset();
  EXPECT_EQ(evm_MergeTable(0, table.get(), table.get()), 0);

  EXPECT_THAT(settings(kText), ElementsAre(11, 12, 13));
  EXPECT_THAT(settings(kDouble), ElementsAre(14, 15, 16));
  EXPECT_STREQ(get(kText).value.text, "50");
  EXPECT_EQ(get(kInt).value.integer, 52);
  EXPECT_EQ(get(kDouble).value.real, 11.5);

  // An auxiliary index of 0 or -1, on either side, takes no part.
  EXPECT_EQ(get(kText).aux, 51.5);
  EXPECT_EQ(get(kDouble).aux, 13.5);
  EXPECT_EQ(get(kPlain).aux, 10.5);
  EXPECT_EQ(get(kInt).aux, -10);
}

TEST_F(CheckTable, MergeStopsAtTheFirstMissingCheck) {
  const Table source = tableOf({{kDouble, 1, 1, 1, EVM_VALUE_DOUBLE, 2, 0},
                                {kMissing, 1, 1, 1, EVM_VALUE_NONE, 0, 0},
                                {kInt, 1, 1, 1, EVM_VALUE_INT, 0, 0}},
                               50);
  const std::string printed = stderrOf(
      [&] { EXPECT_EQ(evm_MergeTable(0, table.get(), source.get()), EVM_CHECK_NOT_FOUND); });
  EXPECT_THAT(printed, HasSubstr("OLM_SIZENOTEQ"));
  EXPECT_EQ(get(kDouble).value.real, 52.5);
  EXPECT_THAT(settings(kInt), ElementsAre(7, 8, 9));
}

TEST_F(CheckTable, CopyOutlivesItsSource) {
  std::free(std::exchange(table->texts[0], nullptr));
  Table copy(zeroed<EvmCheckTable>());
  ASSERT_EQ(evm_CopyTable(0, table.get(), copy.get()), 0);
  table = std::move(copy);

  EXPECT_EQ(table->client, 10);
  EXPECT_EQ(table->texts[0], nullptr);
  EXPECT_STREQ(get(kText).value.text, "11");
  EXPECT_EQ(get(kInt).value.integer, 13);
  EXPECT_EQ(get(kInt).aux, -10);
  EXPECT_EQ(get(kDouble).aux, 13.5);

  const EvmCheckTable without_texts = {};
  copy.reset(zeroed<EvmCheckTable>());
  ASSERT_EQ(evm_CopyTable(0, &without_texts, copy.get()), 0);
  EXPECT_EQ(copy->texts, nullptr);
}

}  // namespace
}  // namespace vyx::testkit
