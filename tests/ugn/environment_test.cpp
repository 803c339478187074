#include <cstdlib>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Environment = LibraryTest;

std::string valueOf(const char *name) {
  char *value = nullptr;
  EXPECT_EQ(ugn_GetEnv(0, name, &value), 0);
  return value ? value : "<null>";
}

TEST_F(Environment, TheOverlayHidesTheProcessEnvironmentWithoutChangingIt) {
  const std::string path = valueOf("PATH");
  EXPECT_EQ(path, std::getenv("PATH"));

  ugn_SetEnv(0, "PATH", "mine");
  EXPECT_EQ(valueOf("PATH"), "mine");
  EXPECT_EQ(std::getenv("PATH"), path);

  ugn_SetEnvAlias(0, "PATH", nullptr);
  EXPECT_EQ(valueOf("PATH"), path);
  EXPECT_EQ(ugn_SetEnvAlias(0, "VYX_NEVER_SET", nullptr), 0);
  EXPECT_EQ(valueOf("VYX_NEVER_SET"), "<null>");
  EXPECT_THAT(takeErrors(), IsEmpty());
}

TEST_F(Environment, AnAliasComesFirstAndIsFollowedOnce) {
  ugn_SetEnvAlias(0, "VYX_A", "VYX_B");
  ugn_SetEnv(0, "VYX_A", "own");
  ugn_SetEnvAlias(0, "VYX_B", "VYX_C");
  ugn_SetEnv(0, "VYX_C", "too far");
  EXPECT_EQ(valueOf("VYX_A"), "own");

  ugn_SetEnv(0, "VYX_B", "aliased");
  EXPECT_EQ(valueOf("VYX_A"), "aliased");

  ugn_SetEnvAlias(0, "VYX_A", "PATH");
  EXPECT_EQ(valueOf("VYX_A"), std::getenv("PATH"));
}

TEST_F(Environment, AResultMayBePassedBackIn) {
  char *value = nullptr;
  ugn_SetEnv(0, "VYX_A", "kept");
  ugn_GetEnv(0, "VYX_A", &value);
  ugn_SetEnv(0, "VYX_A", value);
  EXPECT_EQ(valueOf("VYX_A"), "kept");

  ugn_GetEnv(0, "PATH", &value);
  EXPECT_EQ(valueOf(value), "<null>");
}

TEST_F(Environment, RefusesNamesOfMoreThan63Characters) {
  const std::string longest(63, 'n');
  const std::string too_long = longest + 'n';
  EXPECT_EQ(ugn_SetEnv(0, longest.c_str(), "v"), 0);
  EXPECT_EQ(ugn_SetEnvAlias(0, "VYX_A", longest.c_str()), 0);
  EXPECT_EQ(ugn_SetEnv(0, too_long.c_str(), "w"), UGN_ENV_VAR_TOO_LONG);
  EXPECT_EQ(ugn_SetEnvAlias(0, too_long.c_str(), nullptr), UGN_ENV_VAR_TOO_LONG);
  EXPECT_EQ(ugn_SetEnvAlias(0, "VYX_A", too_long.c_str()), UGN_ENV_VAR_TOO_LONG);
  EXPECT_EQ(valueOf("VYX_A"), "v");
  EXPECT_EQ(valueOf(too_long.c_str()), "<null>");
}

TEST_F(Environment, TheOverlayEndsAtShutDown) {
  ugn_SetEnv(0, "VYX_A", "v");
  vyx_Terminate(0);
  EXPECT_EQ(valueOf("VYX_A"), "<null>");
  EXPECT_EQ(ugn_SetEnv(0, "VYX_A", "v"), UGN_ENVALIAS_ERR);
  vyx_Initialize(0);
  EXPECT_EQ(valueOf("VYX_A"), "<null>");
}

}  // namespace
}  // namespace vyx::testkit
