// Checking and dumping chains of blocks, sound or broken, in memory and in the swap file.

#include "dof/handle.h"
#include "mda/debug/examine.h"
#include "mda/debug/output.h"
#include "mda/entity/traverse.h"
#include "mda/store/swap.h"

namespace vyx::mda {
namespace {

void showBlock(int32_t number, const Finding &finding) {
  const Block &header = finding.header;
  show("Block %ld @ 0x%p,  type %d,  size %ld", number, finding.block, header.kind, header.size);
  if (finding.bad_header) {
    show("  <- Warning: Bad MBlock header");
  } else if (finding.array) {
    show(",  dims ");
    for (size_t i = 0; i < finding.array->ndims && i < std::size(finding.array->dims); ++i) {
      show("[%ld]", finding.array->dims[i]);
    }
  }
  show(":\n   next block at 0x%p\n   referenced at 0x%p", header.next, header.slot);
  if (finding.reference) show(" (->0x%p)", *finding.reference);
  if (finding.bad_reference) show("  <- Warning: Incorrect reference");
  show("\n\n");
}

struct StoredBlock {
  int64_t offset;
  StoredHeader header;
};

using StoredBlocks = Vector<StoredBlock, kShortChain>;

int badStoredBlock(int64_t offset) {
  return showMessage(MDA_BAD_MBLOCK, MPM_ERROR, reinterpret_cast<void *>(offset));
}

/// Whether the row pointers and elements that an array header describes fit in its block, so that
/// reading the block in can rebuild its rows.
bool describesItsBlock(const MdaArrayHeader &array, int64_t block_size) {
  if (array.ndims < 1 || array.ndims > DDF_MAX_DIMS || array.element_size < 1) return false;
  const int64_t room = block_size - kHeaderSize;
  int64_t rows = 0;
  int64_t elements = 1;
  for (int i = 0; i < array.ndims; ++i) {
    if (array.dims[i] < 1 || __builtin_mul_overflow(elements, array.dims[i], &elements)) {
      return false;
    }
    if (i < array.ndims - 1 && __builtin_add_overflow(rows, elements, &rows)) return false;
  }
  int64_t element_bytes = 0;
  return array.data_offset >= kArrayHeaderSize && array.data_offset <= room &&
         rows <= (array.data_offset - kArrayHeaderSize) / int64_t{sizeof(void *)} &&
         !__builtin_mul_overflow(elements, array.element_size, &element_bytes) &&
         element_bytes <= room - array.data_offset;
}

/// Reads the headers of a stored chain. Links must lead forward, which rules out a loop, and stay
/// within the file, which a read beyond its end would make grow.
int readHeaders(DofFile *file, db_ptr entity, StoredBlocks &blocks) {
  const int64_t end = std::max(file->end, file->size);
  int64_t lowest = 0;
  for (int64_t offset = entryOf(entity).Dloc; offset != StoredHeader::kNone;) {
    if (offset < lowest || offset > end - kHeaderSize) return badStoredBlock(offset);
    StoredHeader header;
    if (const int status = dof_ReadWrite(DOF_READ, file, sizeof header, offset, &header)) {
      return status;
    }
    if (header.size > MDA_DBG_MAX_DBLOCK) {
      showMessage(MDA_DBG_BIGDBLOCK, MPM_WARNING, header.size, entity);
    }
    // The image heads the chain as a plain block; each block after it is plain or an array.
    const bool known_kind =
        header.kind == MDA_MBLOCK_PLAIN || (header.kind == MDA_MBLOCK_ARRAY && !blocks.empty());
    const bool fits =
        known_kind && header.size >= dataOffset(header.kind) && header.size <= end - offset;
    if (!fits || header.magic != MDA_MBLOCK_MAGIC) return badStoredBlock(offset);
    if (header.kind == MDA_MBLOCK_ARRAY) {
      MdaArrayHeader array;
      if (const int status =
              dof_ReadWrite(DOF_READ, file, sizeof array, offset + kHeaderSize, &array)) {
        return status;
      }
      if (!describesItsBlock(array, header.size)) return badStoredBlock(offset);
    }
    if (!blocks.push({offset, header})) return fail(MDA_MALLOC_ERR);
    lowest = offset + kHeaderSize;
    offset = header.next;
  }
  return 0;
}

int checkStoredLink(DofFile *file, db_ptr entity, const StoredBlocks &blocks,
                    const StoredHeader &link) {
  const auto inChain = [&](int32_t position) {
    return position >= 0 && position < std::ssize(blocks);
  };
  if (link.owner == StoredHeader::kNone) return 0;
  if (!inChain(link.owner)) return showMessage(MDA_DBG_BADBLOCKNUM, MPM_ERROR, link.owner, entity);

  // A slot lies in its owner's data. Reading the chain in stores an address in each slot, and then
  // rebuilds the rows of each array from its header, which must still be the one checked here.
  const StoredBlock &owner = blocks[link.owner];
  if (link.slot_offset < dataOffset(owner.header.kind) ||
      link.slot_offset > owner.header.size - int64_t{sizeof(void *)}) {
    return showMessage(MDA_DBG_BADMEMREF, MPM_ERROR, entity);
  }
  int32_t target = 0;
  const int64_t slot = owner.offset + link.slot_offset;
  if (const int status = dof_ReadWrite(DOF_READ, file, sizeof target, slot, &target)) return status;
  return inChain(target) ? 0 : showMessage(MDA_DBG_BADPTRNUM, MPM_ERROR, target, entity);
}

}  // namespace
}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda__DbgCheckEntityMBlocks(int /*options*/, void *image) {
  if (!image) return 0;
  const ChainExamination chain(image);
  for (const Finding &finding : chain.findings()) {
    if (finding.bad_header) showMessage(MDA_BAD_MBLOCK, MPM_ERROR, finding.block);
    if (finding.bad_reference) showMessage(MDA_DBG_BADMEMREF, MPM_ERROR, headerOf(image).own);
  }
  return chain.error();
}

int mda_DbgDumpMBlocks(int /*options*/, void *image) {
  if (!image) return 0;
  const ChainExamination chain(image);
  int status = 0;
  int32_t number = 0;
  int64_t total = 0;
  for (const Finding &finding : chain.findings()) {
    showBlock(number++, finding);
    total += finding.header.size;
    if (finding.bad_reference) status = MDA_DBG_BADMEMREF;
  }
  show("Total size of MBlocks: %lld\n\n", total);
  return status ? status : chain.error();
}

int mda__DbgCheckEntityDBlocks(int /*options*/, db_ptr entity) {
  if (entity == MDA_NULL_PTR || isReserved(entity)) return 0;
  if (!findLiveEntry(entity)) return fail(MDA_INVALID_PTR);
  const MdaModelRec &model = modelRecordOf(entity);
  if (isMemoryOnly(model)) return 0;

  StoredBlocks blocks;
  if (const int status = readHeaders(model.swap_file, entity, blocks)) return status;
  for (const StoredBlock &block : blocks) {
    if (const int status = checkStoredLink(model.swap_file, entity, blocks, block.header)) {
      return status;
    }
  }
  return 0;
}

int mda_DbgCheckEntity(db_ptr entity) {
  if (mda__DbgCheckEntityDBlocks(0, entity) || !findLiveEntry(entity)) return 0;

  // No lock: its release could store or evict a damaged entity, this or another, and both trust
  // the chain.
  const MdaModelRec &model = modelRecordOf(entity);
  const MdaDirEntry &entry = entryOf(entity);
  if (entry.Mloc) return mda__DbgCheckEntityMBlocks(0, entry.Mloc);
  if (isMemoryOnly(model)) return mda__DbgCheckEntityMBlocks(0, parkedImage(entry));
  OwnedImage copy;
  if (entry.Dloc != MDA_NOT_WRITTEN) readStoredCopy(model, entry, copy);
  return mda__DbgCheckEntityMBlocks(0, copy.get());
}

int mda_DbgCheckModel(int /*options*/, int model) {
  if (model == 0) return 0;
  if (!findModel(model)) return showMessage(MDA_INVALID_MODEL, MPM_ERROR);
  return mda_TraverseModel(0, model, mda_DbgCheckEntity);
}
