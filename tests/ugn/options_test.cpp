#include <iterator>
#include <sstream>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

class Options : public LibraryTest {
 protected:
  /// Parses the words of a line and returns those that remain, with "_" for an emptied slot.
  std::string parse(std::vector<UgnOption> table, const std::string &line) {
    std::istringstream stream("tool " + line);
    words_.assign(std::istream_iterator<std::string>(stream), {});
    std::vector<char *> arguments;
    for (std::string &word : words_) arguments.push_back(word.data());
    table.push_back({});
    count = static_cast<int32_t>(arguments.size());
    status = ugn_ParseCommandLine(0, table.data(), &count, arguments.data());

    std::string left = arguments[0];
    for (size_t i = 1; i < arguments.size(); ++i) {
      left.append(" ").append(arguments[i] ? arguments[i] : "_");
    }
    return left;
  }

  int status = 0;
  int32_t count = 0;

 private:
  std::vector<std::string> words_;
};

UgnOption option(const char *name, const char *type = nullptr, void *destination = nullptr) {
  return {name, type, nullptr, destination, nullptr};
}

std::string usage(std::vector<UgnOption> table, const char *program, const char *trailer = nullptr,
                  const char *const *notes = nullptr) {
  table.push_back({});
  return stderrOf([&] { ugn_PrintUsage(0, table.data(), program, trailer, notes); });
}

TEST_F(Options, StoresEveryTypeAndKeepsWhatFollowsTheOptions) {
  int32_t flag = 0, integer = 0, wide[2] = {0, 7}, tf = 0;
  double real = 0;
  char *text = nullptr;
  EXPECT_EQ(parse({option("v", "f", &flag), option("n", "i", &integer), option("l", "l", wide),
                   option("tf", "t", &tf), option("d", "d", &real), option("o", "s+", &text)},
                  "-v -n -5 -l -6 -tf 124:-1 -d -2.5e3 -o out.igs in.igs -v"),
            "tool in.igs -v _ _ _ _ _ _ _ _ _ _ _");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(integer, -5);
  EXPECT_THAT(wide, ElementsAre(-6, 7));
  EXPECT_EQ(tf, 0x7CFFFF);
  EXPECT_EQ(real, -2500);
  EXPECT_STREQ(text, "out.igs");
}

TEST_F(Options, ReadsEntityHandles) {
  const std::pair<std::string, uint64_t> cases[] = {{"3:17", 0x0600'0000'0000'0011},
                                                    {"17", 17},
                                                    {"64:-1", 0x8000'0000'FFFF'FFFF},
                                                    {"3:x", 99},
                                                    {"x", 99}};
  for (const auto &[text, expected] : cases) {
    uint64_t handle = 99;
    parse({option("m", "m", &handle)}, "-m " + text);
    EXPECT_EQ(handle, expected) << text;
  }
}

TEST_F(Options, AnOptionWithoutDestinationStaysAndMayRepeatOrConflict) {
  int32_t a = 0, v = 0;
  EXPECT_EQ(parse({option("["), option("a", "f", &a), option("b", "?"), option("]"),
                   option("v", "f", &v)},
                  "-a -b x -b y -v file"),
            "tool -b x -b y file _ _");
  EXPECT_EQ(status, 0);
}

TEST_F(Options, ReportsTheFirstFaultInTheArguments) {
  int64_t any = 0;
  const std::vector<UgnOption> table = {option("["),
                                        option("a", "f", &any),
                                        option("b", "f", &any),
                                        option("]"),
                                        option("s", "s", &any),
                                        option("t", "t", &any),
                                        option("q", "q", &any),
                                        option("r", "i+", &any),
                                        option("["),
                                        option("c", "f", &any),
                                        option("d", "f", &any)};
  const std::pair<const char *, const char *> cases[] = {
      {"-A", "Unknown option \"-A\" found.\n"},
      {"-[", "Unknown option \"-[\" found.\n"},
      {"-a -a", "Option \"-a\" was specified more than once.\n"},
      {"-b -c -a", "Options \"-a\" and \"-b\" can not be specified at the same time.\n"},
      {"-a -c -d", "Options \"-d\" and \"-c\" can not be specified at the same time.\n"},
      {"-r", "Option \"-r\" requires a value to be specified.\n"},
      {"-s -a", "Option \"-s\" requires a value to be specified.\n"},
      {"-t 124", "Invalid type/form \"124\" specified for option \"-t\".\n"},
      {"-q 1", "Type \"q\" for option \"q\" is not a known type.\n"},
      {"file -r 1", "Required option \"-r\" not specified.\n"},
  };
  mpm__Option = MPM_NOBANNER;
  for (const auto &[line, text] : cases) {
    parse(table, line);
    EXPECT_EQ(status, mpm__LastError);
    EXPECT_EQ(takeErrorText(), text);
  }

  EXPECT_EQ(parse(table, "-s x -z file"), "tool _ _ -z file");
  EXPECT_EQ(count, 5);
}

TEST_F(Options, ReportsFaultsInTheTable) {
  const std::pair<std::vector<UgnOption>, const char *> cases[] = {
      {{option("a", "f"), option("", "f")},
       "Zero length name found in options structure at index 1"},
      {{option("a")}, "Invalid type string found in options structure at index 0"},
      {{option("a", "")}, "Invalid type string found in options structure at index 0"},
      {{option("["), option("[")}, "Invalid group found in options structure at index 1"},
      {{option("]")}, "Invalid group found in options structure at index 0"},
      {{option("["), option("a", "f+")}, "Required option \"-a\" is inside an option group"},
  };
  for (const auto &[table, text] : cases) {
    parse(table, "");
    EXPECT_EQ(status, mpm__LastError);
    EXPECT_THAT(takeErrorText(), HasSubstr(text));
  }
}

TEST_F(Options, UsageShowsSynopsisDescriptionsAndNotes) {
  const char *const notes[] = {"100% free", nullptr};
  EXPECT_EQ(usage({{"v", "f", "unseen", nullptr, "verbose output"},
                   {"out", "s+", "file", nullptr, "output file"},
                   option("["),
                   option("a", "f"),
                   {"b", "i", "%d", nullptr, nullptr},
                   option("]")},
                  "C:\\bin\\tool.exe", "input", notes),
            "Usage:\n\n"
            "tool.exe [-v] -out file [-a | -b %d] input\n\n"
            "   -v     verbose output\n"
            "   -out   output file\n"
            "   -a      \n"
            "   -b      \n\n"
            "100% free\n\n");
  EXPECT_EQ(usage({}, dir.path("tool").c_str()), "Usage:\n\ntool \n\n\n\n");
}

TEST_F(Options, UsageWrapsBeforeColumn80) {
  const std::string name(70, 'n');
  const std::vector<UgnOption> table = {option(name.c_str(), "f+")};
  EXPECT_THAT(usage(table, "tool", "ab"), HasSubstr("tool -" + name + " ab\n"));
  EXPECT_THAT(usage(table, "tool", "abc"), HasSubstr("tool -" + name + " \n     abc\n"));
}

}  // namespace
}  // namespace vyx::testkit
