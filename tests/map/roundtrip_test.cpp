// Random mapping tables, dumped as mapping files and loaded again into a table that knows only the
// single mappings, as a translator's would.

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>

#include "fixture.h"

namespace vyx::testkit {
namespace {

constexpr int kTypes = 24;
constexpr int kCases = 2000;

/// What a table has enabled and what the parameters hold, in a form that compares. A double is
/// its bits, but every NaN of one sign is the same; a truth value is only true or false.
using Picture = std::vector<std::string>;

std::string describeValue(int type, const void *value) {
  if (type == MAP_DOUBLE) {
    double real = 0;
    std::memcpy(&real, value, sizeof real);
    if (std::isnan(real)) return std::signbit(real) ? "-nan" : "nan";
    uint64_t bits = 0;
    std::memcpy(&bits, &real, sizeof bits);
    return std::to_string(bits);
  }
  int32_t integer = 0;
  std::memcpy(&integer, value, sizeof integer);
  return std::to_string(type == MAP_BOOL ? integer != 0 : integer);
}

/// One parameter value of an operation. Built by appending: GCC 12 warns wrongly about `+` here.
std::string describeParam(int id, int type, const void *value) {
  std::string text(" ");
  text.append(std::to_string(id)).append("=").append(describeValue(type, value));
  return text;
}

class RoundTrip : public MapTest {
 protected:
  RoundTrip() {
    SchemaBuilder schema("wide");
    for (int type = 1; type <= kTypes; ++type) {
      schema.entity(("type" + std::to_string(type)).c_str(), DDF_MAKE_TF(type, 0),
                    {doubleField("value")});
    }
    wide = schema.load();
    // The file form names a model by its number.
    for (int i = 0; i < 2; ++i) {
      const int expected = static_cast<int>(models.size()) + 3;
      EXPECT_EQ(makeModel(("model" + std::to_string(expected)).c_str(), wide), expected);
      models.push_back(expected);
    }
  }

  /// Makes a table that knows one single mapping for each type, by the names given.
  MapTableRec *definedTable(const std::vector<std::string> &names) {
    MapTableRec *fresh = nullptr;
    EXPECT_EQ(map_CreateTable(0, &fresh), 0);
    for (int type = 1; type <= kTypes; ++type) {
      const int32_t tf = DDF_MAKE_TF(type, 0);
      EXPECT_EQ(map_DefineMapping(MAP_GENERAL, fresh, names[type - 1].c_str(), wide, tf, wide,
                                  tf == DDF_MAKE_TF(1, 0) ? tf : DDF_MAKE_TF(type - 1, 0),
                                  map__GenericIgnore),
                0);
    }
    return fresh;
  }

  Picture picture(const MapTableRec &of) const {
    Picture result;
    of.enabled->cycle = 0;
    while (const auto *entry = static_cast<MapDtfEntry *>(otm_CycleTree(0, of.enabled))) {
      entry->operations->cycle = 0;
      while (const auto *op = static_cast<MapOperation *>(olm_CycleList(0, entry->operations))) {
        std::string line = std::to_string(entry->dtf.tf) + " " + op->definition->name + " " +
                           std::to_string(op->options) + " " + std::to_string(op->model) + " " +
                           std::to_string(op->next);
        for (const MapParam &param : std::span(op->params, static_cast<size_t>(op->param_count))) {
          line += describeParam(param.id, param.type, &param.value);
        }
        result.push_back(line);
      }
    }
    result.push_back("count " + describeValue(MAP_LONG, &count));
    result.push_back("scale " + describeValue(MAP_DOUBLE, &scale));
    result.push_back("level " + describeValue(MAP_MSGNAME, &level));
    result.push_back("exact " + describeValue(MAP_BOOL, &exact));
    return result;
  }

  /// Writes the environment into a file, made anew as in freshFile(), and gives its bytes.
  std::string dumpEnv(MapTableRec *of, const std::string &path) {
    std::remove(path.c_str());
    MAP__TRACE_FILE = ugn_Fopen(path.c_str(), "w");
    EXPECT_EQ(map_DbgDumpEnv(0, of), 0);
    std::fclose(std::exchange(MAP__TRACE_FILE, stdout));
    return readFile(path);
  }

  void runCase(uint64_t seed, MapTableRec *&first, MapTableRec *&second);

  DdfRecord *wide = nullptr;
  std::vector<int> models;
};

double edgeDouble(std::mt19937_64 &random) {
  constexpr double kEdges[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               0.1,
                               1e-310,
                               123456789.125,
                               -2.5};
  if (random() % 2) return kEdges[random() % std::size(kEdges)];
  uint64_t bits = random();
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return std::isnan(value) ? 1.0 : value;
}

int32_t edgeInt(std::mt19937_64 &random) {
  constexpr int32_t kEdges[] = {0, -1, 1, INT32_MIN, INT32_MAX, -2147483647, 1000000};
  return random() % 2 ? kEdges[random() % std::size(kEdges)] : static_cast<int32_t>(random());
}

int32_t edgeCode(std::mt19937_64 &random) {
  const int32_t kCodes[] = {0,
                            kCount,
                            kSpare,
                            MPM_INFO,
                            MAP_NO_FORMS,
                            0x7F0009,
                            0x400009,
                            static_cast<int32_t>(0x80000001u),
                            -1};
  return kCodes[random() % std::size(kCodes)];
}

/// A text in the form that the enable arguments read.
std::string argumentText(int type, const void *value, std::mt19937_64 &random) {
  char text[64] = {};
  if (type == MAP_DOUBLE) {
    double real = 0;
    std::memcpy(&real, value, sizeof real);
    // Hexadecimal, or decimal with all the digits.
    if (std::isnan(real)) return std::signbit(real) ? "-nan" : "nan";
    if (std::isinf(real)) return real < 0 ? "-inf" : "inf";
    std::snprintf(text, sizeof text, random() % 2 ? "%a" : "%.17g", real);
    return text;
  }
  int32_t integer = 0;
  std::memcpy(&integer, value, sizeof integer);
  if (type == MAP_MSGNAME) {
    std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(integer));
    return text;
  }
  if (type == MAP_BOOL) return random() % 2 ? (integer ? "TrUe" : "false") : (integer ? "1" : "0");
  return std::to_string(integer);
}

/// A mapping name that a quoted name in a mapping file can carry.
std::string mappingName(std::mt19937_64 &random, int index) {
  static const char *const kPieces[] = {"a",        "Z",     "9", " ",  "-",        "=",
                                        ",",        "'",     "/", "\t", "\xC3\xA9", "\xE6\xBC\xA2",
                                        "improved", "MODEL", "%s"};
  std::string name;
  for (size_t n = random() % 6; n > 0; --n) name += kPieces[random() % std::size(kPieces)];
  return name + "_" + std::to_string(index);
}

/// A directory of any characters but NUL.
std::string directoryName(std::mt19937_64 &random) {
  static const char *const kPieces[] = {
      "/",  "tmp",       " ",  "#",  ";",  "/*", "*/", "\"",       "\"\"",
      "'",  "\r\n",      "\n", "\r", "\t", "=",  "\\", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "%d", "RAVIRA_TMP"};
  std::string directory;
  for (size_t n = random() % 8; n > 0; --n) {
    // Any byte but NUL, and Ctrl-Z, which ends a text file on Windows.
    if (const auto byte = static_cast<char>(1 + random() % 255); random() % 4 == 0 && byte != 26) {
      directory += byte;
    } else {
      directory += kPieces[random() % std::size(kPieces)];
    }
  }
  return directory;
}

/// What reading gives back: only a directory that needs quotes keeps white space at its ends.
std::string readBack(const std::string &directory) {
  const bool quoted = directory.find_first_of("#;") != std::string::npos ||
                      directory.find("/*") != std::string::npos ||
                      directory.find("\r\n") != std::string::npos;
  constexpr const char *kSpace = " \t\n\v\f\r";
  const size_t first = directory.find_first_not_of(kSpace);
  if (quoted || first == std::string::npos) return quoted ? directory : "";
  return directory.substr(first, directory.find_last_not_of(kSpace) + 1 - first);
}

/// Builds a random table, dumps it, loads the dump and dumps again.
void RoundTrip::runCase(uint64_t seed, MapTableRec *&first, MapTableRec *&second) {
  RoundTrip &test = *this;
  std::mt19937_64 random(seed);
  std::vector<std::string> names;
  for (int i = 0; i < kTypes; ++i) names.push_back(mappingName(random, i));
  first = test.definedTable(names);

  constexpr int kIds[] = {kCount, kScale, kLevel, kExact};
  constexpr int kTypesOf[] = {MAP_LONG, MAP_DOUBLE, MAP_MSGNAME, MAP_BOOL};
  constexpr const char *kNamesOf[] = {"APP_COUNT", "APP_SCALE", "APP_LEVEL", "APP_EXACT"};
  for (int type = 1; type <= kTypes; ++type) {
    if (random() % 3 == 0) continue;
    const std::string &name = names[type - 1];
    // Enablings that fail, which leave an entry without operations or change nothing.
    for (size_t fails = random() % 3; fails > 0; --fails) {
      static const char *const kBroken[] = {"PARAM APP_SPARE 1", "MODEL 'nowhere'", "model",
                                            "PARAM APP_EXACT yes", "PARAM APP_LEVEL NO_SUCH"};
      EXPECT_NE(map_EnableMapping(MAP_STRARGS, first, name.c_str(),
                                  kBroken[random() % std::size(kBroken)]),
                0);
    }
    if (random() % 4 == 0) continue;
    std::string arguments;
    std::string intended;
    for (size_t n = random() % 6; n > 0; --n) {
      const size_t which = random() % 4;
      double real = edgeDouble(random);
      int32_t integer = which == 2 ? edgeCode(random) : edgeInt(random);
      if (which == 3) integer = random() % 2;
      const void *value = which == 1 ? static_cast<const void *>(&real) : &integer;
      arguments += random() % 2 ? " PARAM " : ", MAP_PARAM,";
      arguments +=
          std::string(kNamesOf[which]) + " " + argumentText(kTypesOf[which], value, random);
      intended += describeParam(kIds[which], kTypesOf[which], value);
    }
    if (random() % 2) arguments += " COMMIT";
    if (random() % 3 == 0) arguments += " MODEL 'model" + std::to_string(3 + random() % 2) + "'";
    EXPECT_EQ(map_EnableMapping(MAP_STRARGS, first, name.c_str(), arguments.c_str()), 0)
        << arguments;
    // Types are enabled in the order of their DTFs, so this one's operation comes last.
    const Picture enabled = test.picture(*first);
    const std::string &line = enabled.at(enabled.size() - 5);
    EXPECT_TRUE(line.ends_with(intended)) << line << " | " << intended;
  }
  takeErrors();

  test.count = edgeInt(random);
  test.scale = edgeDouble(random);
  test.level = edgeCode(random);
  test.exact = static_cast<int32_t>(random() % 2);
  const std::string directory = directoryName(random);
  ugn_SetEnv(0, "RAVIRA_TMP", directory.c_str());

  const Picture before = test.picture(*first);
  const std::string first_path = test.dir.path("first.map");
  const std::string written = test.dumpEnv(first, first_path);

  test.count = 5;
  test.scale = 5;
  test.level = 5;
  test.exact = 5;
  ugn_SetEnv(0, "RAVIRA_TMP", "elsewhere");
  second = test.definedTable(names);
  ASSERT_EQ(map_DbgLoadEnv(0, first_path.c_str(), second), 0) << takeErrorText();
  EXPECT_EQ(test.picture(*second), before);
  char *now = nullptr;
  ugn_GetEnv(0, "RAVIRA_TMP", &now);
  EXPECT_EQ(std::string(now ? now : "<none>"), readBack(directory));
  if (readBack(directory) == directory) {
    EXPECT_EQ(test.dumpEnv(second, test.dir.path("second.map")), written);
  }
}

TEST_F(RoundTrip, RandomTablesReadBackAsTheyWereWritten) {
  // Seeds that found faults: 1 an entry that a failed enabling left without operations, and a
  // message code without a name of its own; 2 a hexadecimal double; 8 a directory with a comment.
  std::vector<uint64_t> seeds = {1, 2, 8};
  for (uint64_t seed = 1000; seeds.size() < kCases; ++seed) seeds.push_back(seed);
  for (const uint64_t seed : seeds) {
    MapTableRec *first = nullptr;
    MapTableRec *second = nullptr;
    runCase(seed, first, second);
    map_DeleteTable(0, first);
    map_DeleteTable(0, second);
    if (HasFailure()) {
      ADD_FAILURE() << "seed " << seed;
      break;
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
