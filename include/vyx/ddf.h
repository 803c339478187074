/**
 * @file
 * Module `ddf`: data-definition files, the schemas of models.
 *
 * A DDF lists entity types. Each is known by a TF, a 16-bit type above a 16-bit form, and within
 * one DDF by its TFI, the TF's index in DdfRecord::typeforms. A type's layout is a run of DdfField
 * records, which describe the bytes after the 24-byte entity header one after the other.
 *
 * The queries answer from #ddf__Current, which must be set. To use another DDF for one operation,
 * store #ddf__Current in #ddf__TempDDF and in a variable of your own, set it, and set #ddf__SavedTF
 * to #DDF_NO_TF; switch back in the same way.
 *
 * A binary DDF file is a DdfFileHeader, the image of a DdfRecord, and the sections, each behind a
 * DdfSectionHeader. Integers are little-endian. Where a loaded section holds the address of a text,
 * the file holds the text's offset from the start of that section's data.
 */
#ifndef VYX_DDF_H
#define VYX_DDF_H

#include <stdint.h>

#include <vyx/export.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define DDF_NULL_MEMPTR     0x80001 /**< For clients: a pointer is NULL. */
#define DDF_INVALID_ARG     0x80002 /**< For clients: an argument is invalid. */
#define DDF_FIELD_NOT_FOUND 0x80003 /**< An array has no count field. */
#define DDF_MALLOC_ERR      0x80004 /**< Memory ran out. */
#define DDF_OPEN_ERR        0x80005 /**< The file could not be opened. */
#define DDF_READ_ERR        0x80006 /**< The file could not be read, or is damaged. */
#define DDF_VERSION_ERR     0x80007 /**< The file has another format version. */
#define DDF_ID_ERR          0x80008 /**< The file is not a binary DDF. */
#define DDF_NOT_UNION_TYPE  0x80009 /**< The field is not a union. */
#define DDF_BAD_LET_OP      0x8FFFE /**< A let program is malformed. A status without a text. */
#define DDF_NO_MATCH        0x8FFFF /**< Nothing was found. A status without a text. */
/** @} */

/** @name Type/forms
 * @{ */
#define DDF_NO_TF    0x3E803E80 /**< No type at all. */
#define DDF_ANY_TF   0x3E813E81 /**< The wildcard for every type. */
#define DDF_ANY_FORM 0x3E81     /**< The wildcard for every form of a type. */

/** The TF of a type and a form. */
#define DDF_MAKE_TF(type, form) (VYX_CAST(int16_t, type) * 0x10000 + VYX_CAST(uint16_t, form))

#define DDF_TF_TYPE(tf) VYX_CAST(int16_t, (tf) >> 16) /**< The type of a TF. */
#define DDF_TF_FORM(tf) VYX_CAST(int16_t, tf)         /**< The form of a TF. */
/** @} */

/** @name Field types
 * The values of DdfField::type, the rows of #ddf__FldData, and the events of a traversal.
 * @{ */
#define DDF_TYPE_SHORT     1  /**< `int16_t`. */
#define DDF_TYPE_INT       2  /**< `int32_t`. */
#define DDF_TYPE_LONG      3  /**< `int32_t` too. */
#define DDF_TYPE_FLOAT     4  /**< `float`. */
#define DDF_TYPE_DOUBLE    5  /**< `double`. */
#define DDF_TYPE_CHAR      6  /**< `char`. */
#define DDF_TYPE_FSTRING   7  /**< A text in place, whose length is the last dimension. */
#define DDF_TYPE_VSTRING   8  /**< A pointer to a text in a block of its own. */
#define DDF_TYPE_PTR       9  /**< A `db_ptr`. */
#define DDF_TYPE_COUNT     10 /**< An `int32_t` that sets a counter. */
#define DDF_TYPE_STRUCT    11 /**< Opens a structure or, with #DDF_FLAG_UNION, a union. */
#define DDF_TYPE_ENDSTRUCT 12 /**< Closes either. */
#define DDF_TYPE_LET       13 /**< An `int32_t` computed from counters. */
#define DDF_TYPE_UNION     14 /**< The event that begins a union. */
#define DDF_TYPE_ENDUNION  15 /**< The event that ends a union. */
#define DDF_TYPE_SUBENT    16 /**< The fields of another type, in place. */
#define DDF_TYPE_DERIVED   17 /**< A computed field. It ends the stored ones. */
#define DDF_TYPE_METHOD    18 /**< A method. It takes no room. */
#define DDF_TYPE_ENDENT    19 /**< Ends a type's records. */
/** @} */

/** @name Bits of DdfField::flags
 * @{ */
#define DDF_FLAG_ARRAY    0x01 /**< The field has dimensions. */
#define DDF_FLAG_FIXED    0x02 /**< They are constant, and the elements lie in place. */
#define DDF_FLAG_PTRFIXED 0x04 /**< A pointer to a plain block, whose length is a count field. */
#define DDF_FLAG_VARIABLE 0x08 /**< A pointer to an array block of computed dimensions. */
#define DDF_FLAG_REFANY   0x10 /**< A pointer that may refer to any type. */
#define DDF_FLAG_REFNONE  0x20 /**< A pointer that may be null. */
#define DDF_FLAG_UNION    0x40 /**< A structure record that opens a union. */
#define DDF_FLAG_UNSIZED  0x80 /**< The length comes from the block instead of from counts. */
/** @} */

/** @name Bits of DdfField::modifiers
 * What the field's declaration stated. The library only dumps them.
 * @{ */
#define DDF_MOD_ATTR      0x01 /**< Attributes. */
#define DDF_MOD_DEFAULT   0x02 /**< A default value. */
#define DDF_MOD_FUNCTION  0x04 /**< A function. */
#define DDF_MOD_RANGE     0x08 /**< A range of values. */
#define DDF_MOD_REFTYPE   0x10 /**< The types referred to. */
#define DDF_MOD_LENGTH    0x20 /**< A length. */
#define DDF_MOD_MAXLENGTH 0x40 /**< A greatest length. */
#define DDF_MOD_METHOD    0x80 /**< A method. */
/** @} */

/** @name Operators of DdfDimExpr and DdfLetOp
 * An operand below 0 stands for the counter `-operand`, any other for itself.
 * @{ */
#define DDF_OP_END      'd' /**< Ends a let program. */
#define DDF_OP_VALUE    'e' /**< `a`; in dimensions only. */
#define DDF_OP_ADD      'f' /**< `a + b`. */
#define DDF_OP_SUBTRACT 'g' /**< `a - b`. */
#define DDF_OP_MULTIPLY 'h' /**< `a * b`. */
#define DDF_OP_DIVIDE   'i' /**< `a / b`, truncated; 0 if `b` is 0. */
/** @} */

#define DDF_MAX_DIMS            4   /**< Entries of DdfField::dims. */
#define DDF_ENTITY_HAS_POINTERS 0x4 /**< In DdfRecord::ent_info: the type has pointer fields. */
#define DDF_FIRST_DEFAULT_KEY   50  /**< The default key of the first of #ddf__DefaultMap. */
#define DDF_SECTIONS            23  /**< Rows of #ddf__Sections. */

#define DDF_SIGNATURE      "VYR/Lib Binary DDF" /**< DdfFileHeader::signature. */
#define DDF_FORMAT_VERSION 100                  /**< DdfFileHeader::version. */

/** The start of a binary DDF file. */
typedef struct DdfFileHeader {
  char signature[32]; /**< #DDF_SIGNATURE; anything may follow its NUL. */
  int16_t version;    /**< #DDF_FORMAT_VERSION. */
  int16_t n_sections; /**< How many sections follow the record. */
} DdfFileHeader;

/** What precedes a section's data in the file. */
typedef struct DdfSectionHeader {
  char name[32]; /**< A name from #ddf__Sections. */
  int32_t size;  /**< Bytes of data. */
} DdfSectionHeader;

/** The description of one value of a field. */
typedef struct DdfVdesc {
  int32_t value;    /**< The value. */
  int32_t reserved; /**< Not read. */
  const char *text; /**< What it means. */
} DdfVdesc;

/** One step of a let program. */
typedef struct DdfLetOp {
  int16_t a;   /**< The first operand. */
  int16_t b;   /**< The second operand. */
  int8_t dest; /**< The counter that receives the result, negated. */
  char op;     /**< #DDF_OP_ADD to #DDF_OP_DIVIDE, or #DDF_OP_END. */
} DdfLetOp;

/** One dimension of an array. */
typedef struct DdfDimExpr {
  int16_t a;     /**< The first operand. */
  int16_t b;     /**< The second operand. */
  char op;       /**< #DDF_OP_VALUE to #DDF_OP_DIVIDE. */
  char reserved; /**< Not read. */
} DdfDimExpr;

/** One field of an entity type. Several words take their meaning from `type`. */
typedef struct DdfField {
  int32_t reserved1;  /**< Not read. */
  uint32_t modifiers; /**< #DDF_MOD_ATTR and its like. */
  int16_t name_index; /**< Into DdfRecord::fld_names; -1 without a name. */
  int16_t desc_index; /**< Into DdfRecord::fld_descs, if the field has a name. */
  /** Let: its program's index in DdfRecord::opcodes. Union: bytes between tag and member. */
  int16_t first_opcode;
  /**
   * The index of the first value description in DdfRecord::vdescs. Structure or union: how many
   * records on its end record lies. Sub-entity: its bytes.
   */
  int16_t vdesc_start;
  int16_t n_reftypes; /**< Pointer: how many TFs it may refer to. */
  /** Pointer: their index in DdfRecord::ptr_data. End of a structure: bytes to skip after it. */
  int16_t first_reftype;
  /**
   * The default value; see ddf_GetFieldDefault(). Count: how many fields it sizes. Structure or
   * union: bytes in one element. Sub-entity: an index into DdfRecord::subent_tfis. Derived and end
   * records: the index of a method.
   */
  int16_t default_key;
  int8_t type;      /**< #DDF_TYPE_SHORT and its like. */
  int8_t field_num; /**< The position in the type's records; it wraps. */
  int16_t flags;    /**< #DDF_FLAG_ARRAY and its like. */
  int8_t n_vdescs;  /**< How many value descriptions the field has. */
  int8_t n_dims;    /**< Entries of `dims` in use. */
  int8_t offset;    /**< Bytes of padding after the field's data, or after its pointer. */
  int8_t reserved2; /**< Not read. */
  /** The dimensions. In a count field, the first `a` names the counter that it sets. */
  DdfDimExpr dims[DDF_MAX_DIMS];
  int16_t reserved3; /**< Not read. */
  int32_t since;     /**< `version * 100 + release` of the first DDF with the field, or 0. */
} DdfField;

/**
 * A loaded DDF. A section that the file lacks is NULL. The words named `pad` are not read, nor are
 * the sections marked as the client's.
 */
typedef struct DdfRecord {
  char name[192];          /**< The DDF's name. */
  int32_t version;         /**< Its version. */
  int32_t release;         /**< Its release. */
  int32_t n_attrs;         /**< Entries of `attr_names`. */
  int32_t pad1;            /**< Padding. */
  const char **attr_names; /**< The names of the attribute bits. */
  void *attr_masks;        /**< The client's. */
  int32_t n_ptr_names;     /**< Entries of `ptr_names`. */
  int32_t pad2;            /**< Padding. */
  int32_t *ptr_data;       /**< For each pointer field, the TFs it may refer to, ascending. */
  const char **ptr_names;  /**< Texts for the client; NULL for a damaged one. */
  void *ptr_counts;        /**< The client's. */
  void *ptr_indices;       /**< The client's. */
  int32_t n_vdescs;        /**< Entries of `vdescs`. */
  int32_t pad3;            /**< Padding. */
  DdfVdesc *vdescs;        /**< The value descriptions of all fields. */
  int32_t reserved1;       /**< Not read. */
  int32_t pad4;            /**< Padding. */
  DdfLetOp *opcodes;       /**< The programs of all let fields. */
  int32_t reserved2;       /**< Not read. */
  int32_t pad5;            /**< Padding. */
  int32_t n_entities;      /**< Entries of `typeforms` and of each array by TFI. */
  int32_t pad6;            /**< Padding. */
  int32_t *typeforms;      /**< By TFI: the TF, ascending. */
  int32_t n_fld_names;     /**< Entries of `fld_names`. */
  int32_t pad7;            /**< Padding. */
  const char **fld_names;  /**< Field names in byte order; a member's is its path, "outer.inner". */
  int32_t n_fld_descs;     /**< Entries of `fld_descs`. */
  int32_t pad8;            /**< Padding. */
  const char **fld_descs;  /**< Field descriptions. */
  DdfField *fld_data;      /**< The records of all types. */
  int16_t *fld_indices;    /**< By TFI: the index of the first record in `fld_data`. */
  const char **ent_names;  /**< By TFI: the name, in lower case. */
  int16_t *ent_fldcnts;    /**< By TFI: the number of records. */
  const char **ent_descs;  /**< By TFI: the description. */
  void *ent_uattrs;        /**< The client's. */
  uint16_t *ent_sizes;     /**< By TFI: bytes in an image, header included. */
  uint8_t *ent_info;       /**< By TFI: #DDF_ENTITY_HAS_POINTERS. */
  int32_t reserved3;       /**< Not read. */
  int32_t pad9;            /**< Padding. */
  int16_t *subent_tfis;    /**< The TFIs of sub-entity fields. */
  void *sub_super_data;    /**< The client's. */
  void *supertype_tfs;     /**< The client's. */
  void *subtype_tfs;       /**< The client's. */
} DdfRecord;

/** A TF together with the DDF that it belongs to. */
typedef struct DdfDtf {
  DdfRecord *ddf; /**< The DDF. */
  int32_t tf;     /**< The TF. */
} DdfDtf;

/** A row of #ddf__FldData. */
typedef struct DdfFieldType {
  const char *name;        /**< As dumps show it. */
  const char *declaration; /**< How a C declaration of such a field begins. */
  int32_t size;            /**< Bytes in one element. */
  int32_t pointer_size;    /**< Bytes in the pointer to an array of a data type; otherwise 0. */
} DdfFieldType;

/** A row of #ddf__Sections. */
typedef struct DdfSectionDef {
  const char *name; /**< The name in the file. */
  int32_t number;   /**< The row, counted from 1. */
  int32_t slot;     /**< The offset of the section's pointer in DdfRecord. */
} DdfSectionDef;

VYX_API extern const DdfFieldType ddf__FldData[DDF_TYPE_ENDENT + 1]; /**< The field types. */
VYX_API extern const DdfSectionDef ddf__Sections[DDF_SECTIONS];      /**< The sections. */

/** The defaults of floats and doubles from #DDF_FIRST_DEFAULT_KEY on: 0, 1, pi, pi/2, pi/4. */
VYX_API extern const double ddf__DefaultMap[5];

VYX_API extern DdfRecord *ddf__Current; /**< The DDF that queries answer from; NULL at start-up. */
VYX_API extern DdfRecord *ddf__TempDDF; /**< What #ddf__Current was before the last switch. */
VYX_API extern int32_t ddf__SavedTF;    /**< The TF last looked up in it, or #DDF_NO_TF. */
VYX_API extern int32_t ddf__SavedTFI;   /**< That TF's TFI, or -1. */
VYX_API extern int16_t ddf__NoMatchLvl; /**< For clients; -1 at start-up. */

/** The counters that expressions read, numbered 1 to 127. Each traversal installs its own. */
VYX_API extern int32_t *ddf__Counters;

/** Registers the module's messages and leaves no DDF current. Returns 0. */
VYX_API int ddf_Initialize(int options);

/** Does nothing: loaded DDFs stay allocated. Returns 0. */
VYX_API int ddf_Terminate(int options);

/**
 * Loads a binary DDF, which stays allocated for the life of the process and does not become
 * current. The file is only read.
 *
 * Whatever the library will follow is checked here, so a file from any source is safe to use once
 * it has loaded. Structures may nest 10 deep and sub-entities 64 deep.
 *
 * @param[out] ddf  NULL on failure
 * @return 0, #DDF_OPEN_ERR, #DDF_ID_ERR, #DDF_VERSION_ERR, #DDF_READ_ERR or #DDF_MALLOC_ERR
 */
VYX_API int ddf_LoadDDF(int options, const char *file_name, DdfRecord **ddf);

/** Returns the index of a TF in an ascending array, or -1. */
VYX_API int ddf_FindTF(const int32_t *tfs, int count, int32_t tf);

/** Returns the name of a type of the current DDF. The TFI must be valid. */
static inline const char *ddf_GetTFIName(int tfi) { return ddf__Current->ent_names[tfi]; }

/** Returns the first TF with a name, given in either case, or #DDF_NO_TF. */
VYX_API int32_t ddf_GetNameTF(const char *name);

/**
 * Lists the TFs of every form of a type.
 *
 * @param[out] tfs  an array that the caller frees; NULL, with a count of 0, if there are none
 * @return 0 or #DDF_MALLOC_ERR
 */
VYX_API int ddf_ExpandForms(int type, int32_t *count, int32_t **tfs);

/**
 * Finds the DdfField::name_index of a field name.
 *
 * @param[out] number  untouched on failure
 * @return 0 or #DDF_NO_MATCH
 */
VYX_API int ddf_MakeFieldNum(const char *name, int32_t *number);

/**
 * Finds a type's field by its full name.
 *
 * @param[out] field  untouched on failure
 * @return 0, or #DDF_NO_MATCH, also for an invalid TFI
 */
VYX_API int ddf_FindTFIField(int tfi, const char *name, DdfField **field);

/**
 * Finds a type's field by its full name.
 *
 * @param[out] field  NULL on failure
 * @return 0, or #DDF_NO_MATCH, also for an unknown TF
 */
VYX_API int ddf_GetFieldFromName(const char *name, int32_t tf, DdfField **field);

/** Returns 1 if a pointer field may refer to a TF, else 0. #DDF_NO_TF stands for a null pointer. */
VYX_API int ddf_CheckFieldReftype(const DdfField *field, int32_t tf);

/**
 * Finds the count field that gives an array its first dimension.
 *
 * @param[out] count  untouched on failure
 * @return 0, or #DDF_FIELD_NOT_FOUND, also for an unknown TF
 */
VYX_API int ddf_GetPFixedCount(int32_t tf, const DdfField *array, DdfField **count);

/** Returns the DDF's own text that describes a value of a field, or NULL. */
VYX_API const char *ddf_GetFieldVdescVal(const DdfField *field, int32_t value);

/**
 * Joins with commas the names of the attributes whose bits are set in a mask.
 *
 * @param[out] text  for the caller to free; untouched on failure
 * @return 0, or the code of the growable string that ran out of memory
 */
VYX_API int ddf_GetFieldAttrDesc(int mask, char **text);

/**
 * Writes the default of one element of a data or count field, and nothing for other types.
 *
 * Integers and characters get DdfField::default_key itself. Floats and doubles get the key's entry
 * of #ddf__DefaultMap, or 0 if it has none. Pointers and counts get 0, an fstring one NUL.
 *
 * @return 0
 */
VYX_API int ddf_GetFieldDefault(const DdfField *field, void *value);

/**
 * Finds the tag that selects a union's first member, at any depth, with a name. Only what follows
 * the last "." of either name is compared.
 *
 * @param[out] tag  -1 if nothing matches
 * @return 0, #DDF_NO_MATCH or #DDF_NOT_UNION_TYPE
 */
VYX_API int ddf_GetUnionTypeByName(const DdfField *field, const char *name, int32_t *tag);

/**
 * Finds the tag that selects a union's first member, at any depth, of a field type.
 * #DDF_TYPE_UNION matches only unions; #DDF_TYPE_STRUCT matches them too.
 *
 * @param[out] tag  -1 if nothing matches
 * @return 0, #DDF_NO_MATCH or #DDF_NOT_UNION_TYPE
 */
VYX_API int ddf_GetUnionTypeByType(const DdfField *field, int type, int32_t *tag);

/** Describes a field record on standard output; NULL prints nothing. Returns 0. */
VYX_API int ddf_DbgDumpField(int options, const DdfField *field);

/** Describes every record of a type; an unknown TF prints nothing. Returns 0. */
VYX_API int ddf_DbgDumpEntityFields(int options, int32_t tf);

/**
 * Runs a let program over #ddf__Counters. The arithmetic wraps at 32 bits.
 *
 * @param[out] value  the result of the last step, or 0 if there is none; untouched on failure
 * @return 0, or #DDF_BAD_LET_OP at an unknown operator, the steps before which have been taken
 */
VYX_API int ddf__ComputeLet(const DdfLetOp *program, int32_t *value);

VYX_END_DECLS

#endif /* VYX_DDF_H */
