#include <vyx/cfg.h>

#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(CFG_BINARY_UNSUPPORTED, " Binary Configuration files are not supported.\n"),
    VYX_MESSAGE(CFG_CB_EXP, " Close-brace (}) operator expected.\n"),
    VYX_MESSAGE(CFG_CB_INVAL, " Corresponding ({) not found.\n"),
    VYX_MESSAGE(CFG_CEQ_EXP, " Colon (:) or Equal (=) operator expected.\n"),
    VYX_MESSAGE(CFG_CLOSE_ERROR, " Error closing the file '%s'.\n"),
    VYX_MESSAGE(CFG_COP_EXP, " Comma (,) operator expected.\n"),
    VYX_MESSAGE(CFG_DATA_IGNORED,
                " Line #%ld: Data points discarded: '%s'\n"
                "Only %ld of %ld data points extracted.\n"),
    VYX_MESSAGE(CFG_D_TO_I,
                " Line #%ld: Invalid Double/Integer combination: '%s'\n"
                "Double value cast to an integer.\n"),
    VYX_MESSAGE(CFG_ENT_NOT_FOUND, " Configuration entity %s (%ld:%ld) not found.\n"),
    VYX_MESSAGE(CFG_ENT_WO_SECTION,
                " No parameter data was found for the '%s' entity.\n"
                "Normally, parameter data is not required for\n"
                "each entity, but this is the ONLY configuration\n"
                "entity in the specified DDF.\n"),
    VYX_MESSAGE(CFG_IDEN_EXP, " Identifier expected.\n"),
    VYX_MESSAGE(CFG_INVALID_DDF, " Invalid DDF specified.\n"),
    VYX_MESSAGE(CFG_INVALID_DEFAULT,
                " No section headers were found.  Unable to determine\n"
                "with which entity to associate parameters.\n"),
    VYX_MESSAGE(CFG_INVALID_COMBO, " Line #%ld: Invalid Pointer/Integer combination: '%s'\n"),
    VYX_MESSAGE(CFG_INVALID_COUNT, " Line #%ld: Invalid count value: '%s'\n"),
    VYX_MESSAGE(CFG_INVALID_MODEL, " Invalid model specified.\n"),
    VYX_MESSAGE(CFG_INVALID_NAME, " Invalid file name specified.\n"),
    VYX_MESSAGE(CFG_INVALID_SECTION,
                " Line #%ld: Invalid section name: '%s'\n"
                "No DDF entity by this name.  Parameters ignored.\n"),
    VYX_MESSAGE(CFG_I_TO_D,
                " Line #%ld: Invalid Double/Integer combination: '%s'\n"
                "Integer value cast to a double.\n"),
    VYX_MESSAGE(CFG_LOCK_ERROR, " Error locking configuration entity #%ld.\n"),
    VYX_MESSAGE(CFG_MALLOC_ERROR, " A Memory error occurred.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(CFG_MODEL_INIT_ERROR, " Error initializing configuration model.\n"),
    VYX_MESSAGE(CFG_MODEL_ALLOC_ERROR, " Error allocating configuration model.\n"),
    VYX_MESSAGE(CFG_MULT_DIM_ARRAY, " Line #%ld: Multiple dimensioned array: '%s'\n"),
    VYX_MESSAGE(CFG_NESTED_COMMENT, " Illegal nested comment\n"),
    VYX_MESSAGE(CFG_NEWLINE_STRING, " New-line in character string.\n"),
    VYX_MESSAGE(CFG_NO_ENTITIES, " The specified DDF contains no entities.\n"),
    VYX_MESSAGE(CFG_NOT_SUPPORTED,
                " This configuration DDF is not supported by Command Line Preprocessor.\n"),
    VYX_MESSAGE(CFG_NOT_UNIQUE, " Line #%ld: Non-Unique section name: '%s'\n"),
    VYX_MESSAGE(CFG_OB_EXP, " Open-brace ({) operator expected.\n"),
    VYX_MESSAGE(CFG_OB_INVAL, " Structure declaration not valid.\n"),
    VYX_MESSAGE(CFG_OPEN_ERROR, " Error opening the file '%s'.\n"),
    VYX_MESSAGE(CFG_PARAM_REDEC, " Line #%ld: Parameter redeclared within context of file: '%s'\n"),
    VYX_MESSAGE(CFG_PARSE_ERROR, " Error parsing the configuration file.\n"),
    VYX_MESSAGE(CFG_PRINT_USAGE, " Print Usage"),
    VYX_MESSAGE(CFG_PS_ERROR, " Error parsing '%s' structure.\n"),
    VYX_MESSAGE(CFG_PVAL_EXP, " Parameter value(s) expected.\n"),
    VYX_MESSAGE(CFG_RANGE_ERROR, " Value out of range.\n"),
    VYX_MESSAGE(CFG_READ_ERROR, " Error reading the file '%s'.\n"),
    VYX_MESSAGE(CFG_SECTION_MISSING,
                " The first section of this file does not have\n"
                "a configuration header token.  This token is\n"
                "necessary in configuration files with more than\n"
                "one section.\n"),
    VYX_MESSAGE(CFG_ST_ARRAY,
                " Arrays not supported within structures.\n"
                "Found array '%s' within structure '%s' on line #%ld.\n"),
    VYX_MESSAGE(CFG_TRAVERSE_ENT_ERROR, " Error traversing entity #%ld.\n"),
    VYX_MESSAGE(CFG_TRAVERSE_MODEL_ERROR, " Error traversing configuration model #%ld.\n"),
    VYX_MESSAGE(CFG_UNEXPECTED_EOF, " Line #%ld:  Unexpected EOF\n"),
    VYX_MESSAGE(CFG_UNDEFINED_SYMBOL, " Line #%ld:  Undefined symbol: '%s'\n"),
    VYX_MESSAGE(CFG_UNKNOWN_OPTION,
                " SYNTAX ERROR: %s is an unknown command line argument.\n"
                "For Usage specify -h.\n"),
    VYX_MESSAGE(CFG_UNLOCK_ERROR, " Error unlocking configuration entity #%ld.\n"),
    VYX_MESSAGE(CFG__ARRAY_ERROR, " Error processing array '%s'.\n"),
    VYX_MESSAGE(CFG__ADDL_ERROR, " Error adding node to system list.\n"),
    VYX_MESSAGE(CFG__ADDT_ERROR, " Error adding node to system tree.\n"),
    VYX_MESSAGE(CFG__DELETEL_ERROR, " Error deleting system list.\n"),
    VYX_MESSAGE(CFG__DELETET_ERROR, " Error deleting system tree.\n"),
    VYX_MESSAGE(CFG__DIM_ERROR, " Error retrieving dimension information for structure '%s'.\n"),
    VYX_MESSAGE(CFG__ERROR_RECORD, " Syntax Error: Line #%ld <%s>\n`%s`"),
    VYX_MESSAGE(CFG__ERROR_PTR, "  %s^"),
    VYX_MESSAGE(CFG__GETL_ERROR, " Error retrieving node from list.\n"),
    VYX_MESSAGE(CFG__INVALID_TYPE, " Invalid value type %d for parameter '%s'.\n"),
    VYX_MESSAGE(CFG__LIST_ERROR, " Error creating system list.\n"),
    VYX_MESSAGE(CFG__MOD_UDATA_ERROR, " Error retrieving entity reference tree.\n"),
    VYX_MESSAGE(CFG__RESETL_ERROR, " Error resetting system list cycle.\n"),
    VYX_MESSAGE(CFG__RESETT_ERROR, " Error resetting system tree cycle.\n"),
    VYX_MESSAGE(CFG__STRUCT_COUNT_ERROR,
                " Error determining the number of structure elements in the '%s' array.\n"),
    VYX_MESSAGE(CFG__TREE_ERROR, " Error creating system tree.\n"),
    VYX_MESSAGE(CFG__UNKNOWN_TYPE, " Unknown token type.\n"),
    VYX_MESSAGE(CFG_NOT_WRITABLE,
                " Entity #%ld: Value cannot be written as configuration text: '%s'\n"),
});

}  // namespace

int cfg_Initialize(int /*options*/) {
  kMessages.install();
  cfg__ModelNumbers = nullptr;
  return 0;
}
