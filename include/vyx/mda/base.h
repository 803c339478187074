/**
 * @file
 * The entity database's handles and codes.
 */
#ifndef VYX_MDA_BASE_H
#define VYX_MDA_BASE_H

#include <stddef.h>
#include <stdint.h>

#include <vyx/export.h>

/** An entity: its model in bits 63 to 57 and its number, from 1, in the rest. */
typedef int64_t db_ptr;

typedef db_ptr MDA_PTR;    /**< A pointer field of an entity. */
typedef int32_t MDA_COUNT; /**< A count or let field of an entity. */

#define MDA_NULL_PTR    0  /**< No entity. */
#define MDA_MAX_MODELS  64 /**< Models are numbered from 1 to this. */
#define MDA_NUMBER_BITS 57 /**< Bits of a #db_ptr that hold the entity number. */

/** The model number in a #db_ptr. */
#define MDA_PTR_MODEL(ptr) ((int)((uint64_t)(ptr) >> MDA_NUMBER_BITS))

/** The entity number in a #db_ptr. */
#define MDA_PTR_NUMBER(ptr) ((int64_t)(ptr) & ((INT64_C(1) << MDA_NUMBER_BITS) - 1))

/** The #db_ptr of an entity number in a model. */
#define MDA_MAKE_PTR(model, number) \
  ((db_ptr)((uint64_t)(model) << MDA_NUMBER_BITS) | MDA_PTR_NUMBER(number))

/** The start of every entity image. The DDF's fields follow. */
typedef struct MdaEntityHdr {
  int32_t tf;  /**< The type and form. */
  int32_t tfi; /**< Its index in the model's DDF. */
  db_ptr own;  /**< The entity itself; entity number 0 until the image is registered. */
  db_ptr orig; /**< The entity it was translated or copied from; at first `own`. */
} MdaEntityHdr;

/** @name Messages
 * @{ */
#define MDA_INVALID_MODEL           0x90001 /**< The model is not in use, or has the wrong DDF. */
#define MDA_INVALID_PTR             0x90002 /**< The #db_ptr names no entity. */
#define MDA_NULL_MEMPTR             0x90003 /**< An argument is NULL. */
#define MDA_MALLOC_ERR              0x90004 /**< Memory ran out, or a block would exceed 2 GiB. */
#define MDA_REALLOC_ERR             0x90005 /**< Memory ran out while growing something. */
#define MDA_INVALID_ARG             0x90006 /**< A size, index or union tag is out of range. */
#define MDA_INVALID_OPTIONS         0x90007 /**< Not issued by the library. */
#define MDA_CACHE_FULL              0x90008 /**< Not issued by the library. */
#define MDA_NO_MORE_MODEL           0x90009 /**< All model slots are taken. */
#define MDA_NO_DDF                  0x9000A /**< A model needs a DDF. */
#define MDA_NOT_RWLOCKED            0x9000B /**< The entity is not locked. */
#define MDA_TOO_MANY_LOCKS          0x9000C /**< The entity already holds 255 locks. */
#define MDA_PAR_LIST_ERR            0x9000D /**< A list of parents could not grow. */
#define MDA_NO_BACKPTRS             0x9000E /**< The model has no back-pointer table. */
#define MDA_PAR_NOT_FOUND           0x9000F /**< The parent is not recorded for the child. */
#define MDA_HAS_PARENTS             0x90010 /**< The entity is still referenced. */
#define MDA_ZERO_DIM                0x90011 /**< An array has a dimension of 0, or none. */
#define MDA_ARRAY_MISMATCH          0x90012 /**< An array's rank or element size cannot change. */
#define MDA_CHILD_NOT_FOUND         0x90013 /**< The parent does not refer to the child. */
#define MDA_DBG_BADMEMREF           0x90014 /**< A slot does not point at its block. */
#define MDA_DBG_BIGDBLOCK           0x90015 /**< A stored block is suspiciously large. */
#define MDA_DBG_BADBLOCKNUM         0x90016 /**< A stored block names an owner outside its chain. */
#define MDA_DBG_BADPTRNUM           0x90017 /**< A stored slot names a block outside its chain. */
#define MDA_CALLBACK_NOT_FOUND      0x90018 /**< The callback is not registered. */
#define MDA_TREE_ERR                0x90019 /**< A working tree could not grow. */
#define MDA_OPEN_ERR                0x9001A /**< A saved-model file could not be opened. */
#define MDA_INCORRECT_DBNAME        0x9001B /**< The file is of another DDF. */
#define MDA_NEWER_DBVERSION         0x9001C /**< The file is of a later version. */
#define MDA_OLDER_DBVERSION         0x9001D /**< Warning: the file is of an earlier version. */
#define MDA_NEWER_DBRELEASE         0x9001E /**< Warning: the file is of a later release. */
#define MDA_OLDER_DBRELEASE         0x9001F /**< Warning: the file is of an earlier release. */
#define MDA_UNKNOWN_NAME            0x90020 /**< The file names a type that the DDF lacks. */
#define MDA_FILE_READ_ERR           0x90021 /**< The file is unreadable, malformed or incomplete. */
#define MDA_FILE_EXISTS             0x90022 /**< Saving would overwrite a file. */
#define MDA_INTERNAL_ERR            0x90023 /**< The library contradicted itself. */
#define MDA_MODEL_NOT_EMPTY         0x90024 /**< Restoring needs an empty model. */
#define MDA_CROSS_MODEL_PTR         0x90025 /**< Warning: a pointer into another model was not saved. */
#define MDA_NOT_IND_MBLOCK          0x90026 /**< The block already belongs to an entity. */
#define MDA_BAD_MBLOCK              0x90027 /**< A block is damaged, or its slot is not in its entity. */
#define MDA_BAD_BACKPTRS            0x90028 /**< Back pointers and pointer fields disagree. */
#define MDA_NO_MORE_PTR             0x90029 /**< The entity number is beyond what tables can hold. */
#define MDA_DUPLICATE_ENTLIST_ENTRY 0x9002A /**< The entity is in a list of the set already. */
#define MDA_PTR_ALREADY_CREATED     0x9002B /**< The number is not reserved. */
#define MDA_MODELS_DIFFER           0x9002C /**< Renumbering cannot cross models. */
#define MDA_ENTITY_NOT_DELETED      0x9002D /**< The new number is not reserved. */
#define MDA_NOLONGER_SUPPORTED      0x9002E /**< #MDA_INVALIDATE needs #MDA_NO_DELAYED_WRITE. */
#define MDA_COUNT_OVERFLOW          0x9002F /**< A field counts more elements than its block holds. */
#define MDA_UNSAVABLE_ARRAY         0x90030 /**< A null array could not be told from an element. */
/** @} */

/** @name Statuses without a text
 * @{ */
#define MDA_NO_TF       0x9FFFB /**< The DDF has no such type and form. */
#define MDA_END_OF_LIST 0x9FFFC /**< An entity list is exhausted. */
#define MDA_SKIP_SUBENT 0x9FFFD /**< A field callback declines to enter a sub-entity. */
#define MDA_STOP        0x9FFFE /**< A callback ends a traversal. */
/** @} */

#endif /* VYX_MDA_BASE_H */
