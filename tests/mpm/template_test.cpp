#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Templates = LibraryTest;

/// Formats a template that begins with its marker.
std::string format(const char *marked, ...) {
  char *text = strdup(marked);
  va_list args;
  va_start(args, marked);
  mpm__FormatMessage(0, &text, &args);
  va_end(args);
  return takeText(text);
}

/// Tries every subset of the flags with several widths and precisions.
template <typename T>
void compareWithTheCLibrary(std::string_view flags, std::initializer_list<const char *> types,
                            std::initializer_list<T> values) {
  for (unsigned subset = 0; subset < 1u << flags.size(); ++subset) {
    std::string start = " %";
    for (size_t i = 0; i < flags.size(); ++i) start.append(subset >> i & 1, flags[i]);
    for (const char *counts : {"", "12", ".", ".1", "12.4", "3.17"}) {
      for (const char *type : types) {
        const std::string marked = start + counts + type;
        for (const T value : values) {
          char expected[512];
          std::snprintf(expected, sizeof expected, marked.c_str() + 1, value);
          ASSERT_EQ(format(marked.c_str(), value), expected) << marked << " of " << value;
        }
      }
    }
  }
}

template <size_t N>
const char *pick(std::mt19937_64 &random, const char *const (&choices)[N]) {
  return choices[random() % N];
}

/// Whether a value rounded to a number of significant digits has the exponent of a higher power of
/// ten than the value itself.
bool roundsUpToAPower(double value, int digits) {
  if (!std::isfinite(value)) return false;
  char rounded[512];
  char exact[64];
  std::snprintf(rounded, sizeof rounded, "%.*e", std::max(digits, 1) - 1, value);
  std::snprintf(exact, sizeof exact, "%.30e", value);
  return std::strcmp(std::strchr(rounded, 'e'), std::strchr(exact, 'e')) != 0;
}

void registerDirective(const char *name, MpmDirectiveCallback callback) {
  std::strcpy(mpm__Spec.name, name);
  static_cast<MpmSpecNode *>(otm_AddObject(0, mpm__SpecTree, &mpm__Spec))->callback = callback;
}

TEST_F(Templates, PlainOnesAgreeWithTheCLibrary) {
  const auto ints = {0, 1, -1, 200, 40'000, INT_MAX, INT_MIN};
  compareWithTheCLibrary("-+ 0", {"d", "i", "hd", "hhd"}, ints);
  compareWithTheCLibrary("-0", {"u", "hu", "o"}, ints);
  compareWithTheCLibrary("-#0", {"x", "X"}, ints);
  compareWithTheCLibrary("-+0", {"lld", "llu", "llx"}, {0LL, 1LL << 40, LLONG_MIN});
  compareWithTheCLibrary("-+ #0", {"f", "e", "E", "g", "G"},
                         {0.0, -0.0, 0.3, -12.375, 0.0001, 1.234e-5, 123456.0, 1e21, 1e-300});
  compareWithTheCLibrary("-", {"s"}, {"", "a text of some length"});
}

TEST_F(Templates, PlainOnesAreTheSameOnEverySystem) {
  EXPECT_EQ(format(" %ld %lu %lx", -1, -1, -1), "-1 4294967295 ffffffff");
  EXPECT_EQ(format(" %#o %#.3o %#.o", 8, 8, 0), "010 010 0");
  EXPECT_EQ(format(" %p", 0xABCLL), "0000000000000ABC");
  EXPECT_EQ(format(" %e %05f %G %s", 1.0, -INFINITY, NAN, nullptr),
            "1.000000e+00  -inf NAN (null)");
  EXPECT_EQ(format(" %a %09.1A %#a %s", 1.875, -0.5, 2.0, "x"), "0x1.ep+0 -0X1.0P-1 0x1.p+1 x");
  EXPECT_EQ(format(" %*d|%.*f|%3c", -3, 1, -1, 0.5, 'c'), "1  |0.500000|  c");
  EXPECT_EQ(format(" %y %% 100%"), "%y % 100%");
}

TEST_F(Templates, ExtendedOnesTakeArgumentsInTheOrderOfTheirNumbers) {
  EXPECT_EQ(format("+%d %s %.1f", 1, "x", 2.5), "1 x 2.5");
  EXPECT_EQ(format("+%9$s=%1$d", 7, "x"), "x=7");
  EXPECT_EQ(format("+%2$3d|%1$s|%2$s|%3$d", "x", 7, 8), "  7|x|  7|8");
  EXPECT_EQ(format("+%2$*.*f %1$05d", 1, 6, 2, 0.5), "  0.50 00001");
  EXPECT_EQ(format("+%y %d %1$d", 1, 2), "%y 2 1");
}

TEST_F(Templates, ExtendedOnesHaveAGrammarOfTheirOwn) {
  EXPECT_EQ(format("+%-*d|", -5, 42), "42|");
  EXPECT_EQ(format("+%.f %Lg %hd %ld", 2.5, 0.5, 0x10001, -1), "2.500000 0.5 1 -1");
  EXPECT_EQ(format("+%lld %4llx %s", -(1LL << 40), 255LL, "end"), "-1099511627776   ff end");
  EXPECT_EQ(format("+%lls %-5y%% %<NONE> %d %<open 100%", 1), "%lls %-5y% %<NONE> 1 %<open 100%");
  EXPECT_EQ(format("+'%c' goes on", 0), "'' goes on");
}

/// A random extended template, and what the C library makes of its pieces taken one by one.
class RandomTemplate {
 public:
  /// The arguments that every template is given. A directive takes the slot of its rank among the
  /// argument numbers that take one, so its kind follows from that.
  enum Kind { kInt, kDouble, kText };
  static constexpr Kind kSlots[] = {kInt, kDouble, kText, kInt, kDouble, kText};

  explicit RandomTemplate(std::mt19937 &random) : random_(random) {
    do {
      pieces_.clear();
      for (size_t count = 1 + random_() % 8; pieces_.size() < count;) addPiece();
    } while (!assignSlots());
  }

  std::string source() const {
    std::string text = "+";
    for (const Piece &piece : pieces_) text += piece.source;
    return text;
  }

  template <typename... Args>
  std::string expected(const Args &...args) const {
    std::string text;
    for (const Piece &piece : pieces_) {
      if (piece.number == kLiteral) {
        text += piece.source;
        continue;
      }
      const Piece &shown = *first_.at(piece.number);
      if (shown.slot < 0) {
        text += "%";
        continue;
      }
      char buffer[1024];
      const int slot = shown.slot;
      int index = 0;
      ((index++ == slot ? (void)std::snprintf(buffer, sizeof buffer, shown.conversion.c_str(), args)
                        : void()),
       ...);
      text += buffer + shown.suffix;
    }
    return text;
  }

 private:
  static constexpr int kLiteral = -1;

  struct Piece {
    std::string source;
    int number = kLiteral;  ///< The argument number of a directive.
    bool takes_slot = false;
    int slot = -1;
    std::string conversion;  ///< What prints it alone.
    std::string suffix;      ///< What follows the conversion character in a named directive.
  };

  template <size_t N>
  const char *pick(const char *const (&choices)[N]) {
    return choices[random_() % N];
  }

  /// Numbers the next directive or "%" that has no explicit number.
  std::string numbered(int &number) {
    if (random_() % 2) {
      number = ++last_implicit_;
      return "";
    }
    number = static_cast<int>(random_() % 8);
    return std::to_string(number) + "$";
  }

  void addPiece() {
    if (pieces_.empty()) last_implicit_ = 0;
    Piece piece;
    switch (random_() % 6) {
      case 0: piece.source = pick({"ab", " ", "\xC3\xA9 ", "=", "$", "9", "<x>"}); break;
      case 1: {
        // No directive, and it stays as it is; without a number it still uses one up.
        int unused = 0;
        piece.source =
            std::string("%").append(numbered(unused)).append(pick({"y", "5y", "-y", " #y", ".3k"}));
        break;
      }
      case 2: piece.source = std::string("%").append(numbered(piece.number)).append("%"); break;
      default:
        piece.source = std::string("%").append(numbered(piece.number));
        piece.takes_slot = true;
    }
    pieces_.push_back(piece);
  }

  /// Gives each number the first directive that has it, and those that take an argument their
  /// slots; false if there are too many.
  bool assignSlots() {
    first_.clear();
    for (Piece &piece : pieces_) {
      if (piece.number != kLiteral) first_.try_emplace(piece.number, &piece);
    }
    int slot = 0;
    for (auto &[number, piece] : first_) {
      if (!piece->takes_slot) continue;
      if (slot == std::ssize(kSlots)) return false;
      piece->slot = slot++;
    }
    for (Piece &piece : pieces_) {
      if (piece.takes_slot) addConversion(piece, piece.slot < 0 ? kInt : kSlots[piece.slot]);
    }
    return true;
  }

  void addConversion(Piece &piece, Kind kind) {
    static constexpr const char *kTypes[] = {"diuxXo", "feEgG", "s"};
    const std::string_view types = kTypes[kind];
    const char type = types[random_() % types.size()];
    // Not every C library prints "%#.0o" of 0 right; a test of its own covers it.
    const std::string_view allowed = kind == kText             ? "-"
                                     : kind == kDouble         ? "-+ #0"
                                     : std::strchr("di", type) ? "-+ 0"
                                     : std::strchr("uo", type) ? "-0"
                                                               : "-#0";
    std::string flags;
    for (const char flag : allowed) flags.append(random_() % 4 == 0, flag);
    const std::string width = random_() % 2 ? std::to_string(1 + random_() % 12) : "";
    std::string precision;
    std::string written_precision;
    if (random_() % 2) {
      written_precision =
          std::string(".").append(random_() % 4 ? std::to_string(random_() % 9) : "");
      if (written_precision != ".") precision = written_precision;
    }
    const char *length = kind == kInt      ? pick({"", "", "h"})
                         : kind == kDouble ? pick({"", "", "L"})
                                           : "";
    piece.conversion = std::string("%").append(flags).append(width).append(precision);
    if (kind == kInt) piece.conversion += length;
    piece.conversion += type;

    std::string name(1, type);
    if (random_() % 5 == 0) {
      piece.suffix = pick({"", "zz", "_1"});
      name = std::string("<").append(name).append(piece.suffix).append(">");
    }
    piece.source += flags + width + written_precision + length + name;
  }

  std::mt19937 &random_;
  std::vector<Piece> pieces_;
  std::map<int, Piece *> first_;
  int last_implicit_ = 0;
};

TEST_F(Templates, ExtendedOnesAgreeWithTheCLibraryPieceByPiece) {
  const int ints[] = {0, 1, -1, 42, 65535, -32768, INT_MAX, INT_MIN};
  const double doubles[] = {0.0,        -0.0, 0.5,    -12.375, 1e-5,
                            123456.789, 1e21, -1e300, 3e-310,  INFINITY};
  const std::string long_text(300, 'x');
  const char *texts[] = {"", "word", "two words", "\xC3\xA9t\xC3\xA9", long_text.c_str()};
  // VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  std::mt19937 random(seed ? std::atoi(seed) : 1);
  for (int round = 0, rounds = steps ? std::atoi(steps) : 3000; round < rounds; ++round) {
    const RandomTemplate marked(random);
    const int i0 = ints[random() % std::size(ints)];
    const int i3 = ints[random() % std::size(ints)];
    const double d1 = doubles[random() % std::size(doubles)];
    const double d4 = doubles[random() % std::size(doubles)];
    const char *s2 = texts[random() % std::size(texts)];
    const char *s5 = texts[random() % std::size(texts)];
    ASSERT_EQ(format(marked.source().c_str(), i0, d1, s2, i3, d4, s5),
              marked.expected(i0, d1, s2, i3, d4, s5))
        << marked.source() << " in round " << round;
  }
}

/// One conversion with random flags, counts and length, and a value of random bits, in a plain and
/// in an extended template, against the C library. An extended template reads "." as no precision
/// and leaves a negative width out.
TEST_F(Templates, RandomBitsConvertAsTheCLibraryConvertsThem) {
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  std::mt19937_64 random(seed ? std::atoi(seed) : 20261230);
  const auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
  for (int round = 0, rounds = steps ? std::atoi(steps) : 4000; round < rounds; ++round) {
    const bool extended = round % 2;
    const char type = "diouxXcseEfgG"[below(13)];
    const bool is_double = std::strchr("eEfgG", type) != nullptr;
    std::string flags;
    for (const char flag : std::string_view("-+ #0")) {
      const char *types = flag == '-'   ? "diouxXcseEfgG"
                          : flag == '#' ? "xXeEfgG"  // "%#.0o" has a test of its own.
                          : flag == '0' ? "diouxXeEfgG"
                                        : "dieEfgG";
      const bool allowed = std::strchr(types, type);
      if (allowed && below(4) == 0) flags += flag;
    }
    int width = below(4) ? below(12) : below(70);
    int precision = below(4) ? below(12) : below(400);
    const bool width_argument = below(3) == 0;
    const bool precision_argument = type != 'c' && below(3) == 0;
    if (width_argument && below(3) == 0) width = -width;
    if (precision_argument && below(3) == 0) precision = -precision;
    std::string counts = width_argument ? "*" : below(2) ? std::to_string(width) : "";
    std::string expected_counts = counts;
    const int expected_width = extended && width < 0 ? 0 : width;
    int digits = 6;  // Of "%g".
    if (precision_argument) {
      counts += ".*", expected_counts += ".*";
      if (precision >= 0) digits = precision;
    } else if (type != 'c' && below(2)) {
      const std::string written = below(5) ? "." + std::to_string(precision) : ".";
      counts += written;
      if (written != "." || !extended) {
        expected_counts += written;
        digits = written == "." ? 0 : precision;
      }
    }
    const char *length = "";
    if (std::strchr("diouxX", type))
      length = extended ? pick(random, {"", "h", "ll"}) : pick(random, {"", "h", "hh", "ll", "z"});
    const std::string conversion = flags + counts + length + type;
    const std::string marked = (extended ? "+%" : " %") + conversion;
    const std::string wanted = "%" + flags + expected_counts + length + type;

    uint64_t bits = random() >> below(64);
    double value = 0;
    if (below(3)) {
      if (below(2)) bits &= 0x800F'FFFF'FFFF'FFFF;  // subnormal
      std::memcpy(&value, &bits, sizeof value);
    } else {
      value = static_cast<double>(static_cast<int64_t>(bits % 20'000'000) - 10'000'000) /
              std::pow(10.0, below(12));
    }
    // Where rounding reaches the next power of ten, C libraries lay "%g" out wrongly: some drop
    // the zeros that "#" keeps, some pad the number as though it had its old length.
    if (std::strchr("gG", type) && roundsUpToAPower(value, digits)) continue;
#ifdef _WIN32
    // There a "%g" that drops zeros is padded as though it had kept them.
    if (std::strchr("gG", type) && !counts.empty() && counts[0] != '.') continue;
#endif
    const char *texts[] = {"", "a", "two words", "\xE2\x82\xAC", "a longer text of some words"};
    const char *text = texts[below(5)];
    const bool wide = std::string_view(length) == "ll" || std::string_view(length) == "z";
    const auto wide_bits = static_cast<long long>(bits);
    const auto narrow_bits = static_cast<int>(static_cast<uint32_t>(bits));

    const auto both = [&](auto value_argument) {
      char expected[1024];
      std::string ours;
      if (width_argument && precision_argument) {
        std::snprintf(expected, sizeof expected, wanted.c_str(), expected_width, precision,
                      value_argument);
        ours = format(marked.c_str(), width, precision, value_argument);
      } else if (width_argument) {
        std::snprintf(expected, sizeof expected, wanted.c_str(), expected_width, value_argument);
        ours = format(marked.c_str(), width, value_argument);
      } else if (precision_argument) {
        std::snprintf(expected, sizeof expected, wanted.c_str(), precision, value_argument);
        ours = format(marked.c_str(), precision, value_argument);
      } else {
        std::snprintf(expected, sizeof expected, wanted.c_str(), value_argument);
        ours = format(marked.c_str(), value_argument);
      }
      ASSERT_EQ(ours, expected) << marked << " with " << width << ' ' << precision << ' '
                                << std::hexfloat << value << ' ' << std::hex << bits;
    };
    if (is_double) {
      both(value);
    } else if (type == 's') {
      both(text);
    } else if (type == 'c') {
      both(1 + below(255));
    } else if (wide) {
      both(wide_bits);
    } else {
      both(narrow_bits);
    }
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(Templates, ExtendedOnesTakeCountsAsTheirTurnComes) {
  // Each may be a count, so none is so great as to print pages.
  const int values[] = {0, 1, -1, 3, -3, 7, 12, -12, 42, INT_MIN};
  std::mt19937 random(1);
  for (int round = 0; round < 3000; ++round) {
    struct Directive {
      int number;
      bool star_width, star_precision;
      std::string flags;
      char type;
    };
    std::vector<Directive> directives;
    std::string source = "+";
    int last_implicit = 0;
    for (size_t count = 1 + random() % 4; directives.size() < count;) {
      Directive directive = {0, random() % 2 == 0, random() % 2 == 0, "", "dixX"[random() % 4]};
      source += "<";
      source += "%";
      if (random() % 2) {
        directive.number = 1 + static_cast<int>(random() % 4);
        source += std::to_string(directive.number) + "$";
      } else {
        directive.number = ++last_implicit;
      }
      for (const char flag : std::string_view("-0+"))
        directive.flags.append(random() % 4 == 0, flag);
      source += directive.flags;
      if (directive.star_width) source += "*";
      if (directive.star_precision) source += ".*";
      source += directive.type;
      directives.push_back(directive);
    }
    source += "<";

    // The first directive of each number takes its counts and then its value, by ascending number.
    std::map<int, size_t> first;
    for (size_t i = 0; i < directives.size(); ++i) first.try_emplace(directives[i].number, i);
    int args[12];
    for (int &arg : args) arg = values[random() % std::size(values)];
    std::map<int, std::string> texts;
    int slot = 0;
    for (const auto &[number, index] : first) {
      const Directive &directive = directives[index];
      const int width = directive.star_width ? args[slot++] : -1;
      const int precision = directive.star_precision ? args[slot++] : -1;
      // A count below 0 is left out.
      std::string conversion = std::string("%").append(directive.flags);
      if (width >= 0) conversion += std::to_string(width);
      if (precision >= 0) conversion.append(".").append(std::to_string(precision));
      conversion += directive.type;
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, conversion.c_str(), args[slot++]);
      texts[number] = buffer;
    }
    std::string expected = "<";
    for (const Directive &directive : directives) expected += texts[directive.number] + "<";
    ASSERT_EQ(format(source.c_str(), args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                     args[7], args[8], args[9], args[10], args[11]),
              expected)
        << source << " in round " << round;
  }
}

TEST_F(Templates, ADirectiveGetsItsFieldsAndTakesItsOwnArguments) {
  registerDirective("Sum", [](int, MpmDirective *directive, va_list *args) {
    const int first = va_arg(*args, int);
    const int sum = first + va_arg(*args, int);
    const std::string flags(directive->flags, directive->flags + directive->flag_count);
    directive->result = strdup(format(" %d[%d %s %d %d %c]", sum, directive->argnum, flags.c_str(),
                                      directive->width, directive->precision, directive->length)
                                   .c_str());
    return 0;
  });
  EXPECT_EQ(format("+%3$s %2$-#*l<Sum> %1$d %4$<sum", 9, 5, 1, 2, "x"),
            "x 3[2 -# 5 -1 l] 9 %4$<sum");

  registerDirective("s", [](int, MpmDirective *, va_list *) { return 0; });
  EXPECT_EQ(format("+[%s] %d", 1), "[] 1");
}

TEST_F(Templates, NothingIsOverrunOrWrittenThrough) {
  const std::string long_text(100'000, 'x');
  for (const std::string marker : {" ", "+"}) {
    int untouched = 7;
    EXPECT_EQ(format((marker + "ab%n%d").c_str(), &untouched, 1), "ab1");
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(format((marker + "%s").c_str(), long_text.c_str()), long_text);
    EXPECT_EQ(format((marker + "%99999999999999999999d").c_str(), 1).size(), 8193u);
    EXPECT_EQ(format((marker + "%.*f").c_str(), INT_MAX, DBL_MAX).size(), 309u + 1 + 8193);
    EXPECT_LE(format((marker + "%*d").c_str(), INT_MIN, 1).size(), 8193u);
    EXPECT_EQ(format((marker + "%" + std::string(100, '0') + "2d").c_str(), 1), "01");
    const char unterminated[] = {'a', 'b'};
    EXPECT_EQ(format((marker + "%.2s").c_str(), unterminated), "ab");
  }
  EXPECT_EQ(format(("+%<" + std::string(100, 'N') + ">").c_str()).size(), 103u);
  EXPECT_EQ(format(""), "");
}

TEST_F(Templates, AMessageIsLookedUpAsTheOptionsSayAndAppended) {
  static constexpr const char *kTexts[] = {" zero ", " %2$d%1$d ", " two "};
  static constexpr MpmMsgDef kDefs[] = {{"NEGATIVE", VYX_EXC_NONE, -2}};
  vyx__Table[99] = {99, 1, "CLI", kTexts, kDefs};

  char *text = nullptr;
  mpm_GetMessage(0, 0x630001, &text);
  mpm_GetMessage(MPM_ALTINDEX | MPM_RAWTEXT, 0x630001, &text);
  mpm__Option = MPM_ALTINDEX;
  mpm_GetMessage(MPM_EXTENDED, 0x630001, &text, 1, 2);
  EXPECT_EQ(takeText(text), "two %2$d%1$d 21 ");
  EXPECT_EQ(vyx__Index, -2);
}

TEST_F(Templates, ThePrintFunctionsBypassTheLayoutAndTheHook) {
  mpm__LineWidth = 2;
  mpm__Output = [](const char *, FILE *) { return 0; };
  EXPECT_EQ(stdoutOf([] { mpm_Printf("%2$s %1$d", 1, "one"); }), "one 1");
  EXPECT_EQ(stderrOf([] { mpm_Fprintf(stderr, "+%s", "100%d"); }), "+100%d");
}

}  // namespace
}  // namespace vyx::testkit
