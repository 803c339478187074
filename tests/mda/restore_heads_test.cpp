// The heads of records, which name each record's type.

#include <random>
#include <string>
#include <vector>

#include "file_fixture.h"

namespace vyx::testkit {
namespace {

using RestoreHeads = SavedModelTest;

/// A record's type is found by the whole of its name, whatever the type of the record before it:
/// among names that share their first characters, fill a word of eight or run beyond it, and names
/// of no type. Each file is read once with its heads as a save writes them, and once without their
/// blanks, which the reader of saved heads leaves to the general way.
TEST_F(RestoreHeads, FindTheTypeOfEachRecordByItsWholeName) {
  struct Tagged {
    MdaEntityHdr header;
    int32_t id;
  };
  const std::vector<std::string> names = {"a",        "ab",        "abcdefg",    "abcdefgh",
                                          "abcdefgi", "abcdefghi", "abcdefghij2"};
  const std::vector<std::string> unknown = {"abc", "abcdefghX",  "abcdefgh\x01",
                                            "b",   "abcdefghij", "A"};
  SchemaBuilder schema("sample", 3, 2);
  for (size_t t = 0; t < names.size(); ++t) {
    schema.entity(names[t], static_cast<int32_t>(t + 1), {intField("id")});
  }
  DdfRecord *const ddf = schema.load();
  constexpr uint32_t kSeed = 4242;
  std::mt19937 random(kSeed);
  int refused = 0;
  for (int file = 0; file < 300; ++file) {
    std::string saved, plain;
    std::vector<size_t> types;
    bool good = true;
    for (int number = 1; number <= 12; ++number) {
      const size_t t = random() % names.size();
      const bool known = file % 3 != 0 || random() % 6 != 0;
      good &= known;
      const std::string name = known ? names[t] : unknown[random() % unknown.size()];
      // Appended piece by piece, which the Windows compiler takes without a false alarm.
      const std::string digits = std::to_string(number);
      for (std::string *text : {&saved, &plain}) {
        *text += '#';
        *text += digits;
        *text += text == &saved ? " = " : "=";
        *text += name;
        *text += '(';
        *text += digits;
        *text += ");\n";
      }
      types.push_back(t);
    }
    model = newModel(ddf);
    const int status = restore(fileOf(saved));
    const std::string errors = takeErrorText();
    if (status == 0) {
      for (int number = 1; number <= 12; ++number) {
        void *image = nullptr;
        ASSERT_EQ(mda_LockEntity(0, ptr(number), &image), 0);
        const auto &entity = *static_cast<const Tagged *>(image);
        EXPECT_EQ(entity.header.tf, static_cast<int32_t>(types[number - 1] + 1)) << saved;
        EXPECT_EQ(entity.id, number);
        EXPECT_EQ(mda_UnlockEntity(0, ptr(number)), 0);
      }
    }
    EXPECT_EQ(status == 0, good) << saved;
    refused += status != 0;
    EXPECT_EQ(restore(fileOf(plain)), status) << plain;
    EXPECT_EQ(takeErrorText(), errors) << plain << ", seed " << kSeed;
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  }
  EXPECT_GT(refused, 50);
}

}  // namespace
}  // namespace vyx::testkit
