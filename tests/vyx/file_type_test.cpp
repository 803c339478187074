/*
 * Checks which type vyx_GetFileType() gives a file from its contents, and the record that comes
 * with it. detect() writes the bytes to a file, makes the call and has describe() spell type and
 * record as one text, so that a case is a pair of strings. Besides the tables of cases, samples
 * are cut at each length, and random files are compared with ReferenceDetection, which works out
 * the same spelling on its own. The last tests read a device and a pipe and give paths that do not
 * open.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using namespace std::string_literals;
using std::to_string;

/// A type number with its record, as in "9 3 cfg 7 4".
std::string describe(int type, const void *record) {
  // A null record leaves the number alone, so "13" also says that no record came.
  std::string text = to_string(type);
  if (!record) return text;
  if (type == VYX_FT_IGES) {
    const auto &info = *static_cast<const VyxIgesFileInfo *>(record);
    text += " " + to_string(info.record_length) + " " + to_string(info.delimiter_length);
    if (info.delimiter) text += " " + std::string(info.delimiter, info.delimiter_length);
    // The delimiter is an allocation of its own, freed here, so a record may be described once;
    // the record itself stays with the caller.
    vyx_Free(0, info.delimiter);
  } else if (type == VYX_FT_VDAFS) {
    const auto &info = *static_cast<const VyxVdafsFileInfo *>(record);
    // Two characters are taken whatever the length, so a missing one shows as a zero byte and a
    // third is not shown.
    text += " " + to_string(info.delimiter_length) + " " + std::string(info.delimiter, 2);
  } else if (type == VYX_FT_STEP) {
    const auto &info = *static_cast<const VyxStepFileInfo *>(record);
    text += " " + to_string(info.schema_count);
    for (int i = 0; i < info.schema_count; ++i) text += " <"s + info.schemas[i] + ">";
  } else if (type == VYX_FT_MODEL) {
    const auto &info = *static_cast<const VyxModelFileInfo *>(record);
    text += " " + to_string(info.model) + " " + info.ddf_name + " " + to_string(info.version) +
            " " + to_string(info.release);
  } else {
    text += " " + to_string(static_cast<const VyxVersionFileInfo *>(record)->version);
  }
  return text;
}

/// A line with `tail` from column 73 on.
std::string card(const std::string &tail, std::string text = "") {
  // Cuts or pads the text to 72 characters, which puts the first character of the tail into column
  // 73, counted from 1.
  text.resize(72, ' ');
  return text + tail;
}

std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "w ";
  return text;
}

std::string step(const std::string &schemas) {
  return "ISO-10303-21;\nHEADER;\nFILE_NAME('a.stp','',(''));\nFILE_SCHEMA((" + schemas +
         "));\nENDSEC;\n";
}

class FileType : public LibraryTest {
 protected:
  struct Case {
    std::string bytes;
    std::string expected;
  };

  std::string detect(const std::string &bytes) {
    int32_t type = -1;
    // Not null at first, so that "13" comes out only if the call sets it to null.
    void *info = &type;
    EXPECT_EQ(vyx_GetFileType(0, dir.write("模型.dat", bytes).c_str(), &type, &info), 0);
    // In parentheses this is a count and a value: one error for an unknown type, none for a known
    // one. The call itself returns 0 in both cases.
    EXPECT_EQ(takeErrors(), std::vector<int>(type == VYX_FT_UNKNOWN, VYX_UNKNOWN_FILETYPE));
    const std::string text = describe(type, info);
    vyx_Free(0, info);
    return text;
  }

  void expectAll(std::initializer_list<Case> cases) {
    for (const auto &[bytes, expected] : cases) {
      EXPECT_EQ(detect(bytes), expected) << testing::PrintToString(bytes);
    }
  }
};

TEST_F(FileType, RecognisesEveryFormatWithItsRecord) {
  expectAll({
      {"700 0 1 0\n8 Modeller 7 Release\n", "0 700"},
      {"ACIS BinaryFile\xBC\x02\0\0"s, "1"},
      {"  0\r\nSECTION\r\n  2\r\nHEADER\r\n", "2 0"},
      {"AutoCAD Binary DXF\r\n\x1A\0"s, "3 0"},
      {"AC1015\0\0\0"s, "4 0"},
      {card("S0000001\r\n") + card("G0000001\r\n"), "5 82 2 \r\n"},
      {card("C      1\n"), "6"},
      {card("B      1"), "7"},
      {"BEGIN_MODEL 3 cfg 7 4\n", "9 3 cfg 7 4"},
      {step("'ONE','TWO { 1 0 }'"), "11 2 <ONE> <TWO { 1 0 }>"},
      {"VDAFS\nmore\n", "12 1 \n\0"s},
      {"PART = HEADER / 20\r\nmore\r\n", "12 2 \r\n"},
      {"", "13"},
      {std::string(500, ' '), "13"},
  });
}

TEST_F(FileType, ReadsIgesFromItsColumns) {
  // Column 73 holds the letter, 74 the padding and 79 or 80 the number; a line break in column 74
  // stands for both of the latter. A C that belongs to the word ACIS across columns 72 to 75 is
  // not taken for a section letter.
  expectAll({
      {card("S      1") + card("G      1") + card("G      2"), "5 80 0"},
      {card("g      2\n"), "5 81 1 \n"},
      {card("S     1 \n"), "5 81 1 \n"},
      {card("S\n"), "5 81 1 \n"},
      {card("S      3\n"), "13"},
      {card("S1     1\n"), "13"},
      {card("S"), "13"},
      {card("CIS", std::string(71, ' ') + "A"), "13"},
      {card("B      1 ACIS"), "13"},
      {card("\xD3      1\n"), "13"},
  });
}

TEST_F(FileType, FindsTheDelimiterWithinTheHead) {
  // Gives exactly that many characters, so the line break after them begins at that index. In the
  // 160-byte head a break may begin at index 159, but later characters join it only up to index
  // 158: from 157 on two of three are kept, from 158 on one, from 160 on none.
  const auto vdafs = [](size_t length) { return "VDAFS" + std::string(length - 5, '.'); };
  expectAll({
      {card("S      1\r\0\n\x80"s), "5 83 3 \r\0\n"s},
      {card("S      1\x85\n", "a\ttab"), "5 82 2 \x85\n"},
      {"VDAFS\r\n\r\n", "12 4 \r\n"},
      {vdafs(157) + "\r\n\n", "12 2 \r\n"},
      {vdafs(158) + "\r\n", "12 1 \r\0"s},
      {vdafs(159) + "\r\n", "12 1 \r\0"s},
      {vdafs(160) + "\r\n", "12 0 \0\0"s},
  });
}

TEST_F(FileType, ASignatureOverrulesAGuessOnlyForAWhile) {
  const std::string iges = card("S      1\n");  // Two tokens.
  // Places are counted in tokens: two and 17 words make BEGIN_MODEL the 20th, the last place where
  // it overrules an IGES guess. After HEADER and 98 words it is the 100th, the last place where it
  // overrules a VDAFS guess. HEADER itself counts among the first four tokens only.
  expectAll({
      {iges + words(17) + "BEGIN_MODEL 3 cfg 7 4 ", "9 3 cfg 7 4"},
      {iges + words(18) + "BEGIN_MODEL 3 cfg 7 4 ", "5 81 1 \n"},
      {iges + "HEADER VDAFS ", "5 81 1 \n"},
      {card("C      1\n", "header"), "12 1 \n\0"s},
      {"HEADER " + words(98) + "BEGIN_MODEL 3 cfg 7 4 ", "9 3 cfg 7 4"},
      {"HEADER " + words(99) + "BEGIN_MODEL 3 cfg 7 4 ", "12 0 \0\0"s},
      {words(4) + "HEADER ", "13"},
      {words(5000) + "xVDAFSx ", "12 0 \0\0"s},
      {"0 AutoCAD Binary ", "3 0"},
      {"1 2 3 4 0 SECTION ", "2 0"},
      {"1 2 3 4\n", "13"},
      {"1 2 3 x y\n", "13"},
      {"w ACIS BinaryFile ", "13"},
      {std::string(150, ' ') + "ACIS/BinaryFile", "1"},
      {"ACIS VDAFS and more ", "12 0 \0\0"s},
  });
}

// A DWG file begins with its version text, which a DXF file holds among its header values; and a
// DXF file may begin with comments of any text, which may end in tokens that begin a pair.
TEST_F(FileType, ADxfFileIsKnownWhateverCommentsComeFirst) {
  const std::string dxf_body = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n";
  const auto dxf = [&](const std::string &comments) { return comments + dxf_body; };
  expectAll({
      {dxf("999\ndxflib 2.0.0.0\n"), "2 0"},
      {dxf("999\ndxflib 2.0.0\n"), "2 0"},
      {dxf("999\nwritten by AutoCAD\n"), "2 0"},
      {dxf("999\nAC1015 0\n999\n0 0 AutoCAD 0\n"), "2 0"},
      {dxf("999\n" + words(200) + "\n"), "2 0"},
      {"  0\nEOF\n  9\n$ACADVER\n  1\nAC1015\n", "13"},
      {"w AC1015 ", "13"},
      {"/* AC1009 */AC1009\n", "4 0"},
  });
}

TEST_F(FileType, SplitsTokensAtQuotesSlashesAndTheirLimit) {
  // A token holds up to 119 characters, and the one that would be the 120th is lost. With "xy"
  // after this text the next token is therefore "y".
  const std::string longest(119, 'N');
  // A slash ends a token and passes the character after it on to the next, even one that is
  // otherwise no part of a token, as in "(B". Six schemas yield five, the limit, and a number
  // beyond 32 bits yields the nearest one within.
  expectAll({
      {"ISO-/*/ 0 SECTION **/10303-21; ENDSEC; ", "11 0"},
      {"/*" + std::string(9000, '*') + "/AC1015 ", "4 0"},
      {step("'A.B',''"), "11 3 <A> <B> <>"},
      {step("A/(B"), "11 2 <A> <(B>"},
      {step("'A','B','C','D','E','F'"), "11 5 <A> <B> <C> <D> <E>"},
      {step(longest + "xy"), "11 2 <" + longest + "> <y>"},
      {"BEGIN_MODEL x " + longest + "x-1 2b\n", "9 0 " + longest + " -1 2"},
      {"BEGIN_MODEL 99999999999999999999 n -3000000000 1\n", "9 2147483647 n -2147483648 1"},
      {"99999999999999999999 1 1 1 x\n", "0 2147483647"},
  });
}

TEST_F(FileType, AFileThatEndsTooSoonIsUnknown) {
  // A token counts once a character after it ends it, so a signature at the very end is not seen.
  // The last text begins a pair with 0 and ends there, which drops even its IGES guess.
  for (const std::string &bytes :
       {"AC1015"s, "AC1015/"s, "AC1015/* "s, "'AC1015 "s, "ACIS BinaryFil"s, "BEGIN_MODEL 3 cfg "s,
        "BEGIN_MODEL 3 cfg 7 4"s, "ISO-10303-21; FILE_SCHEMA(('A',"s, card("S      1\n0\n")}) {
    EXPECT_EQ(detect(bytes), "13") << bytes;
  }
}

// A file cut short anywhere is of its own type or of none, whatever its record then says.
TEST_F(FileType, EveryHeadCutShortIsOfItsOwnTypeOrNone) {
  const std::string samples[] = {
      "700 0 1 0\n8 Modeller 7 Release\n",
      "ACIS BinaryFile\xBC\x02\0\0"s,
      "  0\r\nSECTION\r\n  2\r\nHEADER\r\n",
      "AutoCAD Binary DXF\r\n\x1A\0"s,
      "AC1015\0\0\0"s,
      card("S0000001\r\n") + card("G0000001\r\n"),
      card("C      1\n"),
      card("B      1"),
      "BEGIN_MODEL 3 cfg 7 4\n",
      step("'ONE','TWO { 1 0 }'"),
      "VDAFS\nmore\n",
      "PART = HEADER / 20\r\nmore\r\n",
  };
  for (const std::string &sample : samples) {
    const std::string whole = detect(sample);
    const std::string type = whole.substr(0, whole.find(' '));
    for (size_t length = 0; length < sample.size() && !HasFailure(); ++length) {
      const std::string cut = detect(sample.substr(0, length));
      EXPECT_THAT(cut.substr(0, cut.find(' ')), testing::AnyOf(type, "13"))
          << testing::PrintToString(sample.substr(0, length));
    }
  }
}

/// A plain reading of the rules of detection over the whole file at once, with the library's own
/// choices: a token that fails to complete a pair may begin one, and only the first token of a file
/// tells a DWG file.
class ReferenceDetection {
 public:
  explicit ReferenceDetection(std::string bytes) : bytes_(std::move(bytes)) {}

  /// The type and its record, as describe() spells them.
  std::string result() {
    // The order matters: findType() leaves the reading position after the token that decided, and
    // the STEP and model records are read on from there. An object therefore serves for one
    // result.
    const std::string head = bytes_.substr(0, 160);
    const int type = findType(head);
    std::string text = to_string(type);
    if (type == VYX_FT_ACIS_TEXT) text += " " + to_string(*acisVersion(head));
    if (type == VYX_FT_DXF_ASCII || type == VYX_FT_DXF_BINARY || type == VYX_FT_DWG) text += " 0";
    if (type == VYX_FT_IGES) {
      const std::string delimiter = delimiterOf(head, 73);
      text += " " + to_string(80 + delimiter.size()) + " " + to_string(delimiter.size());
      if (!delimiter.empty()) text += " " + delimiter;
    }
    if (type == VYX_FT_VDAFS) {
      const std::string delimiter = delimiterOf(head, 0);
      std::string two = delimiter.substr(0, 2);
      two.resize(2, '\0');
      text += " " + to_string(delimiter.size()) + " " + two;
    }
    if (type == VYX_FT_STEP) {
      std::string names;
      int count = 0;
      for (bool in_list = false; count < VYX_MAX_SCHEMAS;) {
        const auto token = next();
        if (!token) return "13";
        // A lone semicolon ends the list only after a name, so those before FILE_SCHEMA do not
        // stop the search.
        if (token->find("ENDSEC") != std::string::npos || (*token == ";" && count > 0)) break;
        if (in_list) {
          names += " <" + asText(*token) + ">";
          ++count;
        }
        // Set after the token was handled, so FILE_SCHEMA itself is not taken for a name.
        in_list = in_list || *token == "FILE_SCHEMA";
      }
      text += " " + to_string(count) + names;
    }
    if (type == VYX_FT_MODEL) {
      std::optional<std::string> values[4];
      for (auto &value : values) {
        if (!(value = next())) return "13";
      }
      text += " " + to_string(number(*values[0]).value_or(0)) + " " + asText(*values[1]) + " " +
              to_string(number(*values[2]).value_or(0)) + " " +
              to_string(number(*values[3]).value_or(0));
    }
    return text;
  }

 private:
  static bool isTokenCharacter(char c, bool quoted) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(";-_{}").find(c) != std::string_view::npos || (quoted && c == ' ');
  }

  static bool isPrintable(char c) { return c >= ' ' && c <= '~'; }

  /// A token as a C text: up to its first zero byte.
  static std::string asText(const std::string &token) { return token.substr(0, token.find('\0')); }

  /// As atoi() reads, but the nearest 32-bit value for a number beyond 32 bits.
  static std::optional<int32_t> number(std::string_view text) {
    while (!text.empty() && (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r'))) {
      text.remove_prefix(1);
    }
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    int64_t value = 0;
    for (; !text.empty() && text[0] >= '0' && text[0] <= '9'; text.remove_prefix(1)) {
      // Held at 2 to the power of 32, so that ten times the value stays far below the 64-bit limit
      // however many digits follow, and the clamp below then yields the 32-bit bound.
      value = std::min<int64_t>(value * 10 + (text[0] - '0'), int64_t{1} << 32);
    }
    return static_cast<int32_t>(
        std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
  }

  /// The first of four integers with which the head begins, as "%d %d %d %d" reads them.
  static std::optional<int32_t> acisVersion(const std::string &head) {
    std::string_view text(head.c_str());
    std::optional<int32_t> first;
    for (int i = 0; i < 4; ++i) {
      while (!text.empty() && (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r'))) {
        text.remove_prefix(1);
      }
      const auto value = number(text);
      if (!value) return std::nullopt;
      if (i == 0) first = value;
      // Removes a sign and the digits; the search starts at 1 because the first character is known
      // to be one of them. Nothing need stand between two numbers, so "1-2" holds two.
      text.remove_prefix(std::min(text.size(), text.find_first_not_of("0123456789", 1)));
    }
    return first;
  }

  static int typeByColumns(const std::string &head) {
    const auto at = [&](size_t column) { return column <= head.size() ? head[column - 1] : '\0'; };
    const char section = at(73) >= 'a' && at(73) <= 'z' ? static_cast<char>(at(73) - 32) : at(73);
    if (section == 'S' || section == 'G') {
      const bool padded = at(74) == '0' || at(74) == ' ' || at(74) == '\n';
      const bool numbered = at(80) == '1' || at(80) == '2' || at(79) == '1' || at(74) == '\n';
      return padded && numbered ? VYX_FT_IGES : VYX_FT_UNKNOWN;
    }
    if (section == 'C') {
      return at(72) == 'A' && at(74) == 'I' && at(75) == 'S' ? VYX_FT_UNKNOWN
                                                             : VYX_FT_IGES_COMPRESSED;
    }
    if (section == 'B' && head.find("ACIS") == std::string::npos) return VYX_FT_IGES_BINARY;
    return VYX_FT_UNKNOWN;
  }

  static std::string delimiterOf(const std::string &head, size_t start) {
    size_t begin = std::min(start, head.size());
    while (begin < head.size() && isPrintable(head[begin])) ++begin;
    if (begin == head.size()) return "";
    size_t end = begin + 1;
    while (end < std::min<size_t>(head.size(), 159) && !isPrintable(head[end]) &&
           static_cast<unsigned char>(head[end]) < 0x80) {
      ++end;
    }
    return head.substr(begin, end - begin);
  }

  // A token is returned when a later character ends it; one cut off by the end of the file is
  // dropped. Quotes are remembered within one call: the dot in 'A.B' ends the token and also
  // forgets that a quote was open.
  std::optional<std::string> next() {
    std::string token;
    bool quoted = false;
    while (at_ < bytes_.size()) {
      const char c = bytes_[at_++];
      if (std::exchange(left_over_, false) || isTokenCharacter(c, quoted)) {
        if (token.size() == 119) return token;
        token += c;
      } else if (c == '\'') {
        // An opening quote does not end a token already begun; the closing one returns the token
        // even when it is empty, as for ''.
        if (std::exchange(quoted, true)) return token;
      } else if (c == '/' && at_ < bytes_.size() && bytes_[at_] == '*') {
        at_ = std::min(bytes_.find("*/", at_ + 1), bytes_.size() - 2) + 2;
      } else if (c == '/') {
        if (at_ < bytes_.size()) return left_over_ = true, token;
      } else if (!token.empty()) {
        return token;
      }
    }
    return std::nullopt;
  }

  int findType(const std::string &head) {
    int guess = typeByColumns(head);
    // The order of the tests in a pass settles rival types: BEGIN_MODEL is tried before the limit
    // at pass 20, so it still wins there against an IGES guess. A chain of pairs takes up one pass
    // however many tokens it reads.
    for (int pass = 1;; ++pass) {
      auto token = next();
      if (!token) return guess;
      if (*token == "ISO-10303-21;") return VYX_FT_STEP;
      if (guess == VYX_FT_UNKNOWN && token->find("VDAFS") != std::string::npos) return VYX_FT_VDAFS;
      // An IGES guess from the columns stands, but HEADER in the first four passes overrules a
      // compressed or binary one.
      if (pass <= 4 && guess != VYX_FT_IGES && (*token == "HEADER" || *token == "header")) {
        guess = VYX_FT_VDAFS;
      }
      if (pass > 100 && guess == VYX_FT_VDAFS) return guess;
      if (*token == "BEGIN_MODEL") return VYX_FT_MODEL;
      bool first = pass == 1;
      // A token that does not complete its pair is looked at as the start of the next, so "0
      // AutoCAD Binary" is found. If the file ends inside a pair, the guess is dropped.
      while (*token == "0" || *token == "AutoCAD") {
        const bool dxf = *token == "0";
        if (!(token = next())) return VYX_FT_UNKNOWN;
        if (*token == (dxf ? "SECTION" : "Binary"))
          return dxf ? VYX_FT_DXF_ASCII : VYX_FT_DXF_BINARY;
        first = false;
      }
      if (first && token->starts_with("AC10")) return VYX_FT_DWG;
      // Comes after the pairs, so "1 2 3 4 0 SECTION" is a DXF file, and needs a fifth token, so
      // four numbers alone are not enough.
      if (pass == 5 && guess == VYX_FT_UNKNOWN && acisVersion(head)) return VYX_FT_ACIS_TEXT;
      // Tests the pass and not the flag, so this still holds after a broken pair, as in "0 ACIS
      // BinaryFile". The bytes compared follow the one character that ended the token.
      if (pass == 1 && token->starts_with("ACIS") && bytes_.substr(at_, 10) == "BinaryFile") {
        return VYX_FT_ACIS_BINARY;
      }
      if (pass == 20 && guess >= VYX_FT_IGES && guess <= VYX_FT_IGES_BINARY) return guess;
    }
  }

  std::string bytes_;
  size_t at_ = 0;
  bool left_over_ = false;
};

// Files of signatures, numbers, comments, quotes and other bytes in any order, some of them across
// the end of the first read after the head, agree with the reference. VYX_FILE_TYPE_ROUNDS
// lengthens the run.
TEST_F(FileType, AgreesWithAPlainReadingOfItsRules) {
  const char *const rounds_variable = std::getenv("VYX_FILE_TYPE_ROUNDS");
  const int rounds = rounds_variable ? std::atoi(rounds_variable) : 800;
  const std::string pieces[] = {"ISO-10303-21; ",
                                "FILE_SCHEMA ",
                                "ENDSEC",
                                "BEGIN_MODEL ",
                                "HEADER ",
                                "header ",
                                "VDAFS",
                                "0 ",
                                "SECTION ",
                                "AutoCAD ",
                                "Binary ",
                                "AC1015 ",
                                "ACIS",
                                "BinaryFile",
                                card("S0000001"),
                                card("C"),
                                card("B"),
                                "123 ",
                                "-7 ",
                                "99999999999 ",
                                std::string(118, 'y'),
                                std::string(130, '9'),
                                "/*",
                                "*/",
                                "/",
                                "'",
                                "\0"s,
                                "\xFF",
                                "\n",
                                "\r\n",
                                "\t",
                                " ",
                                "w ",
                                ";",
                                "(",
                                ")",
                                ",",
                                "="};
  // The standard fixes the sequence of this generator, and the draws are reduced with %, so the
  // seed gives the same files on each platform.
  std::mt19937 random(1);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    // Some files begin with what only suggests a format, which a signature may overrule a while.
    std::string bytes;
    // The word counts lie around the limits: 0 to 23 words after one token reach both sides of the
    // 20th pass, and 90 to 105 after HEADER both sides of the 100th. Four numbers leave the fifth
    // token to the pieces.
    switch (random() % 6) {
      case 0: bytes = card("S0000001\n") + words(random() % 24); break;
      case 1: bytes = "HEADER " + words(90 + random() % 16); break;
      case 2: bytes = "1 2 3 4 "; break;
      default: break;
    }
    for (auto count = random() % 40; count > 0; --count) {
      bytes += pieces[random() % std::size(pieces)];
      if (random() % 64 == 0) bytes.append(4000 + random() % 100, ' ');
    }
    EXPECT_EQ(detect(bytes), ReferenceDetection(bytes).result()) << testing::PrintToString(bytes);
  }
}

#ifndef _WIN32
// A device or a pipe has no size. An endless one is read only so far, and one that ends sooner as
// far as a file would be.
TEST_F(FileType, ReadsADeviceOrAPipeWithoutASizeOnlySoFar) {
  alarm(60);  // A detection that does not end stops the test here.
  int32_t type = -1;
  void *info = &type;
  EXPECT_EQ(vyx_GetFileType(0, "/dev/zero", &type, &info), 0);
  EXPECT_EQ(describe(type, info), "13");
  EXPECT_THAT(takeErrors(), ElementsAre(VYX_UNKNOWN_FILETYPE));

  // Less than a pipe holds, so that the writer is done before the detection reads.
  const std::string bytes = "ISO-10303-21;\n" + std::string(20000, ' ') + "FILE_SCHEMA(('A'));\n";
  const std::string pipe = dir.path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing waits for a reader, and the reader is the library call below, so
  // the writer needs a thread of its own.
  std::thread writer([&] {
    const int descriptor = open(pipe.c_str(), O_WRONLY);
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), std::ssize(bytes));
    close(descriptor);
  });
  EXPECT_EQ(vyx_GetFileType(0, pipe.c_str(), &type, &info), 0);
  writer.join();
  // Withdrawn again, or it would end the process during a later test.
  alarm(0);
  EXPECT_EQ(describe(type, info), "11 1 <A>");
  vyx_Free(0, info);
}
#endif

TEST_F(FileType, ReportsAFileThatDoesNotOpen) {
  const std::string missing = dir.path("missing");
  const struct {
    const char *path;
    int code;
  } cases[] = {{nullptr, VYX_BAD_FILENAME},
               {"", VYX_BAD_FILENAME},
               {missing.c_str(), VYX_NOT_FOUND},
               {dir.path().c_str(), VYX_OPEN_ERROR}};
  for (const auto &[path, code] : cases) {
    int32_t type = -1;
    void *info = &type;
    // The code returned is that of the failed open; the unknown type is reported after it, and the
    // record is set to null.
    EXPECT_EQ(vyx_GetFileType(0, path, &type, &info), code);
    EXPECT_EQ(describe(type, info), "13");
    EXPECT_THAT(takeErrors(), ElementsAre(code, VYX_UNKNOWN_FILETYPE));
  }
}

}  // namespace
}  // namespace vyx::testkit
