/* The entity types of the example, as the C structures that match write_schemas.cpp. */
#ifndef EXAMPLE_SCHEMAS_H
#define EXAMPLE_SCHEMAS_H

#include <vyx/vyx.h>

/* options.ddf: what the configuration file and the command line can set. */

#define OPTIONS_TF DDF_MAKE_TF(1, 0)
typedef struct Options {
  MdaEntityHdr header;
  double scale;
  char *mappings;
  char *output;
} Options;

/* drawing.ddf, the source. It also has notes, which no code needs to know. */

#define POLYLINE_TF DDF_MAKE_TF(1, 0)
typedef struct Polyline {
  MdaEntityHdr header;
  MDA_COUNT count;
  double **points; /* [count][2] */
} Polyline;

#define RECTANGLE_TF DDF_MAKE_TF(2, 0)
typedef struct Rectangle {
  MdaEntityHdr header;
  double corner[2];
  double size[2];
  double degrees;
} Rectangle;

#define CIRCLE_TF DDF_MAKE_TF(3, 0)
typedef struct Circle {
  MdaEntityHdr header;
  double centre[2];
  double radius;
} Circle;

#define NOTE_TF DDF_MAKE_TF(4, 0)

/* machining.ddf, the target. */

#define CUT_TF DDF_MAKE_TF(1, 0)
typedef struct Cut {
  MdaEntityHdr header;
  MDA_COUNT count;
  double **points; /* [count][2] */
} Cut;

#define HOLE_TF DDF_MAKE_TF(2, 0)
typedef struct Hole {
  MdaEntityHdr header;
  double centre[2];
  double diameter;
} Hole;

#endif /* EXAMPLE_SCHEMAS_H */
