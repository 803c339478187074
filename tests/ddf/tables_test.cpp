// The module's constant tables and its state after start-up, row by row, as clients read them.

#include <cstddef>
#include <cstdlib>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Tables = LibraryTest;

// The type number is the index into the table, so the order of the rows is tested along with their
// contents. Names and declarations are compared as text, trailing blanks included: "char " is not
// "char", and most declarations are padded to ten characters.
TEST_F(Tables, FieldTypesHaveTheirNamesDeclarationsAndSizes) {
  const DdfFieldType expected[] = {
      {"", "", 0, 0},
      {"short", "short     ", 2, 8},
      {"int", "int       ", 4, 8},
      {"long", "long      ", 4, 8},
      {"float", "float     ", 4, 8},
      {"double", "double    ", 8, 8},
      {"char ", "char      ", 1, 8},
      {"fstring", "char      ", 1, 8},
      {"vstring", "char      ", 8, 8},
      {"ptr", "MDA_PTR   ", 8, 8},
      {"count", "MDA_COUNT ", 4, 0},
      {"struct", "struct    ", 0, 0},
      {"endstruct", "} ", 0, 0},
      {"let", "MDA_COUNT ", 4, 0},
      {"union", "", 2, 0},
      {"endunion", "", 0, 0},
      {"subent", "", 0, 0},
      {"derived", "", 0, 0},
      {"method", "int     (*", 8, 0},
      {"endent", "", 0, 0},
  };
  // Stops the test on a different length, since the loop would otherwise read past the shorter
  // table.
  ASSERT_EQ(std::size(ddf__FldData), std::size(expected));
  for (size_t type = 0; type < std::size(expected); ++type) {
    EXPECT_STREQ(ddf__FldData[type].name, expected[type].name) << type;
    EXPECT_STREQ(ddf__FldData[type].declaration, expected[type].declaration) << type;
    EXPECT_EQ(ddf__FldData[type].size, expected[type].size) << type;
    EXPECT_EQ(ddf__FldData[type].pointer_size, expected[type].pointer_size) << type;
  }
}

// The slots rise with the rows but not evenly: attr_masks at 216 is followed by ptr_data at 232. A
// slot therefore cannot be worked out from the row and is listed for each section.
TEST_F(Tables, SectionsNameTheSlotsOfTheRecord) {
  const std::pair<const char *, size_t> expected[] = {
      {"attr_names", 208},     {"attr_masks", 216},    {"ptr_data", 232},    {"ptr_names", 240},
      {"ptr_counts", 248},     {"ptr_indices", 256},   {"vdescs", 272},      {"opcodes", 288},
      {"typeforms", 312},      {"fld_names", 328},     {"fld_descs", 344},   {"fld_data", 352},
      {"fld_indices", 360},    {"ent_names", 368},     {"ent_fldcnts", 376}, {"ent_descs", 384},
      {"ent_uattrs", 392},     {"ent_sizes", 400},     {"ent_info", 408},    {"subent_tfis", 424},
      {"sub_super_data", 432}, {"supertype_tfs", 440}, {"subtype_tfs", 448},
  };
  ASSERT_EQ(std::size(ddf__Sections), std::size(expected));
  for (size_t row = 0; row < std::size(expected); ++row) {
    EXPECT_STREQ(ddf__Sections[row].name, expected[row].first);
    // Numbers count from 1, so attr_names in row 0 has number 1 and subtype_tfs in row 22 has
    // number 23.
    EXPECT_EQ(ddf__Sections[row].number, static_cast<int32_t>(row + 1));
    EXPECT_EQ(ddf__Sections[row].slot, static_cast<int32_t>(expected[row].second));
  }
}

TEST_F(Tables, DefaultsAndStateAfterStartUp) {
  // pi from its text, and its fractions, which halving leaves exact.
  const double pi = std::strtod("3.14159265358979323846264338327950288", nullptr);
  const double expected[] = {0, 1, pi, pi / 2, pi / 4};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(ddf__DefaultMap[i], expected[i]);

  // The state is spoiled first, so that the checks below pass only if ddf_Initialize resets it.
  // The pointer just has to be non-null, and 9 differs from the 0 and -1 expected later.
  ddf__Current = ddf__TempDDF = reinterpret_cast<DdfRecord *>(&ddf__Current);
  ddf__SavedTF = ddf__SavedTFI = ddf__NoMatchLvl = 9;
  EXPECT_EQ(ddf_Initialize(0), 0);
  EXPECT_EQ(ddf__Current, nullptr);
  EXPECT_EQ(ddf__SavedTF, DDF_NO_TF);
  EXPECT_EQ(ddf__SavedTFI, 0);
  EXPECT_EQ(ddf__NoMatchLvl, -1);
  EXPECT_EQ(ddf_Terminate(0), 0);
  EXPECT_EQ(ddf__SavedTF, DDF_NO_TF);
  // No check covers this pointer, so the test itself clears the false address before other tests
  // run.
  ddf__TempDDF = nullptr;

  const MpmMsgTable &table = vyx__Table[8];
  EXPECT_EQ(table.module, 8);
  EXPECT_EQ(table.count, 9);
  EXPECT_STREQ(table.prefix, "DDF");
  // The type fills the upper 16 bits and the form the lower 16, and a negative form must not
  // borrow from the type. Simply adding -1 to -1 * 65536 would give -65537, not -1.
  EXPECT_EQ(DDF_MAKE_TF(-1, -1), -1);
  EXPECT_EQ(DDF_MAKE_TF(-32768, 0), INT32_MIN);
  EXPECT_EQ(DDF_TF_TYPE(DDF_MAKE_TF(-2, 7)), -2);
  EXPECT_EQ(DDF_TF_FORM(DDF_MAKE_TF(-2, -7)), -7);
}

}  // namespace
}  // namespace vyx::testkit
