/*
 * A small translator, to be copied: it turns a drawing into the cuts and holes that make the part.
 *
 *   translator [-s scale] [-m mappings] [-o output] drawing
 *
 * It expects its three DDFs and translator.cfg in the current directory.
 */

#include <stdlib.h>

#include <vyx/vyx.h>

#include "schemas.h"

/* Library calls give 0 or a code, and have recorded their message, so a caller only passes it on.
 */
#define TRY(call)                \
  do {                           \
    const int status_ = (call);  \
    if (status_) return status_; \
  } while (0)

#define FULL_TURN 6.283185307179586

/* The translator's own messages. Those that have no text name its mapping parameters. */

enum { CAM_MODULE = 40 };
enum { CAM_USAGE = CAM_MODULE << 16 | 1, CAM_NO_DRAWING, CAM_LARGEST_DRILL, CAM_SEGMENTS };

static const char *const texts[] = {
    " ",
    " A drawing, a mapping file and an output file are needed. Try -h.\n",
    " %s is not a saved drawing.\n",
};
static const MpmMsgDef messages[] = {
    {"USAGE", VYX_EXC_NONE, 1},
    {"NO_DRAWING", VYX_EXC_NONE, 2},
    {"LARGEST_DRILL", VYX_EXC_NONE, 0},
    {"SEGMENTS", VYX_EXC_NONE, 0},
};

static const Options *options;

/* Mappings. Each locks its input, makes an output, and hands that to map_ProcessEntity(). */

/* Makes an output from the image of an input. It fills all that it allocates, or fails. */
typedef int (*Fill)(const void *input, void *output, MapInfo *info);

static int mapEntity(db_ptr input, MapInfo *info, int32_t output_tf, Fill fill) {
  void *input_image, *output_image;
  db_ptr output;
  TRY(mda_LockEntity(0, input, &input_image));
  int status = mda_AllocateEntity2(0, info->model, output_tf, &output_image, &output);
  if (!status) {
    mda_SetOrigDbptr(0, output_image, ((MdaEntityHdr *)input_image)->orig);
    status = fill(input_image, output_image, info);
    const int unlocked = mda_UnlockEntity(status ? MDA_DELETE : MDA_MODIFIED, output);
    if (!status) status = unlocked;
  }
  TRY(mda_UnlockEntity(0, input));
  return status ? status : map_ProcessEntity(0, output, info);
}

/* Memory that is allocated through the database is swapped, copied and freed with its entity. */
static int allocatePoints(void *image, MDA_COUNT count, double ***points) {
  return mda_MallocArray(0, image, sizeof(double), (void **)points, 2, count, 2);
}

static int fillCut(const void *input, void *output, MapInfo *info) {
  const Polyline *polyline = input;
  Cut *cut = output;
  (void)info;
  cut->count = polyline->points ? polyline->count : 0;
  TRY(allocatePoints(cut, cut->count, &cut->points));
  mth_MultiplyVector(2 * cut->count, polyline->points[0], options->scale, cut->points[0]);
  return 0;
}

static int fillHole(const void *input, void *output, MapInfo *info) {
  const Circle *circle = input;
  Hole *hole = output;
  (void)info;
  mth_MultiplyVector(2, circle->centre, options->scale, hole->centre);
  hole->diameter = 2 * circle->radius * options->scale;
  return 0;
}

static int outlineRectangle(const void *input, void *output, MapInfo *info) {
  const Rectangle *rectangle = input;
  Polyline *outline = output;
  const double width = rectangle->size[0], height = rectangle->size[1];
  const double corners[5][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}};
  (void)info;
  outline->count = 5;
  TRY(allocatePoints(outline, outline->count, &outline->points));
  for (int i = 0; i < outline->count; ++i) {
    mth_RotateVector2D(FULL_TURN * rectangle->degrees / 360, corners[i], outline->points[i]);
    mth_AddVector(2, outline->points[i], rectangle->corner, outline->points[i]);
  }
  return 0;
}

static int outlineCircle(const void *input, void *output, MapInfo *info) {
  const Circle *circle = input;
  Polyline *outline = output;
  const double spoke[2] = {circle->radius, 0};
  int32_t segments;
  TRY(map_GetParameter(MAP_USE_DEFAULT, info->operation, CAM_SEGMENTS, &segments));
  if (segments < 3 || segments > 10000) return mpm__SetError(0, MAP_INVALID_ARG, MPM_ERROR);
  outline->count = segments + 1;
  TRY(allocatePoints(outline, outline->count, &outline->points));
  for (int i = 0; i < outline->count; ++i) {
    mth_RotateVector2D(FULL_TURN * i / segments, spoke, outline->points[i]);
    mth_AddVector(2, outline->points[i], circle->centre, outline->points[i]);
  }
  return 0;
}

static int polylineToCut(db_ptr entity, MapInfo *info) {
  return mapEntity(entity, info, CUT_TF, fillCut);
}

static int circleToHole(db_ptr entity, MapInfo *info) {
  return mapEntity(entity, info, HOLE_TF, fillHole);
}

static int rectangleToPolyline(db_ptr entity, MapInfo *info) {
  return mapEntity(entity, info, POLYLINE_TF, outlineRectangle);
}

static int circleToPolyline(db_ptr entity, MapInfo *info) {
  return mapEntity(entity, info, POLYLINE_TF, outlineCircle);
}

/* A condition makes nothing itself; it chooses the mapping that does. */
static int drillOrMill(db_ptr entity, MapInfo *info) {
  double largest_drill;
  void *image;
  TRY(map_GetParameter(MAP_USE_DEFAULT, info->operation, CAM_LARGEST_DRILL, &largest_drill));
  TRY(mda_LockEntity(0, entity, &image));
  const double diameter = 2 * ((Circle *)image)->radius * options->scale;
  TRY(mda_UnlockEntity(0, entity));
  return map_InvokeMapping(diameter <= largest_drill ? "drill" : "mill", entity, info);
}

/* Offers the mappings. The mapping file says which of them are used. */
static int defineMappings(MapTableRec *table, DdfRecord *drawing, DdfRecord *machining) {
  static double largest_drill = 10;
  static int32_t segments = 32;
  TRY(map__DefineParameter(0, CAM_LARGEST_DRILL, MAP_DOUBLE, &largest_drill));
  TRY(map__DefineParameter(0, CAM_SEGMENTS, MAP_LONG, &segments));

  /* Transient: these outputs are made in the target model, so committing need not copy them. */
  const int final = MAP_GENERAL | MAP_TRANSIENT;
  TRY(map_DefineMapping(final, table, "cut", drawing, POLYLINE_TF, machining, CUT_TF,
                        polylineToCut));
  TRY(map_DefineMapping(final, table, "drill", drawing, CIRCLE_TF, machining, HOLE_TF,
                        circleToHole));
  TRY(map_DefineMapping(MAP_GENERAL, table, "outline rectangle", drawing, RECTANGLE_TF, drawing,
                        POLYLINE_TF, rectangleToPolyline));
  TRY(map_DefineMapping(MAP_GENERAL, table, "outline circle", drawing, CIRCLE_TF, drawing,
                        POLYLINE_TF, circleToPolyline));
  TRY(map_DefineMappingList(0, table, "mill", "outline circle", "cut", NULL));
  TRY(map_DefineConditionalMapping(0, table, "drill or mill", drawing, CIRCLE_TF, drillOrMill,
                                   "drill", "mill", NULL));
  return map_DefineGenericMappings(MAP_GENERIC_IGNORE, table, drawing);
}

/* The steps of the job. */

/* Reads translator.cfg, overridden by the switches, which it removes from the arguments. */
static int readOptions(int argc, char **argv) {
  static DdfRecord *ddf;
  char *overrides;
  int32_t model;
  db_ptr entity;
  void *image;
  TRY(ddf_LoadDDF(0, "options.ddf", &ddf));
  TRY(cfg_PreProcessCmdLineArg(0, argc, argv, ddf, &overrides));
  const int status = cfg_ParseFile(0, ddf, "translator.cfg", overrides, &model);
  vyx_Free(0, overrides);
  TRY(status);
  TRY(cfg_GetConfigEntity(model, OPTIONS_TF, &entity));
  TRY(mda_LockEntity(0, entity, &image));
  options = image;
  if (argv[1] && options->mappings && options->output) return 0;
  return mpm__SetError(0, CAM_USAGE, MPM_ERROR);
}

/* A DDF is never freed, so the caller keeps it for good. */
static int allocateModel(const char *ddf_file, DdfRecord **ddf, int32_t *model) {
  MdaModelParams params;
  TRY(ddf_LoadDDF(0, ddf_file, ddf));
  mda_GetModelDefaults(0, &params);
  params.ddf = *ddf;
  return mda_AllocateModel(0, &params, model);
}

static int readDrawing(const char *file, int32_t model) {
  int32_t type;
  void *info;
  TRY(vyx_GetFileType(0, file, &type, &info));
  if (type == VYX_FT_IGES) vyx_Free(0, ((VyxIgesFileInfo *)info)->delimiter);
  vyx_Free(0, info);
  if (type != VYX_FT_MODEL) return mpm__SetError(0, CAM_NO_DRAWING, MPM_ERROR, file);
  return mda_RestoreModel(0, file, 1, &model);
}

/* An entity that fails leaves its message on the stack, and the others are mapped all the same. */
static int mapModel(MapTableRec *table, int32_t model) {
  MdaModelParams source;
  MapInfo info = {0};
  TRY(mda_GetModelInfo(model, &source));
  map_InitMapInfo(0, &info);
  info.table = table;
  for (int type = 0; type < source.entity_lists->n_lists; ++type) {
    TRY(map_DispatchList(0, source.entity_lists, type, &info));
  }
  return 0;
}

static void listModel(const char *file, int32_t model) {
  mda_SetCurModel(model);
  mpm_Printf("%s:\n%<ModelList>\n", file);
}

static int translate(int argc, char **argv, MapTableRec *table) {
  static DdfRecord *drawing, *machining;
  int32_t source, target;
  TRY(readOptions(argc, argv));
  TRY(allocateModel("drawing.ddf", &drawing, &source));
  TRY(allocateModel("machining.ddf", &machining, &target));
  TRY(defineMappings(table, drawing, machining));
  TRY(map_LoadMapFile(0, options->mappings, table));

  TRY(readDrawing(argv[1], source));
  listModel(argv[1], source);
  TRY(mapModel(table, source));
  TRY(mda_SaveModel(MDA_OVERWRITE, options->output, 1, &target));
  listModel(options->output, target);
  mpm_Printf("%<ErrorSummary>");
  return 0;
}

/*
 * Whether the run lost anything. A failing step returns its code, but a mapping that fails for one
 * entity only leaves its message, so the counts of the levels tell the rest. Some messages are
 * reported as errors although the result is what the user meant: "-s 2" gives an integer for a
 * double, which is read exactly. Those are taken out before the errors are judged.
 */
static const int32_t changed_nothing[] = {CFG_I_TO_D};

static int lostSomething(void) {
  int32_t errors = mpm__ErrorLevelCount[MPM_ERROR - MPM_INFO];
  for (size_t i = 0; i < sizeof changed_nothing / sizeof changed_nothing[0]; ++i) {
    const MpmErrorCount *count = otm_GetObject(OTM_QUIET, mpm__ErrorTree, &changed_nothing[i]);
    if (count) errors -= count->total;
  }
  return errors > 0 || mpm__ErrorLevelCount[MPM_FATAL - MPM_INFO] > 0;
}

int main(int argc, char **argv) {
  vyx_Initialize(0);
  vyx__Table[CAM_MODULE] = (MpmMsgTable){CAM_MODULE, 4, "CAM", texts, messages};

  MapTableRec *table = NULL;
  int status = map_CreateTable(0, &table);
  if (!status) {
    status = translate(argc, argv, table);
    map_DeleteTable(0, table);
  }

  const int failed = lostSomething();
  mpm_DumpStack(MPM_DUMP_ALL);
  vyx_Terminate(0); /* Frees the models. */
  return failed || (status && status != CFG_PRINT_USAGE) ? EXIT_FAILURE : EXIT_SUCCESS;
}
