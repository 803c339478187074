// Random configuration models, written and read again: the same values, or a refusal that names the
// first field whose value the text cannot carry, and no file.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/cfg/fixture.h"

namespace vyx::testkit {
namespace {

using Random = std::mt19937_64;

/// Whether bytes between double quotes read back as themselves. The grammar keeps every byte of a
/// string; a quote ends it unless a backslash comes right before, and no line may end in it.
bool readsBack(std::string_view string) {
  if (string.size() > CFG_STRING_SIZE - 1 || string.ends_with('\\')) return false;
  for (size_t i = 0; i < string.size(); ++i) {
    if (string[i] == '\n' || string[i] == '\r') return false;
    if (string[i] == '"' && (i == 0 || string[i - 1] != '\\')) return false;
  }
  return true;
}

/// One value of a model, in the order of the walk over its fields.
struct Item {
  std::string name;
  std::string value;
  bool carried = true;

  bool operator==(const Item &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Item &item) {
  return out << item.name << '=' << item.value << (item.carried ? "" : " (not carried)");
}

std::vector<Item> *collected = nullptr;

/// The structure elements that a walk over an entity has begun and not yet ended.
int depth = 0;

/// Follows the structures of a walk; returns the depth at which the field lies.
int trackDepth(int event) {
  if (event == DDF_TYPE_ENDSTRUCT) return --depth;
  return event == DDF_TYPE_STRUCT ? depth++ : depth;
}

bool takesValues(int event) {
  return event == DDF_TYPE_INT || event == DDF_TYPE_DOUBLE || event == DDF_TYPE_VSTRING ||
         event == DDF_TYPE_COUNT;
}

int collect(void * /*image*/, int count, int event, void *data, DdfField *field) {
  const int level = trackDepth(event);
  if (!field || field->name_index < 0) return 0;
  const std::string name = ddf__Current->fld_names[field->name_index];
  collected->push_back({name, "#" + std::to_string(count) + "/" + std::to_string(event)});
  // A member takes one value at most, and an unsized one none.
  const bool unsized = field->flags & DDF_FLAG_UNSIZED;
  if (level > 0 && takesValues(event) && (count > 1 || (count > 0 && unsized))) {
    collected->back().carried = false;
  }
  for (int i = 0; i < count; ++i) {
    Item item{name, ""};
    switch (event) {
      case DDF_TYPE_INT:
      case DDF_TYPE_COUNT: item.value = std::to_string(static_cast<int32_t *>(data)[i]); break;
      case DDF_TYPE_DOUBLE: {
        const double value = static_cast<double *>(data)[i];
        item.value = std::to_string(std::bit_cast<uint64_t>(value));
        item.carried = std::isfinite(value);
        break;
      }
      case DDF_TYPE_VSTRING: {
        const char *text = static_cast<char **>(data)[i];
        item.value = text ? '"' + std::string(text) + '"' : "null";
        item.carried = !text || readsBack(text);
        break;
      }
      default: continue;
    }
    collected->push_back(item);
  }
  return 0;
}

int32_t edgeInteger(Random &random) {
  const int32_t edges[] = {0, 1, -1, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1};
  if (random() % 3) return edges[random() % std::size(edges)];
  return static_cast<int32_t>(random());
}

double edgeDouble(Random &random) {
  const double edges[] = {0.0,
                          -0.0,
                          DBL_MIN,
                          -DBL_MIN,
                          DBL_MAX,
                          -DBL_MAX,
                          DBL_TRUE_MIN,
                          -DBL_TRUE_MIN,
                          std::nextafter(DBL_MIN, 0.0),
                          0.1,
                          1e20,
                          -2.5,
                          std::nextafter(DBL_MAX, 0.0)};
  switch (random() % 8) {
    case 0: return std::bit_cast<double>(random() >> 12);  // Subnormal.
    case 1:
    case 2: {
      const double value = std::bit_cast<double>(random());
      return std::isfinite(value) ? value : 1.5;
    }
    default:
      if (random() % 200 == 0) return random() % 2 ? NAN : -INFINITY;
      return edges[random() % std::size(edges)];
  }
}

/// Mostly bytes that read back, among them quotes behind backslashes; now and then a hazard.
std::string edgeString(Random &random) {
  const char *const pieces[] = {
      "a", "Z", " ",  "\\\"",     "\\a",          ";",    ":",   "#",   "/*",    "*/", "{", "}",
      ",", "=", "\t", "\xC3\xA9", "\xE2\x82\xAC", "\xFF", "0.5", "x_1", "\\\\\""};
  const char *const hazards[] = {"\"", "\n", "\r", "\r\n", "\\"};
  std::string string;
  for (int i = static_cast<int>(random() % 12); i > 0; --i) {
    string += pieces[random() % std::size(pieces)];
  }
  switch (random() % 24) {
    case 0: string.insert(random() % (string.size() + 1), hazards[random() % 4]); break;
    case 1: string += hazards[4]; break;
    case 2: string.assign(CFG_STRING_SIZE - 1 + random() % 2, 'l'); break;
    default: break;
  }
  return string;
}

/// A value of the limits for every element that takes one. Counts stay, since they give lengths,
/// but an empty unsized array in a structure may get elements.
struct Mutation {
  static inline Random *random = nullptr;

  static int apply(void *image, int count, int event, void *data, DdfField *field) {
    const bool unsized = field && field->flags & DDF_FLAG_UNSIZED;
    if (trackDepth(event) > 0 && event == DDF_TYPE_INT && unsized && count == 0) {
      count = static_cast<int>((*random)() % 3);
      auto **slot = static_cast<void **>(mda__TraverseAddr);
      if (count > 0 && mda_Malloc(0, image, count * sizeof(int32_t), slot) != 0) return MDA_STOP;
      data = *slot;
    }
    for (int i = 0; field && i < count; ++i) {
      switch (event) {
        case DDF_TYPE_INT: static_cast<int32_t *>(data)[i] = edgeInteger(*random); break;
        case DDF_TYPE_DOUBLE: static_cast<double *>(data)[i] = edgeDouble(*random); break;
        case DDF_TYPE_VSTRING: {
          char **element = static_cast<char **>(data) + i;
          if ((*random)() % 6 == 0) {
            *element = nullptr;
          } else if (mda_Strdup(0, image, edgeString(*random).c_str(), element) != 0) {
            return MDA_STOP;
          }
          break;
        }
        default: break;
      }
    }
    return 0;
  }
};

/// A random configuration DDF, and a text that gives its arrays their lengths.
struct Configuration {
  SchemaBuilder schema;
  std::vector<std::string> types;
  std::string text;
};

constexpr int32_t kSubTf = DDF_MAKE_TF(99, 0);

FieldDecl plainField(int kind, const std::string &name) {
  switch (kind) {
    case 0: return intField(name).byDefault(3);
    case 1: return doubleField(name);
    case 2: return vstringField(name);
    case 3: return fstringField(name, 4);  // Takes no value, and so stays empty.
    default: return floatField(name);      // Likewise.
  }
}

/// The members of a structure: mostly plain fields, now and then an array of one element, an
/// unsized one, a sub-entity, or a count first and the array that it sizes. Returns whether that
/// count leads.
bool addMembers(Random &random, std::vector<FieldDecl> &members, bool &uses_sub) {
  bool counted = false;
  for (int m = 0, count = 1 + static_cast<int>(random() % 3); m < count; ++m) {
    const std::string name = "m" + std::to_string(m);
    switch (random() % 16) {
      case 0: members.push_back(intField(name).array(1)); break;
      case 1: members.push_back(intField(name).unsized()); break;
      case 2:
        members.push_back(subentField(name, kSubTf));
        uses_sub = true;
        break;
      case 3:
        if (m == 0) {
          members.push_back(countField("k"));
          members.push_back(intField(name).array("k"));
          counted = true;
          break;
        }
        [[fallthrough]];
      default: members.push_back(plainField(static_cast<int>(random() % 5), name)); break;
    }
  }
  return counted;
}

/// The text of `count` elements of a field, which the mutation then replaces.
std::string elements(int kind, int count) {
  const char *const element[] = {"0", "0.0", "\"\"", "{}", "{1}"};
  std::string text;
  for (int i = 0; i < count; ++i) text.append(i ? "," : "").append(element[kind]);
  return text;
}

Configuration randomConfiguration(Random &random) {
  Configuration made;
  const int type_count = 1 + static_cast<int>(random() % 3);
  bool uses_sub = false;
  for (int t = 0; t < type_count; ++t) {
    const std::string type = "type" + std::to_string(t);
    std::vector<FieldDecl> fields;
    std::string statements;
    // Two sub-entities of one type would give their fields to one statement.
    bool has_sub = false;
    for (int f = 0, field_count = 1 + static_cast<int>(random() % 6); f < field_count; ++f) {
      const std::string name = "f" + std::to_string(f);
      const int kind = static_cast<int>(random() % 10);  // 5 and above are structures.
      if (kind == 9 && !has_sub) {
        fields.push_back(subentField(name, kSubTf));
        has_sub = uses_sub = true;
        continue;
      }
      const bool is_structure = kind >= 5;
      bool counted = false;
      FieldDecl field = [&] {
        if (!is_structure) return plainField(kind, name);
        std::vector<FieldDecl> members;
        counted = addMembers(random, members, uses_sub);
        return structField(name, members);
      }();
      if (kind == 3) {  // An fstring's length is its only dimension here.
        fields.push_back(field);
        continue;
      }
      const int text_kind = is_structure ? (counted ? 4 : 3) : std::min(kind, 2);
      const int length = static_cast<int>(random() % 5);
      switch (random() % 4) {
        case 0: break;
        case 1: field.array(1 + length); break;
        case 2:
          fields.push_back(countField("n" + std::to_string(f)));
          field.array(("n" + std::to_string(f)).c_str());
          statements += "n" + std::to_string(f) + "=" + std::to_string(length) + ";";
          break;
        default:
          field.unsized();
          if (length > 0) statements += name + "=" + elements(text_kind, length) + ";";
          break;
      }
      fields.push_back(field);
    }
    made.schema.entity(type, DDF_MAKE_TF(t + 1, 0), fields);
    made.types.push_back(type);
    made.text += type + ":\n" + statements + "\n";
  }
  if (uses_sub) {
    made.schema.entity("sub", kSubTf,
                       {intField("g0"), vstringField("g1"), floatField("g2"), ptrField("g3")});
  } else if (type_count == 1 && random() % 2) {
    made.text.erase(0, made.types[0].size() + 2);  // The only type's header may be left out.
  }
  return made;
}

std::string withLineEnds(std::string text, std::string_view end) {
  std::string converted;
  for (const char c : text) c == '\n' ? converted.append(end) : converted.append(1, c);
  return converted;
}

class RoundTrip : public ConfigTest {
 protected:
  /// The values of every entity of the model, type by type.
  std::vector<Item> snapshot(const Configuration &made) const {
    std::vector<Item> items;
    collected = &items;
    for (size_t t = 0; t < made.types.size(); ++t) {
      items.push_back({made.types[t], ""});
      db_ptr entity = MDA_NULL_PTR;
      void *image = nullptr;
      if (cfg_GetConfigEntity(model, DDF_MAKE_TF(t + 1, 0), &entity) != 0 ||
          mda_LockEntity(0, entity, &image) != 0) {
        items.back().value = "missing";
        continue;
      }
      EXPECT_EQ(mda_TraverseEntity(0, image, collect), 0);
      mda_UnlockEntity(0, entity);
    }
    collected = nullptr;
    return items;
  }

  void mutate(const Configuration &made, Random &random) const {
    Mutation::random = &random;
    for (size_t t = 0; t < made.types.size(); ++t) {
      db_ptr entity = MDA_NULL_PTR;
      ASSERT_EQ(cfg_GetConfigEntity(model, DDF_MAKE_TF(t + 1, 0), &entity), 0);
      void *image = nullptr;
      ASSERT_EQ(mda_LockEntity(0, entity, &image), 0);
      EXPECT_EQ(mda_TraverseEntity(0, image, Mutation::apply), 0);
      mda_UnlockEntity(MDA_MODIFIED, entity);
    }
  }

  /// Reads a text and checks that it holds the values given, and that nothing was reported but
  /// the values of counted arrays of no elements, which are written as one empty value.
  void expectValues(int parsed, std::string_view text, const Configuration &made,
                    const std::vector<Item> &expected) {
    ASSERT_EQ(parsed, 0);
    for (const int code : reports()) EXPECT_EQ(code, CFG_DATA_IGNORED) << printed();
    ASSERT_EQ(snapshot(made), expected) << text;
  }

 public:
  /// Runs one case; returns whether the writer refused the model.
  bool runCase(uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    const Configuration made = randomConfiguration(random);
    ddf = made.schema.load();
    const char *const ends[] = {"\n", "\r\n", "\r"};
    const std::string source = withLineEnds(made.text, ends[random() % 3]);
    EXPECT_EQ(parseFile(source), 0);
    EXPECT_THAT(reports(), IsEmpty()) << source;
    mutate(made, random);
    const std::vector<Item> before = snapshot(made);

    const auto refused = std::ranges::find(before, false, &Item::carried);
    const std::string path = dir.path("written.cfg");
    std::remove(path.c_str());
    const int status = cfg_FormatFile(0, model, path.c_str());
    if (refused != before.end()) {
      EXPECT_EQ(status, CFG_NOT_WRITABLE) << *refused;
      EXPECT_THAT(takeErrorText(), HasSubstr("'" + refused->name + "'"));
      EXPECT_FALSE(ugn_FileExist(0, path.c_str()));
      return true;
    }
    EXPECT_EQ(status, 0);
    const std::string written = readText(path);
    expectValues(parseNamedFile(path), written, made, before);
    // What was read back writes the same bytes again; a file costs much under Wine, so every
    // fourth case writes it.
    if (seed % 4 == 0) {
      const std::string again = dir.path("again.cfg");
      EXPECT_EQ(cfg_FormatFile(0, model, again.c_str()), 0);
      EXPECT_EQ(readText(again), written);
    }
    // A text handed over directly has the line ends of the last file, here set as a file would.
    for (const char *end : ends) {
      cfg__LineTerm = end[0];
      cfg__DelimSize = static_cast<int32_t>(std::strlen(end));
      const std::string text = withLineEnds(written, end);
      expectValues(parseText(text), text, made, before);
    }
    return false;
  }
};

TEST_F(RoundTrip, KeepsTheValuesOfRandomModelsOrRefusesThem) {
  constexpr uint64_t kCases = 2000;
  uint64_t refused = 0;
  for (uint64_t seed = 0; seed < kCases && !HasFailure(); ++seed) refused += runCase(seed);
  // Both outcomes must be common, or the harness tests little.
  EXPECT_GT(refused, kCases / 10);
  EXPECT_LT(refused, kCases * 9 / 10);
}

struct Texts {
  MdaEntityHdr header;
  char *t;
};

TEST_F(RoundTrip, RefusesExactlyTheStringsThatDoNotReadBack) {
  declare({vstringField("t")});
  const std::string longest(CFG_STRING_SIZE - 1, 'l');
  const struct {
    std::string string;
    bool reads_back;
  } cases[] = {
      {"", true},
      {"C:\\out\\x", true},
      {"a \\\"b\\\"", true},
      {"\\\\\"", true},
      {"# ; : /* { } , =", true},
      {"caf\xC3\xA9 \xFF\t", true},
      {longest, true},
      {longest + "l", false},
      {"C:\\out\\", false},
      {"a\\\\", false},
      {"\"", false},
      {"a\"b", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\r\nb", false},
  };
  for (const auto &[string, reads_back] : cases) {
    SCOPED_TRACE(string);
    ASSERT_EQ(parseText("t=\"\";"), 0);
    void *image = nullptr;
    db_ptr found = MDA_NULL_PTR;
    ASSERT_EQ(cfg_GetConfigEntity(model, kMainTf, &found), 0);
    ASSERT_EQ(mda_LockEntity(0, found, &image), 0);
    ASSERT_EQ(mda_Strdup(0, image, string.c_str(), &static_cast<Texts *>(image)->t), 0);
    mda_UnlockEntity(MDA_MODIFIED, found);
    EXPECT_EQ(refusal().empty(), reads_back);

    // Written by hand, whatever the writer thinks. Whether a line ends at a lone CR or LF depends
    // on the file, so the writer may write only what reads back in a file of any kind.
    bool reads_back_everywhere = true;
    for (const char *end : {"\n", "\r\n", "\r"}) {
      const std::string text = std::string("main:") + end + "t=\"" + string + "\";" + end;
      const bool parsed = parseFile(text) == 0 && reports().empty();
      reads_back_everywhere &= parsed && entity<Texts>().t == string;
    }
    EXPECT_EQ(reads_back_everywhere, reads_back);
  }
}

TEST_F(RoundTrip, RefusesANameThatDoesNotReadBack) {
  const auto field = [](char kind, const std::string &name) {
    switch (kind) {
      case 'i': return intField(name).byDefault(2);
      case 'd': return doubleField(name);
      case 's': return vstringField(name);
      case 'c': return countField(name);
      case 'f': return floatField(name);
      default: return structField(name, {intField(kind == 'p' ? "Size" : "size")});
    }
  };
  const std::string longest(CFG_NAME_SIZE - 1, 'n');
  const struct {
    std::string type;
    char kind;
    std::string name;
    bool reads_back;
  } cases[] = {
      {"main", 'i', "x_1", true},          {"main", 'i', longest, true},
      {"main", 'f', "Ratio", true},        {"main", 'p', "pen", true},
      {"main", 'i', longest + "n", false}, {"main", 'i', "Width", false},
      {"main", 'd', "wIdth", false},       {"main", 's', "_w", false},
      {"main", 'c', "1w", false},          {"main", 'i', "a.b", false},
      {"main", 'i', "caf\xC3\xA9", false}, {"main", 'P', "Pen", false},
      {"Main", 'i', "width", false},       {"", 'i', "width", false},
  };
  for (const auto &[type, kind, name, reads_back] : cases) {
    SCOPED_TRACE(type + " " + name);
    ddf = SchemaBuilder().entity(type, kMainTf, {field(kind, name), intField("z")}).load();
    ASSERT_EQ(parseText("z=1;"), 0);
    const std::string refused = refusal();
    if (!reads_back) {
      EXPECT_THAT(refused, HasSubstr("'" + (type == "main" ? name : type) + "'\n"));
      continue;
    }
    EXPECT_EQ(refused, "");
    const std::string text = written();
    ASSERT_EQ(parseFile(text), 0);
    EXPECT_THAT(reports(), IsEmpty()) << text << printed();
    EXPECT_THAT(text, HasSubstr("   z=1;\n"));
  }
}

TEST_F(RoundTrip, RefusesTwoFieldsThatWouldShareAStatement) {
  constexpr int32_t kPenTf = DDF_MAKE_TF(2, 0);
  const FieldDecl first = subentField("first", kPenTf);
  const FieldDecl second = subentField("second", kPenTf);
  const struct {
    std::vector<FieldDecl> fields;
    const char *refused;
  } cases[] = {
      {{intField("width"), first}, nullptr},
      {{intField("width"), first, second}, "'colour'"},
      {{intField("colour"), first}, "'colour'"},
  };
  for (const auto &[fields, refused] : cases) {
    SCOPED_TRACE(refused ? refused : "none");
    ddf = SchemaBuilder()
              .entity("pen", kPenTf, {floatField("ratio"), intField("colour")})
              .entity("main", kMainTf, fields)
              .load();
    ASSERT_EQ(parseText("main: colour=2;"), 0);
    if (refused) {
      EXPECT_THAT(refusal(), HasSubstr(refused));
      continue;
    }
    EXPECT_EQ(refusal(), "");
    const std::string text = written();
    EXPECT_EQ(text, "main:\n   width=0;\n   first=;\n   colour=2;\n\n");
    ASSERT_EQ(parseFile(text), 0);
    EXPECT_THAT(reports(), IsEmpty()) << printed();
  }
}

TEST_F(RoundTrip, WritesTheFieldsOfASubEntityInAStructureAsMembers) {
  constexpr int32_t kPenTf = DDF_MAKE_TF(2, 0);
  ddf =
      SchemaBuilder()
          .entity("pen", kPenTf, {intField("colour"), ptrField("next"), doubleField("width")})
          .entity(
              "main", kMainTf,
              {structField("s", {intField("a"), subentField("p", kPenTf), intField("b")}).array(2),
               intField("z")})
          .load();
  const std::string text =
      "main:\n   s={1,2,3.500000000000000,4},{5,6,7.000000000000000,8};\n   z=9;\n\n";
  ASSERT_EQ(parseFile(text), 0);
  EXPECT_THAT(reports(), IsEmpty()) << printed();
  EXPECT_EQ(written(), text);
}

TEST_F(RoundTrip, RefusesAnUnsizedArrayInAStructureThatHasElements) {
  struct Main {
    MdaEntityHdr header;
    struct {
      int32_t *u;
      int32_t z;
    } s;
  };
  declare({structField("s", {intField("u").unsized(), intField("z")})});
  // The reader never gives such an array a block, so a value written for it would go to the next
  // member.
  for (const int32_t elements : {0, 1, 2}) {
    SCOPED_TRACE(elements);
    ASSERT_EQ(parseText("s={5};"), 0);
    db_ptr found = MDA_NULL_PTR;
    void *image = nullptr;
    ASSERT_EQ(cfg_GetConfigEntity(model, kMainTf, &found), 0);
    ASSERT_EQ(mda_LockEntity(0, found, &image), 0);
    auto &main = *static_cast<Main *>(image);
    if (elements > 0) {
      ASSERT_EQ(
          mda_Malloc(0, image, elements * sizeof(int32_t), reinterpret_cast<void **>(&main.s.u)),
          0);
      std::fill_n(main.s.u, elements, 4);
    }
    mda_UnlockEntity(MDA_MODIFIED, found);
    if (elements > 0) {
      EXPECT_THAT(refusal(), HasSubstr("'s.u'"));
      continue;
    }
    const std::string text = written();
    ASSERT_EQ(parseFile(text), 0);
    EXPECT_EQ(entity<Main>().s.z, 5) << text;
  }
}

TEST_F(RoundTrip, RefusesALineFeedReadFromAFileOfCarriageReturns) {
  struct Main {
    MdaEntityHdr header;
    int32_t width;
    char *title;
  };
  declare({intField("width").byDefault(5), vstringField("title")});
  ASSERT_EQ(parseFile("width = 1;\rtitle = \"a\nb\";\r"), 0);
  EXPECT_STREQ(entity<Main>().title, "a\nb");
  EXPECT_THAT(refusal(),
              HasSubstr("Entity #1: Value cannot be written as configuration text: 'title'"));
}

}  // namespace
}  // namespace vyx::testkit
