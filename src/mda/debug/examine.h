// Examining an image's chain of blocks, which may be damaged in any way, without reading through
// the damage.
#pragma once

#include <optional>
#include <span>

#include "mda/memory/chain.h"
#include "support/vector.h"

namespace vyx::mda {

/// Whether the process can read an image where a directory entry, which may be damaged, says that
/// it lies: its block's header, its own header and as many bytes as its type has.
bool imageCanBeRead(const void *image);

/// What is known of one block and of its link to the next.
struct Finding {
  Block *block;       ///< Where it lies.
  Block header = {};  ///< A copy of its header.
  std::optional<MdaArrayHeader> array =
      std::nullopt;            ///< A copy of the array header of a sound array block.
  bool bad_header = false;     ///< The header, or the link in it, cannot be trusted.
  bool bad_reference = false;  ///< The slot does not hold the next block's address.
  std::optional<void *> reference = std::nullopt;  ///< What the slot holds, if it could be read.
};

/// An image's blocks in chain order, up to the first whose header or next link is bad, which is
/// the last. A link is followed only when the block that it names can be read, looks like a block
/// and has not been seen in the chain before. Memory is read only through copies that cannot fault.
class ChainExamination : NonCopyable {
 public:
  explicit ChainExamination(const void *image);

  /// 0, or MDA_MALLOC_ERR, recorded, when there was no room for all findings.
  int error() const { return error_; }

  std::span<const Finding> findings() const { return {findings_.begin(), findings_.size()}; }

  /// Whether the chain is sound from end to end.
  bool whole() const { return whole_; }

  /// The sound block of a kind whose data lies at `data`; null if there is none.
  const Finding *blockAt(const void *data, int kind) const;

  /// Whether an array field's pointer at `slot` names a sound block of the right kind, through
  /// row pointers, if it has them, that stay within it.
  bool holdsArray(const DdfField &field, const void *slot) const;

  /// Whether `text` is the data of a sound plain block, ended within it.
  bool holdsText(const char *text) const;

 private:
  bool follow();
  void findReferences();

  Vector<Finding, kShortChain> findings_;
  Vector<int32_t, kShortChain> by_address_;  ///< Positions of the sound blocks, by address.
  size_t tortoise_ = 0;                      ///< The search for a loop: a finding to meet again,
  size_t power_ = 1;                         ///< how far to look for it,
  size_t steps_ = 0;                         ///< and how far it has been looked for.
  int error_ = 0;
  bool whole_ = false;
};

}  // namespace vyx::mda
