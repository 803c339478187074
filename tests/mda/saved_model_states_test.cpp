// Models of every state a client leaves them in, saved, restored into a fresh model and compared
// number by number and field by field with the original, then saved again to the same bytes; and
// the files of such models, cut at every byte or with one byte changed at every position; and
// restores during which a callback saves or restores another model.
//
// The entities hold the edges of every kind of value of the sample schema: the least and largest
// integers of each width, doubles of every class, texts of every byte but NUL, long ones among
// them, references that are null, to the entity itself, forwards, backwards, to numbers deleted or
// moved, and into another model; arrays and structures in place and in blocks, empty and filled.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "file_fixture.h"
#include "random_choices.h"

namespace vyx::testkit {
namespace {

using namespace sample;

template <typename T>
T load(const void *address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

constexpr double kDoubles[] = {0.0,
                               -0.0,
                               1.0,
                               0.1,
                               -1.0 / 3,
                               DBL_MIN,
                               -DBL_MAX,
                               DBL_MAX,
                               std::numeric_limits<double>::denorm_min(),
                               -DBL_MIN / 7,
                               HUGE_VAL,
                               -HUGE_VAL,
                               std::numeric_limits<double>::quiet_NaN(),
                               1e22,
                               123456789012345678.0};

constexpr int32_t kInts[] = {0, -1, 1, INT32_MIN, INT32_MAX, INT16_MIN, INT16_MAX, 65535};
constexpr int16_t kShorts[] = {0, -1, 1, INT16_MIN, INT16_MAX, -128, 255};
constexpr int8_t kChars[] = {0, -1, 1, INT8_MIN, INT8_MAX, '"', '\\', '\n'};

/// The values of a model being made, drawn from one seed.
class Filler {
 public:
  Filler(Random &random, int32_t model, int most_numbers, db_ptr abroad)
      : r_(random), model_(model), most_(most_numbers), abroad_(abroad) {}

  int32_t integer() {
    if (r_.chance(50)) return r_.oneOf(kInts);
    return static_cast<int32_t>(static_cast<uint32_t>(r_.below(1 << 16)) << 16 | r_.below(1 << 16));
  }
  int16_t shortValue() {
    return r_.chance(60) ? r_.oneOf(kShorts) : static_cast<int16_t>(integer());
  }
  char character() { return static_cast<char>(r_.chance(60) ? r_.oneOf(kChars) : integer()); }

  double real() {
    if (r_.chance(60)) return r_.oneOf(kDoubles);
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 16 | static_cast<uint64_t>(r_.below(1 << 16));
    return std::bit_cast<double>(bits);
  }

  float floatValue() {
    if (r_.chance(50)) return static_cast<float>(r_.oneOf(kDoubles));
    return std::bit_cast<float>(static_cast<uint32_t>(integer()));
  }

  /// Null, or a number of an entity of the model, which may be deleted or moved later, or now and
  /// then an entity of another model.
  db_ptr pointer() {
    if (r_.chance(25)) return MDA_NULL_PTR;
    if (r_.chance(3)) return abroad_;
    return MDA_MAKE_PTR(model_, 1 + r_.below(most_));
  }

  /// Up to `most` bytes of any value but NUL, now and then a very long text.
  std::string text(int most) {
    static constexpr std::string_view kSpecial = "\"\\\n\r\t ;,()#=:'\x7f";
    static const char *const kWords[] = {
        "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3",
        "\xFF\xFE",          "NULL",         "END_MODEL 1\n",    "#1 = p("};
    int length = r_.below(most + 1);
    if (most > 100 && r_.chance(3)) length = 32760 + r_.below(20);
    std::string result;
    while (static_cast<int>(result.size()) < length) {
      const int pick = r_.below(6);
      if (pick == 0) {
        result += kSpecial[static_cast<size_t>(r_.below(static_cast<int>(kSpecial.size())))];
      } else if (pick == 1) {
        result += static_cast<char>(1 + r_.below(255));
      } else if (pick == 2) {
        result += r_.oneOf(kWords);
      } else {
        result += static_cast<char>('a' + r_.below(26));
      }
    }
    result.resize(static_cast<size_t>(length));
    return result;
  }

  void vstring(void *image, char **slot) {
    if (r_.chance(20)) return;
    const std::string value = text(r_.chance(10) ? 300 : 20);
    if (!value.empty()) {
      EXPECT_EQ(mda_Strdup(0, image, value.c_str(), slot), 0);
    }
  }

  /// An fstring of `length` characters, all of them used at times.
  void fstring(char *field, int length) {
    const std::string value = text(length);
    std::memcpy(field, value.data(), value.size());
  }

  void style(void *image, Style &style) {
    style.colour = shortValue();
    vstring(image, &style.layer);
  }

  void value(void *image, Value &value) {
    static constexpr Value::Tag kTags[] = {Value::kNumber, Value::kText, Value::kStyle,
                                           Value::kEntity};
    value.tag = r_.oneOf(kTags);
    switch (value.tag) {
      case Value::kNumber: value.number = real(); break;
      case Value::kText: vstring(image, &value.text); break;
      case Value::kStyle: style(image, value.style); break;
      default: value.entity = pointer(); break;
    }
  }

  void pointFields(PointFields &point) {
    point.x = real();
    point.y = real();
    point.z = real();
    point.next = pointer();
  }

  /// A plain block of `count` elements, or null where there are none.
  template <typename T>
  T *block(void *image, T *&slot, int count) {
    if (count > 0) {
      EXPECT_EQ(mda_Malloc(0, image, sizeof(T) * count, reinterpret_cast<void **>(&slot)), 0);
    }
    return slot;
  }

  /// An array block of `rows` rows of `columns` elements, or null where there are none; the first.
  template <typename T>
  T *rows(void *image, T **&slot, int rows, int columns) {
    if (rows <= 0) return nullptr;
    EXPECT_EQ(
        mda_MallocArray(0, image, sizeof(T), reinterpret_cast<void **>(&slot), 2, rows, columns),
        0);
    return slot ? slot[0] : nullptr;
  }

  int count() { return r_.below(4); }

  /// Fills an entity of the type.
  void fill(int32_t tf, void *image) {
    switch (tf) {
      case Point::kTf: {
        auto &point = *static_cast<Point *>(image);
        point.x = real();
        point.y = real();
        point.z = real();
        point.next = pointer();
        break;
      }
      case Label::kTf: {
        auto &label = *static_cast<Label *>(image);
        if (r_.chance(90)) {
          const std::string value = text(r_.chance(20) ? 5000 : 40);
          if (!value.empty()) {
            EXPECT_EQ(mda_Strdup(0, image, value.c_str(), &label.text), 0);
          }
        }
        break;
      }
      case Scalars::kTf: {
        auto &scalars = *static_cast<Scalars *>(image);
        scalars.letter = character();
        scalars.little = shortValue();
        scalars.medium = integer();
        scalars.large = integer();
        scalars.ratio = floatValue();
        scalars.angle = real();
        fstring(scalars.code, sizeof scalars.code);
        vstring(image, &scalars.text);
        scalars.point = pointer();
        break;
      }
      case Arrays::kTf: {
        auto &arrays = *static_cast<Arrays *>(image);
        for (auto &row : arrays.matrix) {
          for (int16_t &element : row) element = shortValue();
        }
        for (auto &code : arrays.codes) fstring(code, sizeof code);
        const int n = count();
        arrays.n = n;
        // Now and then an array that its count sizes is not there, and reads back as not there.
        const bool gaps = r_.chance(20);
        if (!(gaps && r_.chance(50))) {
          for (int32_t *k = block(image, arrays.knots, 2 * n); k && k < arrays.knots + 2 * n; ++k) {
            *k = integer();
          }
        }
        if (double *grid = gaps && r_.chance(50) ? nullptr : rows(image, arrays.grid, n, 3)) {
          for (int i = 0; i < 3 * n; ++i) grid[i] = real();
        }
        if (block(image, arrays.names, n)) {
          for (int i = 0; i < n; ++i) vstring(image, &arrays.names[i]);
        }
        if (!(gaps && r_.chance(50)) && block(image, arrays.children, n)) {
          for (int i = 0; i < n; ++i) arrays.children[i] = pointer();
        }
        const int extras = count();
        if (block(image, arrays.extras, extras)) {
          for (int i = 0; i < extras; ++i) arrays.extras[i] = integer();
        }
        const int triples = count();
        if (int16_t *first = rows(image, arrays.triples, triples, 3)) {
          for (int i = 0; i < 3 * triples; ++i) first[i] = shortValue();
        }
        break;
      }
      case Structures::kTf: {
        auto &structures = *static_cast<Structures *>(image);
        for (Style &side : structures.sides) style(image, side);
        const int n = count();
        structures.n = n;
        if (block(image, structures.loops, n)) {
          for (int i = 0; i < n; ++i) {
            Loop &loop = structures.loops[i];
            const int edges = count();
            loop.n_edges = edges;
            if (block(image, loop.edges, edges)) {
              for (int e = 0; e < edges; ++e) loop.edges[e] = pointer();
            }
            style(image, loop.style);
          }
        }
        if (Cell *first = rows(image, structures.cells, n, 2)) {
          for (int i = 0; i < 2 * n; ++i) first[i].value = integer();
        }
        const int extras = count();
        if (block(image, structures.extras, extras)) {
          for (int i = 0; i < extras; ++i) style(image, structures.extras[i]);
        }
        structures.last = integer();
        break;
      }
      case Unions::kTf: {
        auto &unions = *static_cast<Unions *>(image);
        value(image, unions.value);
        const int n = count();
        unions.n = n;
        if (block(image, unions.values, n)) {
          for (int i = 0; i < n; ++i) value(image, unions.values[i]);
        }
        const int extras = count();
        if (block(image, unions.extras, extras)) {
          for (int i = 0; i < extras; ++i) value(image, unions.extras[i]);
        }
        unions.last = integer();
        break;
      }
      case Composite::kTf: {
        auto &composite = *static_cast<Composite *>(image);
        composite.id = integer();
        pointFields(composite.origin);
        composite.other = pointer();
        break;
      }
      case Versioned::kTf: {
        auto &versioned = *static_cast<Versioned *>(image);
        versioned.first = integer();
        versioned.added = integer();
        const int styles = count();
        if (block(image, versioned.styles, styles)) {
          for (int i = 0; i < styles; ++i) style(image, versioned.styles[i]);
        }
        value(image, versioned.value);
        pointFields(versioned.origin);
        versioned.last = integer();
        break;
      }
      default: break;
    }
  }

 private:
  Random &r_;
  int32_t model_;
  int most_;
  db_ptr abroad_;
};

constexpr int32_t kTypes[] = {Empty::kTf,   Point::kTf,     Label::kTf,
                              Scalars::kTf, Arrays::kTf,    Structures::kTf,
                              Unions::kTf,  Composite::kTf, Versioned::kTf};

const MdaEntityHdr &headerOf(const void *image) {
  return *static_cast<const MdaEntityHdr *>(image);
}

/// How contents() begins the text of an entity of the versioned type.
const std::string kVersioned = std::string("t").append(std::to_string(Versioned::kTf)).append(":");

/// Where renderValues() writes.
std::ostringstream *out = nullptr;

/// Whether renderValues() shows a reference into another model as null, as a file holds it.
bool abroad_as_null = false;

/// Each value that the walk over an entity's fields meets, by its bytes; a NaN by its sign alone,
/// texts by their characters and references by their numbers, and by their models where those are
/// not the entity's own.
int renderValues(void *image, int count, int event, void *data, DdfField *field) {
  if (!field) return 0;
  *out << " " << event << "x" << count << ":";
  const int size =
      event == DDF_TYPE_FSTRING ? field->dims[field->n_dims - 1].a : ddf__FldData[event].size;
  for (int i = 0; i < count && data; ++i) {
    const char *at = static_cast<const char *>(data) + static_cast<ptrdiff_t>(i) * size;
    if (event == DDF_TYPE_VSTRING) {
      const auto *text = load<const char *>(at);
      *out << '"' << (text ? text : "") << '"';
    } else if (event == DDF_TYPE_FSTRING) {
      *out << '"' << std::string(at, strnlen(at, static_cast<size_t>(size))) << '"';
    } else if (event == DDF_TYPE_DOUBLE && std::isnan(load<double>(at))) {
      *out << (std::signbit(load<double>(at)) ? "-nan" : "nan");
    } else if (event == DDF_TYPE_FLOAT && std::isnan(load<float>(at))) {
      *out << (std::signbit(load<float>(at)) ? "-nan" : "nan");
    } else if (event == DDF_TYPE_PTR) {
      auto pointer = load<db_ptr>(at);
      if (abroad_as_null && MDA_PTR_MODEL(pointer) != MDA_PTR_MODEL(headerOf(image).own)) {
        pointer = MDA_NULL_PTR;
      }
      const bool own = MDA_PTR_MODEL(pointer) == MDA_PTR_MODEL(headerOf(image).own);
      if (pointer != MDA_NULL_PTR && !own) *out << MDA_PTR_MODEL(pointer);
      *out << ":" << MDA_PTR_NUMBER(pointer);
    } else if (size > 0 && event != DDF_TYPE_STRUCT) {
      for (int b = 0; b < size; ++b) *out << std::hex << (0xff & at[b]) << std::dec << ".";
    }
    *out << ",";
  }
  return 0;
}

/// The references that the walk meets, in order.
std::vector<db_ptr> *references = nullptr;

int collectReferences(void * /*image*/, int count, int event, void *data, DdfField *field) {
  for (int i = 0; field && event == DDF_TYPE_PTR && i < count; ++i) {
    references->push_back(load<db_ptr>(static_cast<const char *>(data) + i * sizeof(db_ptr)));
  }
  return 0;
}

/// The text that a save wrote to its file, which on Windows ends each line with CR LF.
std::string asWritten(const std::string &file) {
#ifdef _WIN32
  std::string text;
  for (const char c : file) {
    if (c == '\n' && text.ends_with('\r')) text.pop_back();
    text += c;
  }
  return text;
#else
  return file;
#endif
}

/// A saved file laid out again from its values, by the rule of its lines: a value that would take
/// the column to 79 or more moves to a new line indented by three blanks, its comma left behind,
/// and a string always begins on a new line. Where the file breaks the rule, or cannot be read as
/// values, the text differs from the file.
std::string laidOutAgain(const std::string &file) {
  std::string result;
  size_t at = 0;
  const auto line = [&] {
    const size_t end = file.find('\n', at);
    std::string text = file.substr(at, end == std::string::npos ? end : end - at + 1);
    at = end == std::string::npos ? file.size() : end + 1;
    return text;
  };
  result += line();  // The header.
  constexpr std::string_view kBreak = "\n   ";
  while (at < file.size() && file[at] == '#') {
    const size_t open = file.find('(', at);
    if (open == std::string::npos) return result + "no values";
    const std::string head = file.substr(at, open + 1 - at);
    at = open + 1;
    result += head;
    int column = static_cast<int>(head.size()) + 1;
    for (bool first = true; file.compare(at, 3, ");\n") != 0; first = false) {
      if (!first) {
        if (file[at] != ',') return result + " no comma";
        ++at;
      }
      if (file.compare(at, kBreak.size() + 1, std::string(kBreak) + '"') == 0) {
        at += kBreak.size() + 1;
        std::string escaped;
        while (at < file.size() && file[at] != '"') {
          if (file[at] == '\\') escaped += file[at++];
          escaped += file[at++];
        }
        ++at;
        result.append(first ? "" : ",")
            .append(kBreak)
            .append(1, '"')
            .append(escaped)
            .append(1, '"');
        column = static_cast<int>(kBreak.size() + escaped.size() + 1);
        continue;
      }
      if (file.compare(at, kBreak.size(), kBreak) == 0) at += kBreak.size();
      const size_t end = file.find_first_of(",)", at);
      if (end == std::string::npos) return result + " unended";
      const std::string value = file.substr(at, end - at);
      at = end;
      const std::string text = std::string(first ? "" : ",").append(value);
      column += static_cast<int>(text.size());
      if (column >= 79) {
        result.append(first ? "" : ",").append(kBreak).append(value);
        column = static_cast<int>(text.size()) + 4;
      } else {
        result += text;
      }
    }
    at += 3;
    result += ");\n";
  }
  return result + file.substr(at);
}

/// Whether a number of a model is that of a live entity.
bool isLive(int32_t model, int64_t number) {
  void *image = nullptr;
  const db_ptr entity = MDA_MAKE_PTR(model, number);
  if (mda_IsDeleted(entity) || mda_LockEntity(0, entity, &image) != 0) {
    mpm_ClearStack(0);
    return false;
  }
  mda_UnlockEntity(0, entity);
  return true;
}

class SavedModelStates : public SavedModelTest {
 protected:
  SavedModelStates() {
    mda_FreeModel(0, model);
    // The model to which some references lead, which a file cannot hold.
    abroad_model = modelWith(MDA_MEMORY_ONLY, false);
    void *image = nullptr;
    EXPECT_EQ(mda_AllocateEntity2(0, abroad_model, Empty::kTf, &image, &abroad), 0);
    EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, abroad), 0);
#ifndef _WIN32
    // Every save is synced to the disk; a file system in memory keeps hundreds of them quick.
    std::error_code error;
    const std::filesystem::path fast = "/dev/shm";
    if (std::filesystem::is_directory(fast, error)) {
      fast_file_ = fast / ("vyx-saved-" + std::to_string(std::random_device()()));
      file = fast_file_.string();
    }
#endif
  }
  ~SavedModelStates() override {
    std::error_code error;
    if (!fast_file_.empty()) std::filesystem::remove(fast_file_, error);
  }

  /// Where the models are saved.
  std::string file = path;
  int32_t abroad_model = 0;
  db_ptr abroad = MDA_NULL_PTR;

  static int32_t modelWith(int options, bool back_pointers) {
    MdaModelParams params;
    mda_GetModelDefaults(0, &params);
    params.ddf = sample::ddf();
    params.want_backptrs = back_pointers ? 1 : 0;
    int32_t number = 0;
    EXPECT_EQ(mda_AllocateModel(options, &params, &number), 0);
    return number;
  }

  /// Every number of a model, up to the last handed out: its type and values, or that it is none.
  static std::map<int64_t, std::string> contents(int32_t model, bool as_saved = false) {
    abroad_as_null = as_saved;
    std::map<int64_t, std::string> result;
    for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
      const db_ptr entity = MDA_MAKE_PTR(model, number);
      void *image = nullptr;
      if (!isLive(model, number) || mda_LockEntity(0, entity, &image) != 0) continue;
      std::ostringstream text;
      text << "t" << static_cast<MdaEntityHdr *>(image)->tf << ":";
      out = &text;
      EXPECT_EQ(mda_TraverseEntity(0, image, renderValues), 0);
      out = nullptr;
      EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
      result[number] = text.str();
    }
    abroad_as_null = false;
    return result;
  }

  /// The fields of an entity of the versioned type that every file holds; and of a restored one,
  /// whether those that a file of the version left out are as they were created, zero.
  static std::string versionedFields(int32_t model, int64_t number, int32_t version = 0) {
    void *image = nullptr;
    if (mda_LockEntity(0, MDA_MAKE_PTR(model, number), &image) != 0) return "missing";
    const auto &versioned = *static_cast<Versioned *>(image);
    std::ostringstream text;
    text << versioned.first << " " << versioned.added << " " << versioned.last;
    const bool value_left = versioned.styles == nullptr && versioned.value.tag == 0 &&
                            versioned.value.entity == MDA_NULL_PTR;
    const bool origin_left = versioned.origin.x == 0 && versioned.origin.y == 0 &&
                             versioned.origin.z == 0 && versioned.origin.next == MDA_NULL_PTR;
    if ((version != 0 && version < 301 && !value_left) || (version != 0 && !origin_left)) {
      text << " with later fields";
    }
    EXPECT_EQ(mda_UnlockEntity(0, MDA_MAKE_PTR(model, number)), 0);
    return text.str();
  }

  /// Expects the model's count and its lists of entities by type to hold its live entities.
  static void expectCounted(int32_t model) {
    int live = 0;
    for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
      live += isLive(model, number);
    }
    const MdaModelRec &record = mda__Model[model];
    EXPECT_EQ(record.live_count, live);
    const MdaEntityListSet &lists = *record.entity_lists;
    EXPECT_EQ(std::accumulate(lists.count, lists.count + lists.n_lists, 0), live);
  }

  /// The parents that a rebuild records for each live entity: every live entity that refers to it,
  /// in the order of their numbers and, within one, of its references, each reference once.
  static std::map<int64_t, std::vector<int64_t>> expectedParents(int32_t model) {
    std::map<int64_t, std::vector<int64_t>> parents;
    for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
      if (!isLive(model, number)) continue;
      parents[number];
    }
    for (const auto &[number, unused] : parents) {
      const db_ptr entity = MDA_MAKE_PTR(model, number);
      void *image = nullptr;
      EXPECT_EQ(mda_LockEntity(0, entity, &image), 0);
      std::vector<db_ptr> children;
      references = &children;
      EXPECT_EQ(mda_TraverseEntity(0, image, collectReferences), 0);
      references = nullptr;
      EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
      for (const db_ptr child : children) {
        const auto found = parents.find(MDA_PTR_NUMBER(child));
        if (child != MDA_NULL_PTR && found != parents.end()) found->second.push_back(number);
      }
    }
    return parents;
  }

  static std::map<int64_t, std::vector<int64_t>> recordedParents(int32_t model) {
    std::map<int64_t, std::vector<int64_t>> result;
    for (int64_t number = 1; number < mda__Model[model].next_number; ++number) {
      if (!isLive(model, number)) continue;
      int32_t count = 0;
      db_ptr *parents = nullptr;
      EXPECT_EQ(mda_GetParents(0, MDA_MAKE_PTR(model, number), &count, &parents), 0);
      auto &list = result[number];
      for (int32_t i = 0; i < count; ++i) list.push_back(MDA_PTR_NUMBER(parents[i]));
      std::free(parents);
    }
    return result;
  }

  /// A model of the seed: entities of every type, some deleted, moved and added again.
  int32_t randomModel(Random &random, int options, bool back_pointers) {
    const int32_t source = modelWith(options, back_pointers);
    const int n = 1 + random.below(random.chance(20) ? 60 : 12);
    Filler filler(random, source, n, abroad);
    const auto create = [&] {
      const int32_t tf = random.oneOf(kTypes);
      void *image = nullptr;
      db_ptr entity = MDA_NULL_PTR;
      EXPECT_EQ(mda_AllocateEntity2(0, source, tf, &image, &entity), 0);
      filler.fill(tf, image);
      EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
      return entity;
    };
    std::vector<db_ptr> entities;
    for (int i = 0; i < n; ++i) entities.push_back(create());
    // The references were stored directly, and are recorded now, as deleting and moving ask.
    if (back_pointers) {
      EXPECT_EQ(mda_SetBackPtrs(0, source), 0);
    }
    // Gaps: deleted numbers, one of them taken again at the end, and entities moved to numbers
    // reserved before any is deleted, since a deleted number would be handed out again while
    // references to it remain.
    std::vector<std::pair<db_ptr, db_ptr>> moves;
    std::vector<db_ptr> deletions;
    for (db_ptr entity : entities) {
      if (random.chance(15)) {
        deletions.push_back(entity);
      } else if (random.chance(10)) {
        db_ptr moved = MDA_NULL_PTR;
        EXPECT_EQ(mda_ReserveEntity2(0, source, &moved), 0);
        moves.emplace_back(entity, moved);
      }
    }
    for (db_ptr entity : deletions) {
      EXPECT_EQ(mda__FreePtr(MDA_IGNORE_PARENTS, entity), 0) << takeErrorText();
    }
    for (const auto &[entity, moved] : moves) {
      EXPECT_EQ(mda_ReplaceDbptr(0, entity, moved), 0) << takeErrorText();
    }
    if (random.chance(50)) create();
    // A reserved number that stays unused, and is no entity.
    if (random.chance(30)) {
      db_ptr reserved = MDA_NULL_PTR;
      EXPECT_EQ(mda_ReserveEntity2(0, source, &reserved), 0);
    }
    mpm_ClearStack(0);
    return source;
  }

  /// The numbers of the live entities from `roots` on and all that they reach in their model,
  /// or nothing if one of those is not live.
  static std::optional<std::set<int64_t>> reached(int32_t model, const std::vector<db_ptr> &roots) {
    std::set<int64_t> seen;
    std::vector<db_ptr> work(roots);
    while (!work.empty()) {
      const db_ptr entity = work.back();
      work.pop_back();
      if (MDA_PTR_MODEL(entity) != model) continue;
      if (!isLive(model, MDA_PTR_NUMBER(entity))) return std::nullopt;
      if (!seen.insert(MDA_PTR_NUMBER(entity)).second) continue;
      void *image = nullptr;
      EXPECT_EQ(mda_LockEntity(0, entity, &image), 0);
      std::vector<db_ptr> children;
      references = &children;
      EXPECT_EQ(mda_TraverseEntity(0, image, collectReferences), 0);
      references = nullptr;
      EXPECT_EQ(mda_UnlockEntity(0, entity), 0);
      for (const db_ptr child : children) {
        if (child != MDA_NULL_PTR) work.push_back(child);
      }
    }
    return seen;
  }

  /// Saves, restores and saves again a model of the seed, or some of its entities and all that
  /// they reach; returns the entities saved.
  int run(uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    static constexpr int kOptions[] = {MDA_MEMORY_ONLY, 0, MDA_NO_DELAYED_WRITE};
    const int32_t source = randomModel(random, random.oneOf(kOptions), random.chance(50));
    // Now and then a file of an older or a newer release of the schema, which leaves out the fields
    // of the versioned type that came after it, and the restore leaves those as created.
    static constexpr int32_t kVersions[] = {200, 301, 302, 310};
    const int32_t version = random.chance(25) ? random.oneOf(kVersions) : 0;
    mda__Model[source].save_version = version;
    auto original = contents(source, true);
    std::map<int64_t, std::string> original_versioned;
    for (const auto &[number, text] : original) {
      if (text.starts_with(kVersioned))
        original_versioned[number] = versionedFields(source, number);
    }
    // The general rebuild of the original's parents, by a walk over its fields.
    EXPECT_EQ(mda_SetBackPtrs(0, source), 0);
    const auto original_parents = recordedParents(source);

    // Some entities, a number listed twice, and all that they reach; or the whole model.
    std::vector<db_ptr> roots;
    for (const auto &[number, unused] : original) {
      if (random.chance(15)) roots.push_back(MDA_MAKE_PTR(source, number));
    }
    if (roots.size() > 1) roots.push_back(roots[0]);
    const bool some = random.chance(30) && !roots.empty();
    if (some) {
      const auto chosen = reached(source, roots);
      const std::string old_file = "BEGIN_MODEL 9 old 1 0\nEND_MODEL 9\n";
      writeFile(file, old_file);
      const int status = mda_SaveEntities(MDA_OVERWRITE, file.c_str(),
                                          static_cast<int>(roots.size()), roots.data());
      const std::string errors = takeErrorText();
      if (!chosen) {
        // A missing entity among those reached writes nothing.
        EXPECT_NE(status, 0);
        EXPECT_EQ(readFile(file), old_file);
        EXPECT_EQ(mda_FreeModel(0, source), 0);
        return 0;
      }
      EXPECT_EQ(status, 0) << errors;
      std::erase_if(original, [&](const auto &entry) { return !chosen->contains(entry.first); });
    } else {
      EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &source), 0) << takeErrorText();
    }
    const std::string saved = readFile(file);
    EXPECT_EQ(laidOutAgain(asWritten(saved)), asWritten(saved));
    // The restored model takes the original's number, which its references and its file name.
    EXPECT_EQ(mda_FreeModel(0, source), 0);

    model = modelWith(random.oneOf(kOptions), random.chance(50));
    EXPECT_EQ(model, source);
    if (random.chance(30)) {
      // A model that held other entities, their parents recorded and numbers deleted, and was
      // cleared.
      Filler filler(random, model, 6, MDA_NULL_PTR);
      for (int i = 0; i < 6; ++i) {
        const int32_t tf = random.oneOf(kTypes);
        void *image = nullptr;
        db_ptr entity = MDA_NULL_PTR;
        EXPECT_EQ(mda_AllocateEntity2(0, model, tf, &image, &entity), 0);
        filler.fill(tf, image);
        EXPECT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
      }
      EXPECT_EQ(mda_SetBackPtrs(0, model), 0);
      EXPECT_EQ(mda__FreePtr(MDA_IGNORE_PARENTS, MDA_MAKE_PTR(model, 2)), 0);
      EXPECT_EQ(mda_ClearModel(0, model), 0);
    }
    EXPECT_EQ(mda_RestoreModel(0, file.c_str(), 1, &model), 0) << takeErrorText();
    EXPECT_EQ(lockedEntities(), 0);
    expectCounted(model);
    const auto restored = contents(model);
    EXPECT_EQ(restored.size(), original.size());
    for (const auto &[number, text] : original) {
      const auto found = restored.find(number);
      if (found == restored.end()) {
        ADD_FAILURE() << "entity " << number << " is missing from\n" << saved.substr(0, 4000);
        continue;
      }
      const bool partial = version != 0 && version < 302 && text.starts_with(kVersioned);
      if (!partial) {
        EXPECT_EQ(found->second, text) << "entity " << number << " of\n" << saved.substr(0, 4000);
      } else {
        EXPECT_EQ(versionedFields(model, number, version), original_versioned[number])
            << "entity " << number << " of\n"
            << saved.substr(0, 4000);
      }
    }
    const auto parents = expectedParents(model);
    EXPECT_EQ(recordedParents(model), parents);
    // Unless references were left out with the entities or the fields that hold them.
    if (!some && (version == 0 || version >= 302)) {
      EXPECT_EQ(original_parents, parents);
    }

    mda__Model[model].save_version = version;
    EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &model), 0) << takeErrorText();
    EXPECT_EQ(readFile(file), saved);
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
    mpm_ClearStack(0);
    return static_cast<int>(original.size());
  }

 private:
  std::filesystem::path fast_file_;
};

/// A file damaged by a test, and what its restore must leave.
class DamagedFiles : public SavedModelStates {
 protected:
  /// Restores `text` into a new model and checks what it leaves; returns the status.
  int restoreDamaged(const std::string &text, const std::string &what) {
    SCOPED_TRACE(what);
    writeFile(file, text);
    model = modelWith(MDA_MEMORY_ONLY, false);
    const int status = mda_RestoreModel(0, file.c_str(), 1, &model);
    mpm_ClearStack(0);
    expectCounted(model);
    if (status != 0) {
      // Only the entity of the record that failed may be left locked.
      EXPECT_LE(lockedEntities(), 1);
    } else {
      // What was read is complete: every entity settled, its parents recorded, and a save of it
      // restores to the same save.
      EXPECT_EQ(lockedEntities(), 0);
      EXPECT_EQ(recordedParents(model), expectedParents(model));
      EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &model), 0) << takeErrorText();
      const std::string saved = readFile(file);
      const int32_t again = modelWith(MDA_MEMORY_ONLY, false);
      int32_t target = again;
      EXPECT_EQ(mda_RestoreModel(0, file.c_str(), 1, &target), 0) << takeErrorText();
      EXPECT_EQ(contents(again), contents(model));
      EXPECT_EQ(mda_FreeModel(0, again), 0);
    }
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
    mpm_ClearStack(0);
    return status;
  }

  /// The file of a model of a seed from `seed` on, the first of 1000 to 2500 bytes that holds
  /// arrays, structures and unions.
  std::string fileFrom(uint32_t &seed) {
    for (;; ++seed) {
      Random random(seed);
      const int32_t source = randomModel(random, MDA_MEMORY_ONLY, false);
      EXPECT_EQ(mda_SaveModel(MDA_OVERWRITE, file.c_str(), 1, &source), 0);
      EXPECT_EQ(mda_FreeModel(0, source), 0);
      const std::string text = readFile(file);
      const bool rich = text.find("arrays(") != std::string::npos &&
                        text.find("structures(") != std::string::npos &&
                        text.find("unions(") != std::string::npos;
      if (rich && text.size() >= 1000 && text.size() <= 2500) return text;
    }
  }

  /// How many files each test damages, and how many ways it changes each of their bytes.
  const int files = std::getenv("VYX_LONG_RUN") ? 20 : 1;
  const int changes = std::getenv("VYX_LONG_RUN") ? 4 : 1;
};

TEST_F(DamagedFiles, CutAtAnyByteAreRefused) {
  uint32_t seed = 1;
  for (int made = 0; made < files; ++made, ++seed) {
    const std::string text = fileFrom(seed);
    // The file is complete from the trailer's number on, whatever line end follows it.
    const size_t complete = text.find_first_of("\r\n", text.rfind("END_MODEL"));
    ASSERT_NE(complete, std::string::npos);
    for (size_t size = 0; size < text.size() && !HasFailure(); ++size) {
      std::string what = "seed ";
      what.append(std::to_string(seed)).append(" cut at ").append(std::to_string(size));
      const int status = restoreDamaged(text.substr(0, size), what);
      if (size < complete) {
        EXPECT_NE(status, 0) << what;
      } else {
        EXPECT_EQ(status, 0) << what;
      }
    }
  }
}

TEST_F(DamagedFiles, ChangedAtAnyByteAreReadOrRefused) {
  static constexpr char kBytes[] = {'\0', '"', '\\', ',', '(', ')', ';', '\n',   '\r',
                                    ' ',  '#', '-',  ':', '9', 'e', 'N', '\x80', '\xff'};
  uint32_t seed = 1;
  int read = 0;
  for (int made = 0; made < files; ++made, ++seed) {
    const std::string text = fileFrom(seed);
    Random random(seed);
    for (size_t at = 0; at < text.size() && !HasFailure(); ++at) {
      for (int i = 0; i < changes; ++i) {
        std::string changed = text;
        changed[at] = random.oneOf(kBytes);
        if (changed == text) continue;
        std::string what = "seed ";
        what.append(std::to_string(seed)).append(", byte ").append(std::to_string(at));
        what.append(" made ").append(std::to_string(0xff & changed[at]));
        read += restoreDamaged(changed, what) == 0;
      }
    }
  }
  EXPECT_GT(read, 0);
}

TEST_F(SavedModelStates, ComeBackWholeFromTheirFiles) {
  const char *long_run = std::getenv("VYX_LONG_RUN");
  const int cases = long_run ? 3000 : 150;
  int entities = 0;
  for (uint32_t seed = 1; seed <= static_cast<uint32_t>(cases) && !HasFailure(); ++seed) {
    entities += run(seed);
  }
  std::printf("[  CASES   ] %d models, %d entities\n", cases, entities);
}

/// Where journal() saves, and what.
std::string journal_file;
int32_t journal_model = 0;

/// Saves another model at each creation, as a client may keep a journal.
int journal(int /*event*/, db_ptr * /*entity*/) {
  return mda_SaveModel(MDA_OVERWRITE, journal_file.c_str(), 1, &journal_model);
}

TEST_F(SavedModelStates, ReadOnAsTheirFilesSayWhileACallbackSavesAnotherModel) {
  journal_file = file + ".journal";
  journal_model = modelWith(MDA_MEMORY_ONLY, false);
  void *image = nullptr;
  db_ptr entity = MDA_NULL_PTR;
  ASSERT_EQ(mda_AllocateEntity2(0, journal_model, Point::kTf, &image, &entity), 0);
  ASSERT_EQ(mda_UnlockEntity(MDA_MODIFIED, entity), 0);
  // A file of an older release, which lacks the fields that came after it, and references.
  writeFile(file, fileOf("#1 = versioned(1,2,1,3,\n   \"a\",6,1:2,4);\n"
                         "#2 = versioned(11,12,0, ,6,1:1,14);\n"
                         "#3 = point(1.0,2.0,3.0,1:1);\n",
                         "sample 3 1"));
  std::string restored[2];
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "with a journal" : "alone");
    model = modelWith(MDA_MEMORY_ONLY, false);
    if (saving) {
      ASSERT_EQ(mda_SetCallBack(0, model, MDA_EVENT_CREATED, journal), 0);
    }
    EXPECT_EQ(mda_RestoreModel(0, file.c_str(), 1, &model), 0);
    mpm_ClearStack(0);
    for (const auto &[number, text] : contents(model)) {
      restored[saving] += text;
      if (number != 3) restored[saving].append(" ").append(versionedFields(model, number, 301));
      restored[saving] += "\n";
    }
    EXPECT_EQ(recordedParents(model), expectedParents(model));
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  }
  EXPECT_THAT(restored[0], HasSubstr("11 12 14\n"));
  EXPECT_EQ(restored[1], restored[0]);
  EXPECT_THAT(readFile(journal_file), HasSubstr("point("));
}

/// Where restoreAnother() restores from.
std::string another_file;

/// Restores another file into a model of its own at each creation, and frees it again.
int restoreAnother(int /*event*/, db_ptr * /*entity*/) {
  MdaModelParams params;
  mda_GetModelDefaults(0, &params);
  params.ddf = sample::ddf();
  int32_t other = 0;
  if (const int status = mda_AllocateModel(MDA_MEMORY_ONLY, &params, &other)) return status;
  const int status = mda_RestoreModel(0, another_file.c_str(), 1, &other);
  return mda_FreeModel(0, other) || status;
}

TEST_F(SavedModelStates, ReadOnAsTheirFilesSayWhileACallbackRestoresAnotherModel) {
  another_file = file + ".another";
  writeFile(another_file, fileOf("#1 = label(\n   \"e\nf\");\n"));
  // Lines that end in CR LF, as Windows writes them, and a string of two lines in each record.
  std::string text = "BEGIN_MODEL 1 sample 3 2\r\n";
  text.append("#1 = label(\r\n   \"a\r\nb\");\r\n#2 = label(\r\n   \"c\r\nd\");\r\n");
  text.append("END_MODEL 1\r\n");
  writeFile(file, text);
  for (const bool restoring : {false, true}) {
    SCOPED_TRACE(restoring ? "restoring another" : "alone");
    model = modelWith(MDA_MEMORY_ONLY, false);
    if (restoring) {
      ASSERT_EQ(mda_SetCallBack(0, model, MDA_EVENT_CREATED, restoreAnother), 0);
    }
    EXPECT_EQ(mda_RestoreModel(0, file.c_str(), 1, &model), 0) << takeErrorText();
    EXPECT_EQ(get<Label>(1).text, std::string("a\nb"));
    EXPECT_EQ(get<Label>(2).text, std::string("c\nd"));
    mpm_ClearStack(0);
    EXPECT_EQ(mda_FreeModel(0, model), 0);
  }
}

}  // namespace
}  // namespace vyx::testkit
