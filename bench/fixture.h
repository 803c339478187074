// The entity that is measured, and models of it.
#pragma once

#include <source_location>
#include <vector>

#include <vyx/vyx.h>

namespace vyx::bench {

constexpr int kValueCount = 6;
constexpr int kNameLength = 24;

struct Part {
  static constexpr int32_t kTf = DDF_MAKE_TF(1, 0);

  MdaEntityHdr header;
  double values[kValueCount];
  MDA_PTR next;
  char *name;
};

/// An entity with any number of strings.
struct Catalogue {
  static constexpr int32_t kTf = DDF_MAKE_TF(2, 0);

  MdaEntityHdr header;
  MDA_COUNT count;
  char **names;
};

/// The schema of both.
DdfRecord *schema();

[[noreturn]] void abandon(int status, std::source_location where);

/// Ends the program unless a call gave 0, so that a failure cannot pass for speed.
inline void require(int status, std::source_location where = std::source_location::current()) {
  if (status != 0) abandon(status, where);
}

inline void check(bool sound, std::source_location where = std::source_location::current()) {
  require(sound ? 0 : -1, where);
}

/// Whether the doubles of a part need all their digits, or are short ones such as 12.5.
enum class Digits { kAll, kShort };

/// What the part of a given number holds.
struct PartData {
  explicit PartData(int number, Digits digits = Digits::kAll);

  double values[kValueCount];
  char name[kNameLength + 1] = "a part of some assembly.";
};

/// Whether what was read belongs to the part of a given number.
inline bool isPart(int number, const double *values, const char *name) {
  return static_cast<int>(values[0]) == number && name[kNameLength - 1] == 'a' + number % 26;
}

/// The numbers from 1 to `count`, in the same random order every time.
std::vector<int> shuffledNumbers(int count);

/// Whether each part refers to the one before it.
enum class Links { kNone, kChain };

/// A model with default parameters, which lasts until the end of the scope.
class Model {
 public:
  explicit Model(int options = 0, bool back_pointers = false);
  ~Model() { require(mda_FreeModel(0, number_)); }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  const int32_t &number() const { return number_; }
  int64_t liveCount() const { return mda__Model[number_].live_count; }
  db_ptr entity(int number) const { return MDA_MAKE_PTR(number_, number); }

  /// Fills an empty model with the parts from 1 to `count`.
  void createParts(int count, Links links = Links::kChain, Digits digits = Digits::kAll);

  /// Locks, checks and unlocks a part.
  void readPart(int number) const;

  /// readPart() of the numbers from 1 to `count`.
  void readParts(int count) const;

 private:
  int32_t number_ = 0;
};

}  // namespace vyx::bench
