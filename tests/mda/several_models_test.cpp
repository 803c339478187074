// The checks of several models at once, among which some keep no back pointers.

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

using SeveralModels = ModelTest;

TEST_F(SeveralModels, CompareOnlyTheModelsThatRecordParents) {
  MdaModelParams params = modelParams();
  params.want_backptrs = 0;
  const int plain = allocateModel(0, params);
  const db_ptr foreign = createPoint(model);
  // Both ends lie in the plain model, so nothing records this link, and the checks must not report
  // it.
  createPoint(plain, 0, createPoint(plain));
  createPoint(plain, 0, foreign);  // Recorded: the child's model keeps back pointers.
  const db_ptr child = createPoint(model);
  const db_ptr parent = createPoint(model, 0, child);

  const auto report = [&](int options, int chosen, int expected_status) {
    return debugOutputOf(
        [&] { EXPECT_EQ(mda_DbgCheckBackPtrs(options, chosen), expected_status); });
  };
  EXPECT_EQ(report(MDA_ALL_MODELS, model, 0), "");
  // Having nothing to check is no error: the status stays 0 and only the text tells.
  EXPECT_EQ(report(0, plain, 0), "No backpointer information in model.\n");
  EXPECT_EQ(debugOutputOf([] { EXPECT_EQ(mda_DbgCheckAllModels(0), 0); }),
            "No backpointer information in model.\n");

  // Clearing the field directly leaves the child's back pointer to this parent behind.
  change<Point>(parent, [](Point &point) { point.next = MDA_NULL_PTR; });
  // The foreign point, the child and the parent were created in that order in one model, hence
  // numbers 1, 2 and 3.
  const std::string fault =
      "Inconsistencies in references to #1:2:\n"
      "   mda_Delete/ModifyPtr was not called from parent #1:3.\n";
  EXPECT_EQ(report(MDA_ALL_MODELS, model, MDA_BAD_BACKPTRS), fault);
  // Checking all models must not give the plain one a table.
  EXPECT_EQ(mda__Model[plain].backptrs, nullptr);
  EXPECT_EQ(mda__Model[plain].want_backptrs, 0);
  EXPECT_THAT(takeErrors(), IsEmpty());
}

}  // namespace
}  // namespace vyx::testkit
