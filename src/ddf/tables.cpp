// The constants of the DDF format.

#include <cstddef>
#include <numbers>

#include <vyx/ddf.h>

static_assert(sizeof(DdfFileHeader) == 36 && offsetof(DdfFileHeader, n_sections) == 34);
static_assert(sizeof(DdfSectionHeader) == 36 && offsetof(DdfSectionHeader, size) == 32);
static_assert(sizeof(DdfVdesc) == 16 && offsetof(DdfVdesc, text) == 8);
static_assert(sizeof(DdfLetOp) == 6 && offsetof(DdfLetOp, op) == 5);
static_assert(sizeof(DdfDimExpr) == 6 && offsetof(DdfDimExpr, op) == 4);
static_assert(sizeof(DdfField) == 60 && offsetof(DdfField, type) == 22 &&
              offsetof(DdfField, dims) == 30 && offsetof(DdfField, since) == 56);
static_assert(sizeof(DdfRecord) == 456 && offsetof(DdfRecord, n_attrs) == 200 &&
              offsetof(DdfRecord, n_entities) == 304);

// clang-format off
const DdfFieldType ddf__FldData[] = {
    {"",          "",           0, 0},
    {"short",     "short     ", 2, 8},
    {"int",       "int       ", 4, 8},
    {"long",      "long      ", 4, 8},
    {"float",     "float     ", 4, 8},
    {"double",    "double    ", 8, 8},
    {"char ",     "char      ", 1, 8},
    {"fstring",   "char      ", 1, 8},
    {"vstring",   "char      ", 8, 8},
    {"ptr",       "MDA_PTR   ", 8, 8},
    {"count",     "MDA_COUNT ", 4, 0},
    {"struct",    "struct    ", 0, 0},
    {"endstruct", "} ",         0, 0},
    {"let",       "MDA_COUNT ", 4, 0},
    {"union",     "",           2, 0},
    {"endunion",  "",           0, 0},
    {"subent",    "",           0, 0},
    {"derived",   "",           0, 0},
    {"method",    "int     (*", 8, 0},
    {"endent",    "",           0, 0},
};

#define VYX_SECTION(number, name) {#name, number, offsetof(DdfRecord, name)}

const DdfSectionDef ddf__Sections[] = {
    VYX_SECTION(1, attr_names),
    VYX_SECTION(2, attr_masks),
    VYX_SECTION(3, ptr_data),
    VYX_SECTION(4, ptr_names),
    VYX_SECTION(5, ptr_counts),
    VYX_SECTION(6, ptr_indices),
    VYX_SECTION(7, vdescs),
    VYX_SECTION(8, opcodes),
    VYX_SECTION(9, typeforms),
    VYX_SECTION(10, fld_names),
    VYX_SECTION(11, fld_descs),
    VYX_SECTION(12, fld_data),
    VYX_SECTION(13, fld_indices),
    VYX_SECTION(14, ent_names),
    VYX_SECTION(15, ent_fldcnts),
    VYX_SECTION(16, ent_descs),
    VYX_SECTION(17, ent_uattrs),
    VYX_SECTION(18, ent_sizes),
    VYX_SECTION(19, ent_info),
    VYX_SECTION(20, subent_tfis),
    VYX_SECTION(21, sub_super_data),
    VYX_SECTION(22, supertype_tfs),
    VYX_SECTION(23, subtype_tfs),
};
// clang-format on

const double ddf__DefaultMap[] = {0, 1, std::numbers::pi, std::numbers::pi / 2,
                                  std::numbers::pi / 4};
