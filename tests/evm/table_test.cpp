/*
 * Tests the table of checks: an array sorted by code whose values lie in pools of integers,
 * doubles and texts that the checks reach by index. The first tests use one small table whose pool
 * entries reveal their own index, and the last one drives a library table and a plain model
 * through the same random operations and compares them after each step. Tables are built unsorted
 * on the C heap and sorted by evm_InitializeTable before codes are looked up; a copy keeps the
 * order of its source. A Table owns what it points to, so assigning to the fixture's table frees
 * the earlier one.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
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

// Hands the table to the library, which frees it together with its arrays and texts. Whatever a
// test puts into a table must therefore come from the C heap, as zeroed and heapText provide.
struct TableDeleter {
  void operator()(EvmCheckTable *table) const { evm_DeleteTable(0, table); }
};
using Table = std::unique_ptr<EvmCheckTable, TableDeleter>;

template <typename T>
T *zeroed(size_t count = 1) {
  return static_cast<T *>(std::calloc(count, sizeof(T)));
}

// The copy belongs to whoever holds it and is released with free. The extra byte is for the
// terminating null.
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
    // With base 10, entry 3 holds 13, 13.5 and "13", so a value that a test reads back tells both
    // its pool and its index.
    table->ints[i] = base + i;
    table->doubles[i] = base + i + 0.5;
    table->texts[i] = heapText(std::to_string(base + i));
  }
  return table;
}

class CheckTable : public LibraryTest {
 protected:
  // The table member is built by its initialiser before this body runs, so the checks, which are
  // written out of order, are sorted by the time a test starts.
  CheckTable() { evm_InitializeTable(0, table.get()); }

  EvmCheckInfo get(int code) {
    EvmCheckInfo info = {};
    // A marker that stays in place when the check has no value, which shows that evm_GetCheck
    // leaves the field alone for EVM_VALUE_NONE.
    info.value.integer = -7;
    EXPECT_EQ(evm_GetCheck(table.get(), code, &info), 0);
    return info;
  }

  std::vector<int> settings(int code) {
    const EvmCheckInfo info = get(code);
    return {info.type, info.fix, info.severity};
  }

  // The fields are code, type, fix, severity, kind, value index and auxiliary index. With base 10,
  // kText reads text 1, "11", and double 2, 12.5; kInt reads integer 3, 13, and takes the table's
  // default, -10, as its auxiliary value.
  Table table = tableOf({{kText, 1, 2, 3, EVM_VALUE_TEXT, 1, 2},
                         {kPlain, 4, 5, 6, EVM_VALUE_NONE, 0, 0},
                         {kInt, 7, 8, 9, EVM_VALUE_INT, 3, EVM_DEFAULT_AUX},
                         {kDouble, 0, 0, 0, EVM_VALUE_DOUBLE, 1, 3}},
                        10);
};

TEST_F(CheckTable, SortsBySignedCodeAndFindsExactlyItsChecks) {
  // The codes ascend, so after sorting codes[i] must stand at checks[i]. An unsigned comparison
  // would put -4 behind 9, and one that subtracts would overflow between INT32_MIN and INT32_MAX.
  const std::vector<int> codes = {INT32_MIN, -4, 3, 5, 9, INT32_MAX};
  std::vector<EvmCheck> checks;
  for (const int i : {3, 5, 2, 0, 4, 1}) checks.push_back({codes[i], 0, 0, 0, 0, 0, 0});
  table = tableOf(checks, 0);
  evm_InitializeTable(0, table.get());

  for (int i = 0; i < 6; ++i) EXPECT_EQ(evm__FindCheck(table.get(), codes[i]), &table->checks[i]);
  // Each of these falls into a gap between two neighbouring codes, so a search that settles for
  // the nearest check would fail here.
  for (const int code : {-5, 1, 4, 10}) EXPECT_EQ(evm__FindCheck(table.get(), code), nullptr);

  // A zeroed table has a count of 0 and null arrays, and must still be accepted by both calls.
  table.reset(zeroed<EvmCheckTable>());
  EXPECT_EQ(evm_InitializeTable(0, table.get()), 0);
  EXPECT_EQ(evm__FindCheck(table.get(), 0), nullptr);
  // A negative count is treated as an empty table. The last one stays in place, so the deleter has
  // to cope with INT32_MIN as well.
  for (const int32_t count : {-1, INT32_MIN}) {
    table->count = count;
    EXPECT_EQ(evm_InitializeTable(0, table.get()), 0);
    EXPECT_EQ(evm__FindCheck(table.get(), 0), nullptr);
  }
}

TEST_F(CheckTable, ReadsEachKindOfValue) {
  EXPECT_EQ(get(kInt).code, kInt);
  EXPECT_THAT(settings(kInt), ElementsAre(7, 8, 9));
  EXPECT_EQ(get(kInt).value.integer, 13);
  EXPECT_EQ(get(kDouble).value.real, 11.5);
  EXPECT_EQ(get(kText).value.text, table->texts[1]);
  EXPECT_EQ(get(kPlain).value.integer, -7);

  // The three cases are the table's default, index 0 and a positive index. Reading treats index 0
  // as an ordinary pool entry, while merging passes over it.
  EXPECT_EQ(get(kInt).aux, -10);
  EXPECT_EQ(get(kPlain).aux, 10.5);
  EXPECT_EQ(get(kText).aux, 12.5);
}

TEST_F(CheckTable, ChangesSettingsAndValues) {
  EXPECT_EQ(evm_SetType(table.get(), kInt, 20), 0);
  // A setting is kept in eight bits, so 300 is stored as 300 - 256 = 44.
  EXPECT_EQ(evm_SetFix(table.get(), kInt, 300), 0);
  EXPECT_EQ(evm_SetSeverity(table.get(), kInt, 22), 0);
  EXPECT_THAT(settings(kInt), ElementsAre(20, 44, 22));

  const int32_t integer = -3;
  const double real = 0.25;
  char *const text = heapText("new");
  // Fetched before the change, because afterwards the table no longer points to the old text and
  // the caller has to release it.
  char *const replaced = get(kText).value.text;
  EXPECT_EQ(evm_SetDefault(table.get(), kInt, &integer), 0);
  EXPECT_EQ(evm_SetDefault(table.get(), kDouble, &real), 0);
  // The library is given the address of the value, which for a text is the address of the pointer.
  // The table keeps that very pointer and makes no copy, as the comparison with text below shows.
  EXPECT_EQ(evm_SetDefault(table.get(), kText, &text), 0);
  // A check without a value has nothing to read, so a null address is accepted.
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
    // The output is captured around each call separately, so a warning that came only with a later
    // call would be noticed.
    const std::string printed = stderrOf([&] { EXPECT_EQ(call(), EVM_CHECK_NOT_FOUND); });
    EXPECT_THAT(printed, HasSubstr("Warning"));
    EXPECT_THAT(printed, HasSubstr("Check OLM_SIZENOTEQ not found in validation table."));
  }
}

TEST_F(CheckTable, MergeCopiesValuesOfTheSameKindAndSharesNoText) {
  // With base 50 the source offers text "50" and integer 52. Its kDouble check is of another kind
  // than the table's, so only the settings pass over and the value stays 11.5.
  Table source = tableOf({{kText, 11, 12, 13, EVM_VALUE_TEXT, 0, 1},
                          {kInt, 0, 0, 0, EVM_VALUE_INT, 2, 1},
                          {kDouble, 14, 15, 16, EVM_VALUE_INT, 0, 0},
                          {kPlain, 0, 0, 0, EVM_VALUE_NONE, 0, 1}},
                         50);
  EXPECT_EQ(evm_MergeTable(0, table.get(), source.get()), 0);
  EXPECT_NE(get(kText).value.text, source->texts[0]);
  // Freed before the results are read, so a text that was shared instead of copied would now
  // dangle.
  source.reset();
  // In a merge with itself, the text to copy is also the one to replace, so it must not be freed
  // before it is copied. Nothing may change.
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
  // The source is not sorted, so its checks are merged in the order written here. kDouble takes
  // 52.5 from entry 2, kMissing ends the merge, and kInt keeps its settings 7, 8 and 9. What was
  // merged before the failure is not undone.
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
  // No check uses text 0, since kText points to entry 1. The null entry must be copied as null,
  // not read as a string.
  std::free(std::exchange(table->texts[0], nullptr));
  Table copy(zeroed<EvmCheckTable>());
  ASSERT_EQ(evm_CopyTable(0, table.get(), copy.get()), 0);
  // Frees the original, so everything read from here on must belong to the copy.
  table = std::move(copy);

  EXPECT_EQ(table->client, 10);
  EXPECT_EQ(table->texts[0], nullptr);
  EXPECT_STREQ(get(kText).value.text, "11");
  EXPECT_EQ(get(kInt).value.integer, 13);
  EXPECT_EQ(get(kInt).aux, -10);
  EXPECT_EQ(get(kDouble).aux, 13.5);

  // A null texts array must stay null in the copy, even though the copy has succeeded.
  const EvmCheckTable without_texts = {};
  copy.reset(zeroed<EvmCheckTable>());
  ASSERT_EQ(evm_CopyTable(0, &without_texts, copy.get()), 0);
  EXPECT_EQ(copy->texts, nullptr);
}

/// A table as plain values, changed by a plain reading of the rules of checks, merges and copies.
struct ReferenceTable {
  std::vector<EvmCheck> checks;
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  // An entry without a string stands for a null pointer, which is different from an empty text.
  std::vector<std::optional<std::string>> texts;
  bool has_texts = true;
  int32_t client = 0;
  double default_aux = 0;

  // Searches from front to back, so it works whether or not the checks are sorted. The pointer
  // leads into checks and lasts only until that vector is resized or replaced.
  EvmCheck *find(int code) {
    const auto found = std::ranges::find(checks, code, &EvmCheck::code);
    return found == checks.end() ? nullptr : &*found;
  }

  /// A table of the library's with the same contents, made as a client would.
  Table build() const {
    const auto count = static_cast<int32_t>(checks.size());
    Table table(zeroed<EvmCheckTable>());
    *table = {count,
              zeroed<EvmCheck>(count),
              zeroed<int32_t>(count),
              zeroed<double>(count),
              has_texts ? zeroed<char *>(count) : nullptr,
              client,
              default_aux};
    std::ranges::copy(checks, table->checks);
    std::ranges::copy(ints, table->ints);
    std::ranges::copy(doubles, table->doubles);
    for (int i = 0; has_texts && i < count; ++i) {
      table->texts[i] = texts[i] ? heapText(*texts[i]) : nullptr;
    }
    return table;
  }

  /// Merges as the rules say, with texts copied, up to the first missing check.
  void merge(const ReferenceTable &source) {
    // Walks a copy of the checks, so writing through to cannot disturb the loop. The order
    // matters: when checks share a pool entry, the last one merged decides its value.
    for (const EvmCheck &from : std::vector(source.checks)) {
      EvmCheck *to = find(from.code);
      if (!to) return;
      // A difference in kind holds back the value alone; the auxiliary value and the settings
      // below are still merged.
      if (to->kind == from.kind) {
        if (from.kind == EVM_VALUE_INT) ints[to->value_index] = source.ints[from.value_index];
        if (from.kind == EVM_VALUE_DOUBLE) {
          doubles[to->value_index] = source.doubles[from.value_index];
        }
        if (from.kind == EVM_VALUE_TEXT) texts[to->value_index] = source.texts[from.value_index];
      }
      // Comes after the value, so if a double check uses one entry for both, the auxiliary value
      // is what remains there.
      if (to->aux_index > 0 && from.aux_index > 0) {
        doubles[to->aux_index] = source.doubles[from.aux_index];
      }
      to->type = from.type;
      to->fix = from.fix;
      to->severity = from.severity;
    }
  }
};

void expectSame(const EvmCheckTable &table, const ReferenceTable &model) {
  const auto count = static_cast<size_t>(table.count);
  // Checked first because the loop indexes the model by the table's count. A negative count turns
  // into a huge one and fails here too.
  ASSERT_EQ(count, model.checks.size());
  for (size_t i = 0; i < count; ++i) {
    const EvmCheck &check = table.checks[i];
    const EvmCheck &expected = model.checks[i];
    ASSERT_EQ(std::vector<int>({check.code, check.type, check.fix, check.severity, check.kind,
                                check.value_index, check.aux_index}),
              std::vector<int>({expected.code, expected.type, expected.fix, expected.severity,
                                expected.kind, expected.value_index, expected.aux_index}));
    ASSERT_EQ(table.ints[i], model.ints[i]);
    ASSERT_EQ(table.doubles[i], model.doubles[i]);
    ASSERT_EQ(table.texts != nullptr, model.has_texts);
    if (table.texts) {
      // Converting to an optional keeps null and empty texts apart and compares characters instead
      // of addresses.
      ASSERT_EQ(table.texts[i] ? std::optional<std::string>(table.texts[i]) : std::nullopt,
                model.texts[i]);
    }
  }
  ASSERT_EQ(table.client, model.client);
  ASSERT_EQ(table.default_aux, model.default_aux);
}

// Settings, values, merges (also of a table into itself and of tables that lack checks) and copies
// in random order against the reference. Pool entries are shared between checks as a client's
// tables may share them: a check's auxiliary value may be another's value.
TEST_F(CheckTable, AgreesWithAReferenceInEveryOperation) {
  const int codes[] = {OLM_NOMEMORY,  OLM_INVALIDSIZE, OLM_NULLPOINTER, OLM_INVALIDPOSITION,
                       OLM_SIZENOTEQ, OTM_NOMEMORY,    OTM_INVALIDSIZE, OTM_NULLPOINTER};
  // The fixed seed repeats the same sequence of operations on each run, so a failure can be
  // reproduced.
  std::mt19937 random(3);
  const auto anyTable = [&](int count) {
    ReferenceTable model;
    std::vector<int> chosen(std::begin(codes), std::end(codes));
    std::ranges::shuffle(chosen, random);
    model.has_texts = random() % 4 != 0;
    model.client = static_cast<int32_t>(random());
    model.default_aux = static_cast<double>(random() % 100) / 4;
    for (int i = 0; i < count; ++i) {
      // Without a texts array the kinds stop at 2 instead of 3, as a text check would have no pool
      // to index.
      const auto kind = static_cast<uint8_t>(random() % (model.has_texts ? 4 : 3));
      const auto value_index = static_cast<int16_t>(random() % count);
      // Ranges from -1 to count - 1, so the default, the index 0 that merges ignore and real
      // entries all occur.
      const auto aux_index = static_cast<int16_t>(random() % (count + 1)) - 1;
      model.checks.push_back({chosen[i], static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), kind,
                              value_index, static_cast<int16_t>(aux_index)});
      model.ints.push_back(static_cast<int32_t>(random()));
      // Eighths are exact in binary, so the doubles can be compared for equality.
      model.doubles.push_back(static_cast<double>(random() % 1000) / 8);
      model.texts.push_back(random() % 3 ? std::optional(std::to_string(random())) : std::nullopt);
    }
    return model;
  };
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    // Gives 1 to 8 checks. The count must not be 0, because anyTable takes remainders by it, nor
    // exceed the number of codes, because each check takes a different one.
    ReferenceTable model = anyTable(static_cast<int>(random() % std::size(codes)) + 1);
    table = model.build();
    evm_InitializeTable(0, table.get());
    // Follows the library's sort, as expectSame compares by position. The codes are distinct, so
    // only one order is possible; the pools stay as they are and the indices remain valid.
    std::ranges::sort(model.checks, {}, &EvmCheck::code);
    // An ASSERT in expectSame leaves only that function, so HasFailure is what ends both loops at
    // the first difference.
    for (int step = 0; step < 10 && !HasFailure(); ++step) {
      const int code = codes[random() % std::size(codes)];
      EvmCheck *check = model.find(code);
      const int expected = check ? 0 : EVM_CHECK_NOT_FOUND;
      const auto value = static_cast<int>(random());
      switch (random() % 6) {
        case 0:
          stderrOf([&] { EXPECT_EQ(evm_SetType(table.get(), code, value), expected); });
          if (check) check->type = static_cast<uint8_t>(value);
          break;
        case 1: {
          EvmCheckInfo info = {};
          info.value.integer = 77;
          stderrOf([&] { EXPECT_EQ(evm_GetCheck(table.get(), code, &info), expected); });
          if (!check) break;
          EXPECT_EQ(info.code, code);
          EXPECT_EQ(std::vector<int>({info.type, info.fix, info.severity}),
                    std::vector<int>({check->type, check->fix, check->severity}));
          // Only a negative index means the default here; index 0 reads the first double.
          EXPECT_EQ(info.aux,
                    check->aux_index < 0 ? model.default_aux : model.doubles[check->aux_index]);
          if (check->kind == EVM_VALUE_NONE) {
            EXPECT_EQ(info.value.integer, 77);
          }
          if (check->kind == EVM_VALUE_INT) {
            EXPECT_EQ(info.value.integer, model.ints[check->value_index]);
          }
          if (check->kind == EVM_VALUE_DOUBLE) {
            EXPECT_EQ(info.value.real, model.doubles[check->value_index]);
          }
          break;
        }
        case 2: {
          // The table takes a new text; the client frees the one that it replaces.
          const double real = value / 16.0;
          // Made for any kind of check, and freed below unless the table has taken it.
          char *text = heapText(std::to_string(value));
          char *replaced = nullptr;
          const void *address = &value;
          if (check && check->kind == EVM_VALUE_DOUBLE) address = &real;
          if (check && check->kind == EVM_VALUE_TEXT) {
            address = &text;
            replaced = table->texts[check->value_index];
          }
          stderrOf([&] { EXPECT_EQ(evm_SetDefault(table.get(), code, address), expected); });
          if (check && check->kind == EVM_VALUE_INT) model.ints[check->value_index] = value;
          if (check && check->kind == EVM_VALUE_DOUBLE) model.doubles[check->value_index] = real;
          if (check && check->kind == EVM_VALUE_TEXT) {
            model.texts[check->value_index] = text;
            std::free(replaced);
          } else {
            std::free(text);
          }
          break;
        }
        case 3:
        case 4: {
          const bool itself = random() % 4 == 0;
          ReferenceTable source =
              itself ? model : anyTable(static_cast<int>(random() % std::size(codes)) + 1);
          // Built even for a merge with itself, where it goes unused and is simply freed.
          Table other = source.build();
          evm_InitializeTable(0, other.get());
          // Both sides must meet the checks in the same order, or they would stop at different
          // missing ones and keep different partial results.
          std::ranges::sort(source.checks, {}, &EvmCheck::code);
          int missing = 0;
          for (const EvmCheck &from : source.checks) missing += !model.find(from.code);
          stderrOf([&] {
            EXPECT_EQ(evm_MergeTable(0, table.get(), itself ? table.get() : other.get()),
                      missing ? EVM_CHECK_NOT_FOUND : 0);
          });
          model.merge(source);
          break;
        }
        default: {
          // The copy takes the table's place and the original is freed, so later steps also test
          // that a copy can be changed, merged and copied again.
          Table copy(zeroed<EvmCheckTable>());
          ASSERT_EQ(evm_CopyTable(0, table.get(), copy.get()), 0);
          table = std::move(copy);
        }
      }
      // Runs after failed operations as well, so a missing check must have left the table as the
      // model predicts.
      expectSame(*table, model);
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
