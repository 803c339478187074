#include "mda/messages.h"

#include <vyx/mda.h>

#include "vyx/message_table.h"

namespace vyx::mda {
namespace {

constexpr MessageTable kMessages({
    VYX_MESSAGE(MDA_INVALID_MODEL, " Invalid model number specified.\n"),
    VYX_MESSAGE(MDA_INVALID_PTR, " Invalid database pointer.\n"),
    VYX_MESSAGE(MDA_NULL_MEMPTR, " Unexpected NULL memory pointer.\n"),
    VYX_MESSAGE(MDA_MALLOC_ERR, " Error allocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(MDA_REALLOC_ERR, " Error reallocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(MDA_INVALID_ARG, " Invalid argument.\n"),
    VYX_MESSAGE(MDA_INVALID_OPTIONS, " Invalid options specified.\n"),
    VYX_MESSAGE(MDA_CACHE_FULL, " The entity cache is full.\n"),
    VYX_MESSAGE(MDA_NO_MORE_MODEL, " No more models available.\n"),
    VYX_MESSAGE(MDA_NO_DDF, " No DDF was specified.\n"),
    VYX_MESSAGE(MDA_NOT_RWLOCKED, " Entity must be read/write locked.\n"),
    VYX_MESSAGE(MDA_TOO_MANY_LOCKS, " Entity has been locked too many times.\n"),
    VYX_MESSAGE(MDA_PAR_LIST_ERR, " Error processing entity parent list.\n"),
    VYX_MESSAGE(MDA_NO_BACKPTRS, " No back pointer information exists in model.\n"),
    VYX_MESSAGE(MDA_PAR_NOT_FOUND, " Parent not found in parent list of entity.\n"),
    VYX_MESSAGE(MDA_HAS_PARENTS, " Entity is referenced from another entity.\n"),
    VYX_MESSAGE(MDA_ZERO_DIM,
                " Can not allocate an array which has 0 elements in one or more dimensions.\n"),
    VYX_MESSAGE(MDA_ARRAY_MISMATCH,
                " Can not change the number of dimensions or the element size of an array.\n"),
    VYX_MESSAGE(MDA_CHILD_NOT_FOUND, " Reference to child entity not found in parent entity.\n"),
    VYX_MESSAGE(MDA_DBG_BADMEMREF, "+Invalid memory reference found in entity %<PTR2>.\n"),
    VYX_MESSAGE(MDA_DBG_BIGDBLOCK,
                "+Questionably large disk block (%ld bytes) found in entity %<PTR2>.\n"),
    VYX_MESSAGE(MDA_DBG_BADBLOCKNUM,
                "+Bad block number (%d) in DBlock chain for entity %<PTR2>.\n"),
    VYX_MESSAGE(MDA_DBG_BADPTRNUM,
                "+Bad pointer block number (%d) in DBlock chain for entity %<PTR2>.\n"),
    VYX_MESSAGE(MDA_CALLBACK_NOT_FOUND, " Callback function not found in callback list.\n"),
    VYX_MESSAGE(MDA_TREE_ERR, " Error using OTM tree.\n"),
    VYX_MESSAGE(MDA_OPEN_ERR, " Error opening file %s.\n"),
    VYX_MESSAGE(MDA_INCORRECT_DBNAME,
                " Incorrect database name found in saved model file %s.  "
                "Expected \"%s\" but found \"%s\".  Parsing aborted.\n"),
    VYX_MESSAGE(MDA_NEWER_DBVERSION,
                " Newer database version number found in saved model file %s.  "
                "Expected %d but found %d.  Parsing aborted\n"),
    VYX_MESSAGE(MDA_OLDER_DBVERSION,
                " Older database version number found in saved model file %s.  "
                "Expected %d but found %d.\n"),
    VYX_MESSAGE(MDA_NEWER_DBRELEASE,
                " Newer database release number found in saved model file %s.  "
                "Expected %d but found %d.\n"),
    VYX_MESSAGE(MDA_OLDER_DBRELEASE,
                " Older database release number found in saved model file %s.  "
                "Expected %d but found %d.\n"),
    VYX_MESSAGE(MDA_UNKNOWN_NAME,
                " Unknown entity name \"%s\" found in saved model file %s.  Parsing aborted.\n"),
    VYX_MESSAGE(MDA_FILE_READ_ERR,
                " An error occurred while reading from the saved model file %s.  "
                "Parsing aborted.\n"),
    VYX_MESSAGE(MDA_FILE_EXISTS, " File already exists.\n"),
    VYX_MESSAGE(MDA_INTERNAL_ERR, " An internal error occurred in function %s.\n"),
    VYX_MESSAGE(MDA_MODEL_NOT_EMPTY, " Model %d specified as target of restore is not empty.\n"),
    VYX_MESSAGE(MDA_CROSS_MODEL_PTR,
                "+Cross model pointers are not currently supported.  "
                "Entity %<PTR> (%<PTR2>) referenced entity %<PTR> (%<PTR2>).  "
                "Pointer will be changed to MDA_NULL_PTR.\n"),
    VYX_MESSAGE(MDA_NOT_IND_MBLOCK, " Non-independent MBlock passed to mda_AddMemory.\n"),
    VYX_MESSAGE(MDA_BAD_MBLOCK, " Bad MBlock found at address 0x%p.\n"),
    VYX_MESSAGE(MDA_BAD_BACKPTRS, " Inconsistent back pointers found in model.\n"),
    VYX_MESSAGE(MDA_NO_MORE_PTR, " No more db_ptr available.\n"),
    VYX_MESSAGE(MDA_DUPLICATE_ENTLIST_ENTRY,
                "+The entity %<PTR> (%<PTR2>) is already defined in the current entity list. "
                "The new entry was not added to the current entity list.\n"),
    VYX_MESSAGE(MDA_PTR_ALREADY_CREATED,
                "+The pointer %<PTR> has already been created in the current model.\n"),
    VYX_MESSAGE(MDA_MODELS_DIFFER, " Unable to replace the db_ptr across the model.\n"),
    VYX_MESSAGE(MDA_ENTITY_NOT_DELETED, " Target entity of repalce db_ptr has not been deleted.\n"),
    VYX_MESSAGE(MDA_NOLONGER_SUPPORTED,
                " The MDA_INVALIDATE option is no longer supporeted as a default.\n"
                "If this option must be used, use MDA_NO_DELAYED_WRITE option in "
                "mda_AllocateModel() for backward compatibility.\n"),
    VYX_MESSAGE(MDA_COUNT_OVERFLOW,
                "+Count %ld of field %s in entity %<PTR> (%<PTR2>) exceeds the %ld elements "
                "of its block.\n"),
    VYX_MESSAGE(MDA_UNSAVABLE_ARRAY,
                "+Entity %<PTR> (%<PTR2>) can not be saved.  Its array %s is NULL although its "
                "counts are above 0, and the file could not tell it from its first element.\n"),
});

}  // namespace

void installMessages() { kMessages.install(); }

}  // namespace vyx::mda
