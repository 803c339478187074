// Mapping files as strangers hand them over: random valid files, with comments wherever they may
// stand, cut short at every byte and given a NUL at every place. A file cut short must have the
// effects of the statements that it still holds whole, and a NUL must end the reading at its
// statement, never read past it or take part of it.
//
// VYX_RANDOM_SEED and VYX_RANDOM_CASES ask for another or a longer run.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "fixture.h"

namespace vyx::testkit {
namespace {

/// A file and what the reader must make of it.
struct Sample {
  std::string bytes;
  /// The offset of each statement's ";".
  std::vector<size_t> ends;
  /// Of each statement, the offset of its first character outside comments and white space.
  std::vector<size_t> starts;
  /// The places, before the byte of the offset, where a NUL lies inside a comment.
  std::vector<std::pair<size_t, size_t>> comments;
  /// Places where a NUL would change what the rest of the file means, as between the two
  /// characters of "/*" or "*/".
  std::vector<size_t> splits;
};

/// What a table and the parameters hold, in a form that compares.
struct State {
  std::vector<std::string> lines;
  bool operator==(const State &) const = default;
};

std::ostream &operator<<(std::ostream &out, const State &state) {
  for (const std::string &line : state.lines) out << "\n  " << line;
  return out;
}

/// Builds a file piece by piece, keeping the places of statements and comments.
class Writer {
 public:
  explicit Writer(std::mt19937_64 &random) : random_(random) {}

  /// Text that belongs to a statement. With `joinable`, a block comment may go inside it.
  void text(std::string_view text, bool joinable = true) {
    for (const char c : text) {
      if (joinable && random_() % 6 == 0) blockComment();
      if (start_ == kPending) start_ = sample_.bytes.size();
      sample_.bytes += c;
    }
  }

  /// A directory between quotes, and what follows it before the ";". A NUL outside it, or in place
  /// of one of its doubled quotes, makes it plain text, whose "#" then opens a comment: those
  /// places are left out.
  void quotedDirectory(std::string_view quoted, std::string_view after) {
    const size_t base = sample_.bytes.size();
    const size_t opening = base + quoted.find('"');
    for (size_t at = sample_.ends.empty() ? 0 : sample_.ends.back() + 1; at <= opening; ++at) {
      sample_.splits.push_back(at);
    }
    for (size_t at = quoted.find("\"\""); at != quoted.npos; at = quoted.find("\"\"", at + 2)) {
      sample_.splits.push_back(base + at + 1);
    }
    text(quoted, false);
    text(after, false);
    for (size_t at = base + quoted.size(); at <= sample_.bytes.size(); ++at) {
      sample_.splits.push_back(at);
    }
  }

  /// White space where a statement allows it, which may hold comments and line ends.
  void space(bool required = false, bool newlines = true) {
    const size_t pieces = random_() % 3 + (required ? 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
      static const char *const kBlanks[] = {" ", "\t", "\n", "\r\n", "  "};
      const std::string_view blank = kBlanks[random_() % (newlines ? 5 : 2)];
      if (required && i == 0) {
        sample_.bytes += blank;
        continue;
      }
      switch (random_() % 4) {
        case 0: blockComment(); break;
        case 1:
          if (newlines) {
            lineComment();
            break;
          }
          [[fallthrough]];
        default: sample_.bytes += blank;
      }
    }
  }

  /// Marks the next character of text as the statement's first.
  void markStart() { start_ = kPending; }

  void endStatement() {
    sample_.ends.push_back(sample_.bytes.size());
    sample_.starts.push_back(start_);
    sample_.bytes += ';';
  }

  Sample take() { return std::move(sample_); }

 private:
  std::string commentText() {
    static const char *const kPieces[] = {"x",  " ",    ";", "\"", "'",        "#",  "/",  "*",
                                          "\n", "\r\n", "=", ",",  "\xC3\xA9", "\t", "**", "//"};
    std::string text;
    for (size_t n = random_() % 5; n > 0; --n) text += kPieces[random_() % std::size(kPieces)];
    return text;
  }

  void blockComment() {
    std::string body = commentText();
    // The body may not close the comment early, nor end in a "*" that the "*/" would join.
    for (size_t at; (at = body.find("*/")) != std::string::npos;) body.erase(at, 2);
    while (body.ends_with('*')) body.pop_back();
    sample_.bytes += "/*";
    const size_t begin = sample_.bytes.size();
    sample_.comments.emplace_back(begin, begin + body.size());
    sample_.splits.insert(sample_.splits.end(), {begin - 1, begin + body.size() + 1});
    sample_.bytes += body + "*/";
  }

  void lineComment() {
    std::string body = commentText();
    std::erase(body, '\n');
    while (body.ends_with('\r')) body.pop_back();
    sample_.bytes += "#";
    sample_.comments.emplace_back(sample_.bytes.size(), sample_.bytes.size() + body.size());
    sample_.bytes += body + "\n";
  }

  static constexpr size_t kPending = std::string::npos;

  std::mt19937_64 &random_;
  Sample sample_;
  size_t start_ = 0;
};

class StrangerFile : public MapTest {
 protected:
  /// A fresh table that knows the mappings of the files, with every default and the directory
  /// back where a file starts from.
  void reset() {
    map_DeleteTable(0, table);
    map_CreateTable(0, &table);
    define("a", kPoint, kLine);
    define("b", kLine, kEdge);
    count = 7;
    scale = 1.5;
    level = MPM_ERROR;
    exact = 0;
    ugn_SetEnv(0, "RAVIRA_TMP", "start");
  }

  State state() const {
    State result;
    table->definitions->cycle = 0;
    while (const auto *mapping =
               static_cast<MapDefinition *>(otm_CycleTree(0, table->definitions))) {
      std::string line = "defined " + std::string(mapping->name);
      for (int i = 0; mapping->names && i < mapping->count; ++i) {
        line.append(" ").append(mapping->names[i]);
      }
      result.lines.push_back(line);
    }
    table->enabled->cycle = 0;
    while (const auto *entry = static_cast<MapDtfEntry *>(otm_CycleTree(0, table->enabled))) {
      entry->operations->cycle = 0;
      while (const auto *op = static_cast<MapOperation *>(olm_CycleList(0, entry->operations))) {
        std::string line = std::to_string(entry->dtf.tf) + " " + op->definition->name + " " +
                           std::to_string(op->options) + " " + std::to_string(op->model) + " " +
                           std::to_string(op->next);
        for (int i = 0; i < op->param_count; ++i) {
          line.append(" ").append(std::to_string(op->params[i].id)).append("=");
          line.append(valueText(op->params[i].type, &op->params[i].value));
        }
        result.lines.push_back(line);
      }
    }
    result.lines.push_back("count " + std::to_string(count));
    result.lines.push_back("scale " + valueText(MAP_DOUBLE, &scale));
    result.lines.push_back("level " + std::to_string(level));
    result.lines.push_back("exact " + std::to_string(exact));
    char *directory = nullptr;
    ugn_GetEnv(0, "RAVIRA_TMP", &directory);
    result.lines.push_back("directory " + std::string(directory ? directory : "<none>"));
    return result;
  }

  /// Loads a file into a fresh table and gives the result, with the state after it.
  std::pair<int, State> loadFresh(std::string_view bytes) {
    reset();
    const int status = load(bytes, MAP_LOAD_ENV);
    takeErrors();
    return {status, state()};
  }

  static std::string valueText(int type, const void *value) {
    if (type != MAP_DOUBLE) {
      int32_t integer = 0;
      std::memcpy(&integer, value, sizeof integer);
      return std::to_string(integer);
    }
    double real = 0;
    std::memcpy(&real, value, sizeof real);
    if (std::isnan(real)) return "nan";
    char text[40];
    std::snprintf(text, sizeof text, "%a", real);
    return text;
  }
};

double randomDouble(std::mt19937_64 &random) {
  constexpr double kEdges[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::infinity(),
                               0.1,
                               -2.5e-300};
  if (random() % 2) return kEdges[random() % std::size(kEdges)];
  uint64_t bits = random();
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return std::isnan(value) ? 1.0 : value;
}

int32_t randomInt(std::mt19937_64 &random) {
  constexpr int32_t kEdges[] = {0, -1, INT32_MIN, INT32_MAX, 42};
  return random() % 2 ? kEdges[random() % std::size(kEdges)] : static_cast<int32_t>(random());
}

/// A value as a file writes it: a number, a message by its name or code, or a truth value.
std::string valueWord(int type, std::mt19937_64 &random) {
  char text[64] = {};
  switch (type) {
    case MAP_LONG: return std::to_string(randomInt(random));
    case MAP_DOUBLE:
      std::snprintf(text, sizeof text, random() % 2 ? "%a" : "%.17g", randomDouble(random));
      return text;
    case MAP_MSGNAME: {
      static const char *const kMessages[] = {"MPM_INFO", "MAP_NO_FORMS", "0x7f0009", "0"};
      return kMessages[random() % std::size(kMessages)];
    }
    default: {
      static const char *const kTruths[] = {"true", "FALSE", "TrUe", "1", "0", "25"};
      return kTruths[random() % std::size(kTruths)];
    }
  }
}

/// A random file of every form of statement.
Sample randomFile(std::mt19937_64 &random) {
  static const char *const kNames[] = {"APP_COUNT", "APP_SCALE", "APP_LEVEL", "APP_EXACT"};
  Writer out(random);
  if (random() % 4 == 0) out.text("\xEF\xBB\xBF", false);
  const size_t statements = 4 + random() % 6;
  for (size_t index = 0; index < statements; ++index) {
    out.space();
    out.markStart();
    switch (random() % 5) {
      case 0: {  // A parameter's default.
        const auto type = static_cast<int>(random() % 4);
        out.text(kNames[type]);
        out.space(false, true);
        out.text("=");
        out.space();
        out.text(valueWord(type, random));
        // Only a number may be followed by white space.
        if (type == MAP_LONG || type == MAP_DOUBLE) out.space();
        break;
      }
      case 1: {  // An enabling, with or without arguments.
        out.text(random() % 2 ? "\"a\"" : "\"b\"");
        if (random() % 4 == 0) break;
        out.space();
        out.text(",");
        for (size_t n = random() % 4; n > 0; --n) {
          out.space(true);
          switch (random() % 4) {
            case 0: out.text(random() % 2 ? "COMMIT" : "MAP_COMMIT"); break;
            case 1: out.text(random() % 2 ? "MODEL 'target'" : "MAP_MODEL,'source'"); break;
            default: {
              const auto type = static_cast<int>(random() % 4);
              out.text(random() % 2 ? "PARAM" : "MAP_PARAM");
              out.space(true);
              out.text(kNames[type]);
              out.text(random() % 2 ? "," : " ");
              out.text(valueWord(type, random));
            }
          }
        }
        out.space();
        break;
      }
      case 2:  // A list.
        out.text("\"list " + std::to_string(index) + "\"");
        out.space();
        out.text("= 'a',");
        out.space();
        out.text("\"b\"");
        out.space();
        break;
      case 3:  // A plain directory, which loses the white space at its ends.
        out.text("RAVIRA_TMP");
        out.space();
        out.text("=");
        out.space(false, false);
        out.text("/tmp/plain " + std::to_string(index));
        out.space(false, false);
        break;
      default:  // A quoted directory, whose characters are all its own.
        out.text("RAVIRA_TMP");
        out.space();
        out.text("=");
        out.space();
        out.quotedDirectory(" \"#" + std::to_string(index) + " \"\"x\"\" /* \"",
                            random() % 2 ? "\t" : "");
    }
    out.endStatement();
  }
  out.space();
  return out.take();
}

/// The number of the statements that lie whole before an offset.
size_t wholeBefore(const Sample &sample, size_t offset) {
  size_t whole = 0;
  while (whole < sample.ends.size() && sample.ends[whole] < offset) ++whole;
  return whole;
}

bool insideComment(const Sample &sample, size_t offset) {
  for (const auto &[begin, end] : sample.comments) {
    if (offset >= begin && offset <= end) return true;
  }
  return false;
}

TEST_F(StrangerFile, ANulInAQuotedDirectoryEndsTheReading) {
  using namespace std::string_literals;
  // Read as plain text, its "#" would hide the NUL and the statement after it in a comment.
  const State untouched = loadFresh("").second;
  reset();
  EXPECT_EQ(load("RAVIRA_TMP = \"#a\0b\";\n\"a\";\n"s, MAP_LOAD_ENV), MAP_FILE_ERR);
  EXPECT_THAT(takeErrorText(), HasSubstr("before line 1 of mapping file"));
  EXPECT_EQ(state(), untouched);
}

TEST_F(StrangerFile, AFileCutShortOrHoldingANulKeepsOnlyWhatComesBefore) {
  // Seed 2 found a NUL in a quoted directory, which a comment hid.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *cases = std::getenv("VYX_RANDOM_CASES");
  const uint64_t first = seed ? std::strtoull(seed, nullptr, 10) : 1;
  const uint64_t last = first + (cases ? std::strtoull(cases, nullptr, 10) : 2);
  for (uint64_t run = first; run < last && !HasFailure(); ++run) {
    std::mt19937_64 random(run);
    const Sample sample = randomFile(random);
    SCOPED_TRACE(testing::Message() << "seed " << run << ", file:\n" << sample.bytes);

    // The state after each number of whole statements.
    std::vector<State> after;
    for (size_t n = 0; n <= sample.ends.size(); ++n) {
      const size_t cut = n == 0 ? 0 : sample.ends[n - 1] + 1;
      const auto [status, state] = loadFresh(std::string_view(sample.bytes).substr(0, cut));
      ASSERT_EQ(status, 0) << "the first " << n << " statements";
      after.push_back(state);
    }
    ASSERT_EQ(loadFresh(sample.bytes), std::pair(0, after.back()));

    for (size_t cut = 0; cut < sample.bytes.size() && !HasFailure(); ++cut) {
      const size_t whole = wholeBefore(sample, cut);
      // The rest is a statement that ends early: one of a mapping fails, any other is ignored.
      const bool failing = whole < sample.ends.size() && cut > sample.starts[whole] &&
                           sample.bytes[sample.starts[whole]] == '"';
      const auto [status, state] = loadFresh(std::string_view(sample.bytes).substr(0, cut));
      EXPECT_EQ(status, failing ? MAP_FILE_ERR : 0) << "cut at " << cut;
      EXPECT_EQ(state, after[whole]) << "cut at " << cut;
    }

    for (size_t at = 0; at <= sample.bytes.size() && !HasFailure(); ++at) {
      if (std::ranges::count(sample.splits, at) > 0) continue;
      std::string bytes = sample.bytes;
      bytes.insert(at, 1, '\0');
      const size_t whole = wholeBefore(sample, at);
      const bool harmless = whole == sample.ends.size() || insideComment(sample, at);
      const auto [status, state] = loadFresh(bytes);
      EXPECT_EQ(status, harmless ? 0 : MAP_FILE_ERR)
          << "NUL at " << at << " before " << testing::PrintToString(sample.bytes.substr(at, 12));
      EXPECT_EQ(state, after[harmless ? after.size() - 1 : whole]) << "NUL at " << at;
    }
  }
}

}  // namespace
}  // namespace vyx::testkit
