// Random models whose arrays take their lengths in every way that a DDF gives one: written and read
// again to the same values and the same bytes, or refused.

#include <bit>
#include <random>

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

constexpr int32_t kPenTf = DDF_MAKE_TF(2, 0);

/// Every element of an entity that the walk over it meets, in order.
std::vector<std::string> *seen = nullptr;

int note(void * /*image*/, int count, int event, void *data, DdfField *field) {
  std::string item = std::to_string(event) + "#" + std::to_string(count);
  if (field && field->name_index >= 0) item += ddf__Current->fld_names[field->name_index];
  for (int i = 0; field && i < count; ++i) {
    item += ' ';
    if (event == DDF_TYPE_INT || event == DDF_TYPE_COUNT) {
      item += std::to_string(static_cast<int32_t *>(data)[i]);
    } else if (event == DDF_TYPE_DOUBLE) {
      item += std::to_string(std::bit_cast<uint64_t>(static_cast<double *>(data)[i]));
    } else if (event == DDF_TYPE_VSTRING) {
      const char *text = static_cast<char **>(data)[i];
      item += text ? '"' + std::string(text) + '"' : "null";
    }
  }
  seen->push_back(item);
  return 0;
}

/// An array of a kind that takes values, sized in one of the ways of a DDF.
FieldDecl anyArray(std::mt19937 &random, const std::string &name) {
  FieldDecl field = random() % 3 == 0   ? intField(name).byDefault(4)
                    : random() % 2 == 0 ? doubleField(name)
                                        : vstringField(name);
  switch (random() % 8) {
    case 0: field.array("n"); break;
    case 1: field.array("twice"); break;
    case 2: field.array(Expr("n") + 1); break;
    case 3: field.array(2); break;
    case 4: field.array(2).inBlock(); break;
    case 5: field.unsized(); break;
    case 6: field.array("n").computed(); break;
    default: field.unsized().computed(); break;
  }
  return field;
}

FieldDecl anyStructures(std::mt19937 &random, const std::string &name) {
  FieldDecl field = structField(name, {intField("x").byDefault(3), vstringField("y")});
  switch (random() % 4) {
    case 0: return field.array("n");
    case 1: return field.array("twice");
    case 2: return field.unsized();
    default: return field.array(2);
  }
}

/// A value list of a few elements of any kind, some of them empty or braced.
std::string anyValues(std::mt19937 &random) {
  const char *const values[] = {"1", "-2", "2.5", "\"t\"", "", "{5}", "{6,\"u\"}", "{}"};
  std::string text;
  for (int i = static_cast<int>(random() % 4); i >= 0; --i) {
    text.append(text.empty() ? "" : ",").append(values[random() % std::size(values)]);
  }
  return text;
}

class ArrayLengths : public ConfigTest {
 protected:
  std::vector<std::string> snapshot() const {
    std::vector<std::string> items;
    seen = &items;
    db_ptr entity = MDA_NULL_PTR;
    void *image = nullptr;
    if (cfg_GetConfigEntity(model, kMainTf, &entity) == 0 &&
        mda_LockEntity(0, entity, &image) == 0) {
      EXPECT_EQ(mda_TraverseEntity(0, image, note), 0);
      mda_UnlockEntity(0, entity);
    }
    seen = nullptr;
    return items;
  }
};

TEST_F(ArrayLengths, ReadBackAsWrittenOrAreRefused) {
  std::mt19937 random(17);
  int written_back = 0;
  int refused = 0;
  for (int round = 0; round < 120 && !HasFailure(); ++round) {
    std::vector<FieldDecl> fields = {countField("n"), letField("twice", Expr("n") * 2)};
    std::string text = "main: n=";
    text.append(std::to_string(random() % 3)).append(";");
    for (int f = 0, count = 1 + static_cast<int>(random() % 4); f < count; ++f) {
      const std::string name = std::string("f").append(std::to_string(f));
      fields.push_back(random() % 4 ? anyArray(random, name) : anyStructures(random, name));
      if (random() % 3) text += name + "=" + anyValues(random) + ";";
    }
    if (random() % 3 == 0) {
      fields.push_back(subentField("p", kPenTf));
      text.append("k=").append(std::to_string(random() % 3)).append(";");
      if (random() % 2) text.append("w=").append(anyValues(random)).append(";");
    }
    fields.push_back(intField("z").byDefault(7));
    text += "z=5;";
    SCOPED_TRACE(text);
    ddf = SchemaBuilder()
              .entity("pen", kPenTf, {countField("k"), intField("w").array("k"), intField("y")})
              .entity("main", kMainTf, fields)
              .load();
    // The text may be faulty in every way; the model is whatever the reader made of it.
    ASSERT_EQ(parseText(text), 0);
    const std::vector<std::string> before = snapshot();

    const std::string path = dir.path("lengths.cfg");
    std::remove(path.c_str());
    const int status = cfg_FormatFile(0, model, path.c_str());
    if (status != 0) {
      EXPECT_EQ(status, CFG_NOT_WRITABLE);
      EXPECT_FALSE(ugn_FileExist(0, path.c_str()));
      takeErrorText();
      ++refused;
      continue;
    }
    const std::string first = readText(path);
    ASSERT_EQ(parseFile(first), 0);
    // A counted array of no elements is written as one empty value, which the reader discards.
    for (const int code : reports()) EXPECT_EQ(code, CFG_DATA_IGNORED) << first << printed();
    EXPECT_EQ(snapshot(), before) << first;
    EXPECT_EQ(written(), first);
    ++written_back;
  }
  EXPECT_GT(written_back, 50);
  EXPECT_GT(refused, 15);
}

}  // namespace
}  // namespace vyx::testkit
