// What a person may type at the editor's prompts, at random: whatever the lines, the editor ends,
// and what it leaves reads back, is stored and restored unchanged, and keeps the back pointers in
// step. VYX_EDITOR_ROUNDS chooses the number of edits, for a long run by hand.

#include <cstdlib>
#include <random>

#include "debug_output.h"

namespace vyx::testkit {
namespace {

using namespace sample;

/// Edits an entity with a text for standard input, and returns the result.
int edit(db_ptr entity, const std::string &input) {
  const TempDir dir;
  int status = 0;
  // The library reads standard input itself, so the whole process is redirected to a file that
  // holds the text.
  EXPECT_TRUE(std::freopen(dir.write("input", input).c_str(), "r", stdin));
  stdoutOf([&] { debugOutputOf([&] { status = mda_DbgEditEntity(0, entity); }); });
  // Moves standard input off the file before the directory is removed on return, and leaves later
  // reads with an immediate end of input.
  EXPECT_TRUE(std::freopen(kSeparator == '/' ? "/dev/null" : "NUL", "r", stdin));
  return status;
}

std::string dumpOf(db_ptr entity) {
  return debugOutputOf([&] { EXPECT_EQ(mda_DbgDumpEntity(0, entity), 0); });
}

/// One line that a person might type, good or bad.
std::string randomLine(std::mt19937 &random, const std::vector<db_ptr> &entities) {
  const auto pick = [&](std::initializer_list<const char *> texts) {
    return std::string(texts.begin()[random() % texts.size()]);
  };
  switch (random() % 12) {
    case 0: return "";
    case 1: return pick({" ", "\t", "\r", "  \t "});
    case 2:
      return pick({"-1", "-2147483648", "2147483647", "4294967296", "99999999999999999999", "0",
                   "1", "2", "3", "-0", "+", "-", "."});
    // The cast comes before the subtraction, which would wrap around in unsigned arithmetic; the
    // values run from -2 to 4.
    case 3: return std::to_string(static_cast<int>(random() % 7) - 2);
    case 4:
      return pick({"1e400", "-1e400", "nan", "inf", "3.5", "1e-320", ".5e", "0x", "0x1f",
                   "0xffffffffffffffff", "1:", ":1", "1:1:1", "-1:5", "64:1", "65:1"});
    case 5: {
      const db_ptr entity = entities[random() % entities.size()];
      return std::to_string(MDA_PTR_MODEL(entity)) + ":" + std::to_string(MDA_PTR_NUMBER(entity));
    }
    // Up to 399 copies of one digit, far more than any integer type holds.
    case 6: return std::string(random() % 400, static_cast<char>('0' + random() % 10));
    case 7: {
      std::string line = "\"";
      line.append(random() % 300, 'q');
      return line += "\"";
    }
    case 8: return pick({"\"\xC3\xA9t\xC3\xA9\"", "\xFF\xFE", "\"", "\"\"", "x", "?", "\xE2\x82"});
    case 9: {
      std::string line;
      // Up to 19 bytes of any value, zero and line ends included, so this may amount to several
      // lines.
      for (int i = static_cast<int>(random() % 20); i > 0; --i) {
        line += static_cast<char>(random() % 256);
      }
      return line;
    }
    case 10: return pick({"n", "n", " next", "d"});
    default: return std::to_string(static_cast<int32_t>(random()));
  }
}

std::string randomInput(std::mt19937 &random, const std::vector<db_ptr> &entities) {
  std::string input;
  for (int lines = static_cast<int>(random() % 40); lines > 0; --lines) {
    input += randomLine(random, entities);
    // The letter joins the line just made, so 12 becomes 12c; it stands alone only after an empty
    // line.
    if (random() % 50 == 0) input += "c";
    input += "\n";
  }
  if (random() % 3 == 0 && !input.empty()) input.pop_back();  // No line end before the end.
  return input;
}

// Both checks print nothing about a model they find consistent, so any output at all is a failure.
void expectSound(int model) {
  EXPECT_EQ(debugOutputOf([&] {
              mda_DbgCheckModel(0, model);
              mda_DbgCheckBackPtrs(MDA_ALL_MODELS, model);
            }),
            "");
}

using EditorInput = ModelKindTest;
VYX_FOR_EACH_MODEL_KIND(EditorInput);

// Edits accumulate: the entities are created once, and each round starts from what the earlier
// ones left.
TEST_P(EditorInput, LeavesEntitiesThatReadBack) {
  const int other = allocateModel();
  const std::vector<db_ptr> entities = {
      createPoint(model),        createLabel(model, "label"),
      create<Scalars>(model),    createParent(model, {createPoint(other), MDA_NULL_PTR}),
      create<Structures>(model), create<Unions>(model),
      create<Composite>(model),  createPoint(other),
  };
  require(mda_SetCurModel(model));
  const char *rounds_text = std::getenv("VYX_EDITOR_ROUNDS");
  // A text that is not a number gives 0 rounds.
  const int rounds = rounds_text ? std::atoi(rounds_text) : 60;
  std::mt19937 random(29);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    // The last entity, a point in the other model, is never edited and serves only as a target for
    // references between models.
    const db_ptr entity = entities[random() % (entities.size() - 1)];
    const std::string input = randomInput(random, entities);
    SCOPED_TRACE(testing::Message() << "round " << round << ", entity " << MDA_PTR_NUMBER(entity));
    const int status = edit(entity, input);
    takeErrors();
    // With this one result the editor leaves the entity locked, so a count of 1 is expected and
    // the test releases the lock itself. After any other result no lock may remain.
    EXPECT_EQ(mda_DbgGetLockedCount(0, model), status == MDA_NOLONGER_SUPPORTED ? 1 : 0);
    if (status == MDA_NOLONGER_SUPPORTED) require(mda_UnlockEntity(MDA_MODIFIED, entity));

    // Taken before the flush, so that the dump after it shows whether the stored entity reads back
    // the same.
    const std::string edited = dumpOf(entity);
    flushCache(model);
    EXPECT_EQ(dumpOf(entity), edited);
    expectSound(model);
  }
}

}  // namespace
}  // namespace vyx::testkit
