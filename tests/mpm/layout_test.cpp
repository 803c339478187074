/*
 * Checks how a message text is broken into lines, indented and handed to the output hook. The
 * fixture installs a hook that collects the pieces, and linesOf() sends one text through and
 * returns what arrived. Fixed cases cover breaks, UTF-8, margins, options, long lines and nested
 * output. A random test compares the library with laidOut(), a second, simpler reading of the same
 * rules.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "testkit/library_test.h"

namespace vyx::testkit {
namespace {

using Lines = std::vector<std::string>;

class Layout : public LibraryTest {
 protected:
  Layout() { mpm__Output = collect; }

  /// What the hook receives. "$" follows a line that it is told is the last.
  static Lines linesOf(const std::string &text, int options = 0) {
    lines_.clear();
    // The call takes over the heap copy, so it is not freed here.
    mpm__IssueMessage(options, stdout, strdup(text.c_str()));
    // Neither value may linger after a text, or the next one would begin with a wrong state.
    EXPECT_EQ(mpm__Count, 0);
    EXPECT_EQ(mpm__LastLine, 0);
    return lines_;
  }

  static int collect(const char *line, FILE * /*stream*/) {
    // The flag serves as a repeat count: 1 appends one "$" and 0 appends nothing.
    lines_.push_back(line + std::string(mpm__LastLine, '$'));
    return 0;
  }

 private:
  static inline Lines lines_;
};

TEST_F(Layout, BreaksAtTheLastBlankOrElseAtTheMargin) {
  // With width 5, "ab de" breaks at its blank although it would just fit, while "abcde" has no
  // blank and stays whole. In "abcde\nf" the full line is cut at the margin, so the newline after
  // it ends an empty line of its own.
  const std::pair<std::string, Lines> cases[] = {
      {"", {"\n$"}},
      {"abc", {"abc\n$"}},
      {"abc\n", {"abc\n", "\n$"}},
      {"a\n\n b", {"a\n", "\n", " b\n$"}},
      {"abc def", {"abc\n", "def\n$"}},
      {"ab de  g", {"ab de\n", " g\n$"}},
      {"abcdefghijkl", {"abcde\n", "fghij\n", "kl\n$"}},
      {"abcde", {"abcde\n$"}},
      {"ab de", {"ab\n", "de\n$"}},
      {"abcde\nf", {"abcde\n", "\n", "f\n$"}},
      {" abcdef", {"\n", "abcde\n", "f\n$"}},
  };
  mpm__LineWidth = 5;
  for (const auto &[text, expected] : cases) EXPECT_EQ(linesOf(text), expected) << text;
}

TEST_F(Layout, CutsAWordWithoutABlankBetweenCharacters) {
  // The width counts bytes. Two characters of two bytes fill 4 of 5, and a third would be split,
  // so the cut moves back to 4.
  const std::pair<std::string, Lines> cases[] = {
      {"\xC3\xA9\xC3\xA9\xC3\xA9", {"\xC3\xA9\xC3\xA9\n", "\xC3\xA9\n$"}},
      {"\xE2\x82\xAC\xE2\x82\xAC", {"\xE2\x82\xAC\n", "\xE2\x82\xAC\n$"}},
      {"ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", {"ab\n", "\xF0\x9F\x98\x80\n", "\xF0\x9F\x98\x80\n$"}},
      {"abcd\xC3\xA9 f", {"abcd\n", "\xC3\xA9 f\n$"}},
      // No UTF-8 there, so the cut stays at the margin.
      {std::string(7, '\x80'), {std::string(5, '\x80') + "\n", "\x80\x80\n$"}},
  };
  mpm__LineWidth = 5;
  for (const auto &[text, expected] : cases) EXPECT_EQ(linesOf(text), expected) << text;
}

/// The lines of a text as a plain reading of the layout rules gives them, "$" marking the last.
Lines laidOut(const std::string &text, int width, int left, int right, int justify,
              bool no_newline) {
  // Without a width nothing is laid out: the text arrives in one piece, with no newline added and
  // no last mark.
  if (width == 0) return {text};
  // Has to be at least 1. The value is unsigned, so the caller skips margins that take up the
  // whole width.
  const size_t room = width - left - right;
  Lines lines;
  std::string assembled;
  for (size_t start = 0; start < text.size();) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n' && end - start < room) ++end;
    bool hard_cut = false;
    // A full line is kept whole only if a blank comes right after it. At the end of the text or
    // before a newline it is broken too.
    if (end - start == room && (end == text.size() || text[end] != ' ')) {
      const size_t blank = text.rfind(' ', end - 1);
      // A blank before start belongs to an earlier line and does not count.
      hard_cut = blank == std::string::npos || blank < start;
      if (!hard_cut) end = blank;
    }
    // With room 5, "abc def" ends at 3 and goes on at 4, dropping the blank; "abcdefghijkl" is cut
    // at 5 and goes on at 5, losing nothing.
    const size_t next = hard_cut ? end : end + 1;  // Past the newline or blank that ends it.
    const std::string line = text.substr(start, end - start);
    const size_t slack = room - line.size();
    // With width 10 and margins of 2 the room is 6. Centred, "abc" has slack 3 and gets 2 + 1
    // blanks; "defg" has slack 2 and gets 2 + 1 as well.
    const size_t indent = justify == MPM_JUSTIFY_RIGHT    ? left + slack
                          : justify == MPM_JUSTIFY_CENTER ? left + slack / 2
                                                          : left;
    assembled = std::string(indent, ' ') + line;
    // Leaves the unfinished last line in assembled for the code after the loop. A text that ends
    // in a newline leaves it empty instead.
    if (end == text.size()) break;
    start = next;
    // If no final newline is to follow, a line that uses up the text is itself the last.
    lines.push_back(assembled + "\n" + (start == text.size() && no_newline ? "$" : ""));
    assembled.clear();
  }
  if (!no_newline) assembled += '\n';
  if (!assembled.empty()) lines.push_back(assembled + "$");
  return lines;
}

TEST_F(Layout, AgreesWithAPlainReadingOfTheRules) {
  // VYX_RANDOM_SEED and VYX_RANDOM_STEPS ask for another or a longer run.
  const char *seed = std::getenv("VYX_RANDOM_SEED");
  const char *steps = std::getenv("VYX_RANDOM_STEPS");
  std::mt19937 random(seed ? std::atoi(seed) : 1);
  for (int round = 0, rounds = steps ? std::atoi(steps) : 5000; round < rounds; ++round) {
    std::string text;
    // Blanks and newlines make up a third of the draws on average, so short words and breaks are
    // frequent.
    for (size_t length = random() % 40; text.size() < length;) text += " \naaab"[random() % 6];
    const int width = random() % 8 == 0 ? 0 : 1 + static_cast<int>(random() % 12);
    const int left = static_cast<int>(random() % 4);
    const int right = static_cast<int>(random() % 4);
    // Margins without room follow a rule that laidOut() does not model; JustifiesBetweenTheMargins
    // covers them.
    if (width != 0 && width - left - right < 1) continue;
    // Five values for three named settings, so some name none; both sides must then justify left.
    const int justify = static_cast<int>(random() % 5);
    const bool no_newline = random() % 2;
    mpm__LineWidth = width;
    mpm__LeftMargin = left;
    mpm__RightMargin = right;
    mpm__Justify = static_cast<uint8_t>(justify);
    ASSERT_EQ(linesOf(text, no_newline ? MPM_NONEWLINE : 0),
              laidOut(text, width, left, right, justify, no_newline))
        << '"' << text << "\" " << width << ' ' << left << ' ' << right << ' ' << justify << ' '
        << no_newline << " in round " << round;
  }
}

TEST_F(Layout, OptionsWithholdTheFinalNewlineOrEverything) {
  EXPECT_THAT(linesOf("a\nb", MPM_NONEWLINE), ElementsAre("a\n", "b$"));
  // The newline in the text ends the only line, so that line carries the mark and no empty one
  // follows.
  EXPECT_THAT(linesOf("a\n", MPM_NONEWLINE), ElementsAre("a\n$"));
  EXPECT_THAT(linesOf("", MPM_NONEWLINE), IsEmpty());
  mpm__Option = MPM_NOSTREAM;
  EXPECT_THAT(linesOf("a"), IsEmpty());
}

TEST_F(Layout, JustifiesBetweenTheMargins) {
  const struct {
    int width, left, right;
    uint8_t justify;
    Lines expected;
  } cases[] = {
      {10, 2, 2, MPM_JUSTIFY_LEFT, {"  abc\n", "  defg\n$"}},
      {10, 2, 2, 77, {"  abc\n", "  defg\n$"}},
      {10, 2, 2, MPM_JUSTIFY_RIGHT, {"     abc\n", "    defg\n$"}},
      {10, 2, 2, MPM_JUSTIFY_CENTER, {"   abc\n", "   defg\n$"}},
      {10, -3, 0, MPM_JUSTIFY_RIGHT, {"  abc defg\n$"}},
      {0, 2, 2, MPM_JUSTIFY_RIGHT, {"abc defg"}},
      // Margins that leave no room.
      {5, 3, 2, MPM_JUSTIFY_LEFT, {"abc\n", "defg\n$"}},
      {5, INT_MAX, INT_MAX, MPM_JUSTIFY_LEFT, {"abc\n", "defg\n$"}},
      {INT_MIN, 0, 0, MPM_JUSTIFY_LEFT, {"abc defg"}},
  };
  // A negative margin counts as 0: "abc defg" has 8 characters and gets 2 blanks in a width of 10.
  // Margins that leave no room are ignored, even where their sum would overflow an int, and a
  // negative width acts like 0.
  for (const auto &[width, left, right, justify, expected] : cases) {
    mpm__LineWidth = width;
    mpm__LeftMargin = left;
    mpm__RightMargin = right;
    mpm__Justify = justify;
    EXPECT_EQ(linesOf("abc defg"), expected) << width << ' ' << left << ' ' << right;
  }
}

TEST_F(Layout, ALineThatOutgrowsTheBufferGoesOutInPieces) {
  mpm__LineWidth = 100'000;
  EXPECT_THAT(linesOf(std::string(8192, 'x')), ElementsAre(std::string(8192, 'x') + "\n$"));
  // 16383 blanks and "ab" do not fit one piece. The first holds 8192 blanks, the second 8191 and
  // the "a", and the rest comes last with the newline.
  mpm__LeftMargin = 8192 + 8191;
  EXPECT_THAT(linesOf("ab"),
              ElementsAre(std::string(8192, ' '), std::string(8191, ' ') + 'a', "b\n$"));
}

TEST_F(Layout, AHookMayOutputATextOfItsOwn) {
  mpm__Output = [](const char *line, FILE *stream) {
    // The inner text goes to stderr, so this condition ends the recursion. It arrives before the
    // outer line, and its last mark must not stick to "one".
    if (stream == stdout) mpm__IssueMessage(0, stderr, strdup("inner"));
    return collect(line, stream);
  };
  EXPECT_THAT(linesOf("one\ntwo"), ElementsAre("inner\n$", "one\n", "inner\n$", "two\n$"));
}

}  // namespace
}  // namespace vyx::testkit
