// The checks and dumps of back pointers, given parent records that are damaged in every way that
// can be told: they must say what is wrong, and read nothing that is not there.

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using DamagedParents = ModelTest;

TEST_F(DamagedParents, AreReportedByTheChecksAndSurviveTheDumps) {
  const db_ptr child = createPoint(model);
  const db_ptr parent = createPoint(model, 1, child);
  const db_ptr lone = createPoint(model, 2);
  const std::string missed_add = "   mda_Add/ModifyPtr was not called from parent #1:2.\n";
  const auto missed_delete = [](const std::string &number) {
    return "   mda_Delete/ModifyPtr was not called from parent #" + number + ".\n";
  };
  const struct {
    db_ptr entity;
    MdaParentRec record;
    std::string report;  ///< After the heading of the entity's inconsistencies.
    std::string dumped;  ///< The parents that the dump shows.
  } cases[] = {
      {child,
       {MDA_MAKE_PTR(1, 99999), MDA_PARENTS_ONE},
       missed_add + missed_delete("1:99999"),
       "   #1:99999 (0x20000000001869f)\n"},
      {child,
       {MDA_MAKE_PTR(40, 1), MDA_PARENTS_ONE},
       missed_add + missed_delete("40:1"),
       "   #40:1 (0x5000000000000001)\n"},
      {child,
       {MDA_NULL_PTR, MDA_PARENTS_ONE},
       missed_add + missed_delete("0:0"),
       "   #0:0 (0x0)\n"},
      {lone, {MDA_NULL_PTR, MDA_PARENTS_ONE}, missed_delete("0:0"), "   #0:0 (0x0)\n"},
      {lone, {parent, MDA_PARENTS_ONE}, missed_delete("1:2"), "   #1:2 (0x200000000000002)\n"},
      // Records of no known kind, or without their list, name no parents.
      {child, {0x1234, 7}, missed_add, ""},
      {child, {0x1234, 0xFF}, missed_add, ""},
      {child, {0, MDA_PARENTS_LIST}, missed_add, ""},
      {lone, {0x1235, 3}, "", ""},
  };
  MdaAppData *table = mda__Model[model].backptrs;
  for (const auto &[entity, record, report, dumped] : cases) {
    SCOPED_TRACE(testing::Message()
                 << MDA_PTR_NUMBER(entity) << " " << record.value << " " << int{record.kind});
    MdaParentRec kept = {};
    require(mda_ReadAppData(table, entity, &kept));
    require(mda_WriteAppData(table, entity, &record));

    const std::string heading = report.empty() ? ""
                                               : "Inconsistencies in references to #1:" +
                                                     std::to_string(MDA_PTR_NUMBER(entity)) + ":\n";
    EXPECT_EQ(debugOutputOf([&] {
                EXPECT_EQ(mda_DbgCheckBackPtrs(0, model), report.empty() ? 0 : MDA_BAD_BACKPTRS);
              }),
              heading + report);
    const std::string dump = debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); });
    if (dumped.empty()) {
      EXPECT_THAT(dump, Not(HasSubstr("referenced")));
    } else {
      EXPECT_THAT(dump, HasSubstr(" time(s) by:\n" + dumped));
    }
    // Two entities have no parents until a record says otherwise.
    const int independent =
        2 + (entity == child && dumped.empty()) - (entity == lone && !dumped.empty());
    EXPECT_THAT(stdoutOf([&] { mda_DbgCheckModelIndEntities(0, model, 1, "all"); }),
                HasSubstr("totally " + std::to_string(independent) + " independent"));
    EXPECT_THAT(takeErrors(), IsEmpty());
    require(mda_WriteAppData(table, entity, &kept));
  }

  // A list of parents in which some name nothing.
  OlmListHdr *list = olm_CreateList(0, sizeof(db_ptr), 4, nullptr);
  for (const db_ptr recorded :
       std::initializer_list<db_ptr>{parent, MDA_MAKE_PTR(1, 99999), MDA_NULL_PTR, parent}) {
    olm_AddObject(0, list, OLM_LAST, &recorded);
  }
  const MdaParentRec listed = {reinterpret_cast<int64_t>(list), MDA_PARENTS_LIST};
  require(mda_WriteAppData(table, child, &listed));
  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(mda_DbgCheckBackPtrs(0, model), MDA_BAD_BACKPTRS); }),
            "Inconsistencies in references to #1:1:\n" + missed_delete("1:99999") +
                missed_delete("1:2") + missed_delete("0:0"));
  EXPECT_EQ(mda_DbgCheckModel(0, model), 0);
}

}  // namespace
}  // namespace vyx::testkit
