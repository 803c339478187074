/*
 * Exercises the overlay of names, values and aliases that the library keeps above the process
 * environment. The tests set entries, read them back through ugn_GetEnv() and compare the answers
 * with std::getenv(), which must not notice the overlay. Besides the values they check how long a
 * returned pointer stays readable, which names are too long, and that the overlay ends with the
 * session. One long random run repeats these rules against a simple map, so a change of lookup
 * order or of lifetimes has to be made in the model too.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Environment = LibraryTest;

// An unset name gives "<null>", so it can't be mistaken for a variable set to the empty string.
// The result is copied, so callers needn't care how long the library's pointer lasts.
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

  // A null alias removes the whole entry, the overlay value "mine" included, and does so without
  // error for a name that has no entry.
  ugn_SetEnvAlias(0, "PATH", nullptr);
  EXPECT_EQ(valueOf("PATH"), path);
  EXPECT_EQ(ugn_SetEnvAlias(0, "VYX_NEVER_SET", nullptr), 0);
  EXPECT_EQ(valueOf("VYX_NEVER_SET"), "<null>");
  EXPECT_THAT(takeErrors(), IsEmpty());
}

// A name holds no "=", and names nothing in the process environment if it has one.
TEST_F(Environment, ANameIsNeverPartOfAValue) {
  const char *const name = "VYX_PAIR";
#ifdef _WIN32
  ASSERT_EQ(_putenv_s(name, "key=value"), 0);
#else
  ASSERT_EQ(setenv(name, "key=value", 1), 0);
#endif
  EXPECT_EQ(valueOf(name), "key=value");
  // The process holds "VYX_PAIR=key=value". A lookup that merely compared the start of that text
  // would take "VYX_PAIR=key" for a name and answer "value".
  for (const char *other : {"VYX_PAIR=key", "VYX_PAIR=", "=", ""}) {
    EXPECT_EQ(valueOf(other), "<null>") << other;
  }
  EXPECT_THAT(takeErrors(), IsEmpty());
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

TEST_F(Environment, AnAliasComesFirstAndIsFollowedOnce) {
  ugn_SetEnvAlias(0, "VYX_A", "VYX_B");
  ugn_SetEnv(0, "VYX_A", "own");
  ugn_SetEnvAlias(0, "VYX_B", "VYX_C");
  ugn_SetEnv(0, "VYX_C", "too far");
  // VYX_B has no value yet, and its own alias VYX_C isn't followed, so the lookup falls back to
  // VYX_A's own value.
  EXPECT_EQ(valueOf("VYX_A"), "own");

  ugn_SetEnv(0, "VYX_B", "aliased");
  EXPECT_EQ(valueOf("VYX_A"), "aliased");

  ugn_SetEnvAlias(0, "VYX_A", "PATH");
  // The alias target may live in the process environment alone, and it still comes before the
  // value "own" that VYX_A holds.
  EXPECT_EQ(valueOf("VYX_A"), std::getenv("PATH"));
}

TEST_F(Environment, AResultMayBePassedBackIn) {
  char *value = nullptr;
  ugn_SetEnv(0, "VYX_A", "kept");
  ugn_GetEnv(0, "VYX_A", &value);
  // The argument is the text handed out for the very entry being replaced, so the new value must
  // survive the end of the old one.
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
  // The refused call left the earlier alias in place: VYX_A still leads to the name of 63
  // characters and its value "v".
  EXPECT_EQ(valueOf("VYX_A"), "v");
  EXPECT_EQ(valueOf(too_long.c_str()), "<null>");
}

/// Random changes of the overlay against a map, with every result checked for as long as it is
/// promised to last.
TEST_F(Environment, AgreesWithAPlainModel) {
  struct Entry {
    std::string alias;
    std::optional<std::string> value;
  };
  /// A result that the library still owes, and what caused it to be handed out.
  struct Result {
    const char *text;
    std::string expected;
    std::string entry;  ///< Whose overlay value it is; empty for the process environment's.
  };
  const std::string too_long(64, 'L');
  const char *const names[] = {"VYX_A", "VYX_B",         "VYX_C",
                               "PATH",  "VYX_NEVER_SET", too_long.c_str()};
  const char *const values[] = {"", "one", "two words", "\xC3\xA9t\xC3\xA9"};
  std::map<std::string, Entry> model;
  std::vector<Result> results;
  const auto process = [](const std::string &name) -> std::optional<std::string> {
    const char *text = std::getenv(name.c_str());
    return text ? std::optional<std::string>(text) : std::nullopt;
  };
  const auto forget = [&](const std::string &entry) {
    std::erase_if(results, [&](const Result &each) { return each.entry == entry; });
  };

  std::mt19937 random(1);
  for (int step = 0; step < 3000; ++step) {
    const std::string name = names[random() % std::size(names)];
    const std::string other = names[random() % std::size(names)];
    SCOPED_TRACE(testing::Message() << "step " << step << " on " << name);
    const bool fits = name.size() < 64;
    switch (random() % 4) {
      case 0: {
        const char *value = values[random() % std::size(values)];
        ASSERT_EQ(ugn_SetEnv(0, name.c_str(), value), fits ? 0 : UGN_ENV_VAR_TOO_LONG);
        ASSERT_EQ(takeErrors(), fits ? std::vector<int>{} : std::vector{UGN_ENV_VAR_TOO_LONG});
        if (!fits) break;
        model[name].value = value;
        // Only this entry's results lapse. Those from other entries and from the process
        // environment must outlive the change, and stay in the list to prove it.
        forget(name);
        break;
      }
      case 1: {
        const bool removes = random() % 3 == 0;
        const int status = ugn_SetEnvAlias(0, name.c_str(), removes ? nullptr : other.c_str());
        const bool refused = !fits || (!removes && other.size() >= 64);
        ASSERT_EQ(status, refused ? UGN_ENV_VAR_TOO_LONG : 0);
        ASSERT_EQ(takeErrors(), refused ? std::vector{status} : std::vector<int>{});
        if (refused) break;
        if (removes) {
          model.erase(name);
          forget(name);
        } else {
          // A new alias leaves the entry's value alone, so pointers to that value stay good and
          // nothing is forgotten here.
          model[name].alias = other;
        }
        break;
      }
      default: {
        // Where the value comes from: an entry's own, or the process environment.
        std::optional<std::string> expected;
        std::string source;
        bool reached_process = false;
        // Looks at one key without regard to its alias, which is how the model follows an alias
        // just once.
        const auto lookUp = [&](const std::string &key) {
          const auto found = model.find(key);
          if (found != model.end() && found->second.value) {
            expected = found->second.value;
            source = key;
          } else {
            reached_process = true;
            expected = process(key);
            source.clear();
          }
        };
        const auto entry = model.find(name);
        if (entry != model.end() && !entry->second.alias.empty()) lookUp(entry->second.alias);
        if (!expected) lookUp(name);
        // Any lookup that gets as far as the process environment, even one that finds nothing
        // there, ends the life of the previous result from it. This has to come before the call,
        // since the new result is added afterwards.
        if (reached_process) forget("");

        char *value = nullptr;
        ASSERT_EQ(ugn_GetEnv(0, name.c_str(), &value), 0);
        ASSERT_EQ(value ? std::optional<std::string>(value) : std::nullopt, expected);
        if (value) results.push_back({value, *expected, source});
      }
    }
    for (const Result &result : results) ASSERT_EQ(result.text, result.expected);
  }
}

TEST_F(Environment, TheOverlayEndsAtShutDown) {
  ugn_SetEnv(0, "VYX_A", "v");
  vyx_Terminate(0);
  // Without a session, reading still works and sees the process environment, while setting fails.
  // Starting again doesn't bring old entries back.
  EXPECT_EQ(valueOf("VYX_A"), "<null>");
  EXPECT_EQ(ugn_SetEnv(0, "VYX_A", "v"), UGN_ENVALIAS_ERR);
  vyx_Initialize(0);
  EXPECT_EQ(valueOf("VYX_A"), "<null>");
}

}  // namespace
}  // namespace vyx::testkit
