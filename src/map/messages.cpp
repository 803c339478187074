#include "map/internal.h"
#include "vyx/message_table.h"

namespace {

constexpr vyx::MessageTable kMessages({
    VYX_MESSAGE(MAP_INVALID_PTR, " Invalid database pointer.\n"),
    VYX_MESSAGE(MAP_NULL_MEMPTR, " Unexpected NULL memory pointer.\n"),
    VYX_MESSAGE(MAP_MALLOC_ERR, " Error allocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(MAP_REALLOC_ERR, " Error reallocating memory.\n", VYX_EXC_MEMORY),
    VYX_MESSAGE(MAP_INVALID_ARG, " Invalid argument.\n"),
    VYX_MESSAGE(MAP_INVALID_OPTIONS, " Invalid combination of options.\n"),
    VYX_MESSAGE(MAP_ALREADY_DEFINED, " Mapping \"%s\" is already defined.\n"),
    VYX_MESSAGE(MAP_UNDEFINED, " Mapping \"%s\" is not defined.\n"),
    VYX_MESSAGE(MAP_LIST_TOO_LONG, " Mapping list \"%s\" contains more than %d mappings.\n"),
    VYX_MESSAGE(
        MAP_TOO_MANY_PARAMS,
        " Too many parameters specified for \"%s\".  Maximum number of parameters is %d.\n"),
    VYX_MESSAGE(MAP_EMPTY_PARAM, " Empty parameter string.\n"),
    VYX_MESSAGE(MAP_UNKNOWN_TOKEN, " Unknown token %d passed to map_EnableMapping.\n"),
    VYX_MESSAGE(MAP_SYNTAX_ERR, " Syntax error parsing mapping parameter \"%s\".\n"),
    VYX_MESSAGE(MAP_TREE_ERR, " Error using OTM tree.\n"),
    VYX_MESSAGE(MAP_LIST_ERR, " Error using OLM tree.\n"),
    VYX_MESSAGE(MAP_NO_MAPPING, "+No mapping enabled for entity %<PTR> (%<PTR2>).\n"),
    VYX_MESSAGE(MAP_EMPTY_LIST, " Mapping list \"%s\" does not contain any entries.\n"),
    VYX_MESSAGE(MAP_NOT_DEFINED, " Mapping \"%s\" is not defined.\n"),
    VYX_MESSAGE(MAP_INCORRECT_TYPE,
                "+An incorrect type was passed into map_DispatchEntity for %<PTR> (%<PTR2>). The "
                "type expected was %<DTF>, the type found was %<DTF>.\n"),
    VYX_MESSAGE(MAP_NO_FORMS, " Could not expand forms for mapping \"%s\".\n"),
    VYX_MESSAGE(MAP_PARAM_ALREADY_DEFINED, " Mapping parameter \"%s\" is already defined.\n"),
    VYX_MESSAGE(MAP_UNDEFINED_PARAM, " Mapping parameter \"%s\" is not defined.\n"),
    VYX_MESSAGE(MAP_INTERNAL_ERR, " An internal error occurred in function %s.\n"),
    VYX_MESSAGE(MAP_FILE_DOES_NOT_EXIST, " Mapping file %s does not exist.\n"),
    VYX_MESSAGE(MAP_OPEN_ERR, " Error opening file %s.\n"),
    VYX_MESSAGE(MAP_READ_ERR, " Error reading file %s.\n"),
    VYX_MESSAGE(MAP_PARSE_ERR, " Error while parsing argument list.\n"),
    VYX_MESSAGE(MAP_NO_MODEL, " Could not determine the model number for the model name %s.\n"),
    VYX_MESSAGE(MAP_FILE_ERR, " Error on or before line %d of mapping file %s.\n"),
    VYX_MESSAGE(MAP_NOT_LISTABLE, " Mapping \"%s\" can not be made part of a mapping list.\n"),
    VYX_MESSAGE(
        MAP_CONDITIONAL_NO_MATCH,
        " Mapping \"%s\" can not be made a component of the conditional mapping, \"%s\".\n"),
    VYX_MESSAGE(MAP_HAS_PARENTS,
                "+Could not delete entity %<PTR> (%<PTR2>) in map_ProcessEntity because entity has "
                "parents.\n"),
    VYX_MESSAGE(MAP_UNEXPECTED_DTF,
                "+Expected DTF %<DTF> but found %<DTF> for %<PTR> (%<PTR2>) in map_ProcessEntity "
                "while processing output of mapping \"%s\".\n"),
    VYX_MESSAGE(MAP_NON_GENERAL_MAP,
                "+map_ProcessEntity called for %<PTR> (%<PTR2>) from mapping \"%s\" which was not "
                "defined with MAP_GENERAL.\n"),
    VYX_MESSAGE(MAP_NO_TARGET_DDF,
                "+map_ProcessEntity called for %<PTR> (%<PTR2>) from mapping \"%s\" which was "
                "defined with a target DDF of NULL.\n"),
    VYX_MESSAGE(
        MAP_NO_PROCESS_CONDITIONAL,
        "+map_ProcessEntity called for %<PTR> (%<PTR2>) from mapping \"%s\" which was defined as a "
        "conditional mapping.  map_ProcessEntity may not be called from conditional mappings.\n"),
    VYX_MESSAGE(MAP_INVOKE_NONCONDITIONAL,
                "+map_InvokeMapping called for %<PTR> (%<PTR2>) from mapping \"%s\" which was not "
                "defined as a conditional mapping.\n"),
    VYX_MESSAGE(
        MAP_CNDTL_NEST_TOO_DEEP,
        "+An attempt was made to nest conditional mappings beyond the limit for DTF, %<DTF>\n"),
});

}  // namespace

void vyx::map::installMessages() { kMessages.install(); }
