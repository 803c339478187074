// The saved model. Whatever is restored must be a sound model, which saves and comes back the same.

#include "fuzz/harness.h"
#include "fuzz/models.h"
#include "testkit/sample_schema.h"

namespace vyx::fuzz {
namespace {

/// Now and then adds a long line after the header, so that the reader's buffer ends within the
/// rest.
std::string padded(std::string_view text) {
  std::string result(text);
  const size_t hash = std::hash<std::string_view>()(text);
  const size_t header_end = text.find('\n');
  if (hash % 8 == 0 && header_end != text.npos && text.size() < MDA_SM_READ_BUF_SIZE) {
    result.insert(header_end, MDA_SM_READ_BUF_SIZE - hash / 8 % text.size(), ' ');
    result[header_end] = '\n';
  }
  return result;
}

int restore(std::string_view text, int32_t model) {
  return mda_RestoreModel(0, inputFile(padded(text)).c_str(), 1, &model);
}

int deleteEntity(db_ptr entity) {
  mda_DeepDeleteEntity(0, entity);
  return 0;
}

}  // namespace

void exercise(std::string_view input) {
  const int32_t model =
      newModel(input.size() % 2 ? MDA_MEMORY_ONLY : MDA_NO_DELAYED_WRITE, testkit::sample::ddf());
  if (restore(input, model) != 0) return;
  REQUIRE_GIVEN_MEMORY(readEntities(model));
  REQUIRE_GIVEN_MEMORY(hasSoundBlocks(model));
  REQUIRE_GIVEN_MEMORY(mda_DbgCheckBackPtrs(0, model) == 0);

  const std::optional<std::string> first = saved(model);
  REQUIRE_GIVEN_MEMORY(first);
  mda_TraverseModel(0, model, deleteEntity);
  REQUIRE_GIVEN_MEMORY(mda_ClearModel(0, model) == 0);
  if (memoryRanOut()) return;

  REQUIRE_GIVEN_MEMORY(restore(*first, model) == 0);
  if (!memoryRanOut()) REQUIRE_GIVEN_MEMORY(saved(model) == first);
}

}  // namespace vyx::fuzz
