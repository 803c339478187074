#include <cstring>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using GlobalOptions = LibraryTest;

/// What a record and a message look like with options given to the calls themselves.
std::string recordedWith(int options) {
  static constexpr const char *kTexts[] = {" plain %d", "+%2$s%1$d"};
  static constexpr MpmMsgDef kDefs[] = {{"PLAIN", VYX_EXC_NONE, -1}};
  vyx__Table[99] = {99, 1, "CLI", kTexts, kDefs};
  mpm__SetError(options, OLM_INVALIDSIZE, MPM_ERROR, 5);
  mpm__SetError(options, 0x630001, MPM_WARNING, 7, "x");
  char *message = nullptr;
  mpm_GetMessage(options, 0x630001, &message, 7, "x");
  mpm__GetBanner(options, OLM_NULLPOINTER, MPM_INFO, &message);
  return takeErrorText() + '|' + takeText(message);
}

TEST_F(GlobalOptions, ActAsThoughEachCallGaveThem) {
  for (const int options : {MPM_RAWTEXT, MPM_NOBANNER, MPM_EXTENDED, MPM_ALTINDEX,
                            MPM_RAWTEXT | MPM_ALTINDEX, MPM_EXTENDED | MPM_NOBANNER}) {
    const std::string expected = recordedWith(options);
    mpm__Option = options;
    EXPECT_EQ(recordedWith(0), expected) << options;
    mpm__Option = 0;
  }
  EXPECT_EQ(recordedWith(MPM_RAWTEXT),
            "*** Error (OLM_INVALIDSIZE) ***\nInvalid size = %d\n"
            "*** Warning (CLI_PLAIN) ***\n%2$s%1$d"
            "|%2$s%1$d*** Information (OLM_NULLPOINTER) ***\n");
}

}  // namespace
}  // namespace vyx::testkit
