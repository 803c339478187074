// A model that is larger than its cache, and the means to tell whether it is intact.
#pragma once

#include <map>

#include "testkit/sample_schema.h"
#include "tests/faults/sweep.h"

namespace vyx::testkit {

/// What an entity holds.
struct Content {
  std::string values;
  std::vector<db_ptr> references;

  bool operator==(const Content &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Content &content);

using Contents = std::map<db_ptr, Content>;

Content contentOf(void *image);

/// Whether an entity and all that it reaches equal another and all that that reaches.
bool isCopy(const Contents &copies, db_ptr copy, const Contents &sources, db_ptr source);

/// Brings the arrays of an image to the sizes of its counts.
int fitArrays(void *image);

/// Ends the faults and reads every entity of a model. Expects that no lock or switch was left, and
/// that the count, the lists and the back pointers agree with the entities.
Contents inspect(int model);

/// With back pointers, and so few page buffers that most transfers reach the swap file.
MdaModelParams modelParams();

/// Leaves a model of another DDF current, so that a switch that is not undone shows.
int newModel(int options, const MdaModelParams &params = modelParams());

/// The entities of buildAssembly() that a scenario may name, in the order of their numbers.
struct Assembly {
  db_ptr shared;  ///< Has many parents.
  db_ptr loops;   ///< Has more than 32 blocks. A chain of points, deeper than 16, follows it.
  db_ptr root;    ///< Reaches all of those.
  db_ptr user;    ///< Refers to the root and to the shared entity.
};

/// Fills a model. In one that swaps, the assembly ends up in the file, and the cache full of
/// entities that are not yet stored.
Assembly buildAssembly(int model);

/// A sweep for each way of keeping entities. The parameter is the model's options.
class ModelSweep : public Sweep, public testing::WithParamInterface<int> {
 public:
  static auto options() { return testing::Values(0, MDA_NO_DELAYED_WRITE, MDA_MEMORY_ONLY); }
  static std::string name(const testing::TestParamInfo<int> &options);

 protected:
  ModelSweep();

  /// What buildAssembly() puts in the first model.
  Contents assembled;
};

}  // namespace vyx::testkit
