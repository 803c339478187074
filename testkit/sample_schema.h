// One small schema with every kind of field, and the structures that match its types.
#pragma once

#include <cstdint>

#include <vyx/mda.h>

#include "testkit/schema_builder.h"

namespace vyx::testkit::sample {

/// The DDF "sample", version 3, release 2. A type's name is its structure's, in lower case.
SchemaBuilder schema();

/// The schema, loaded once and kept. The library must be running at the first call.
DdfRecord *ddf();

struct Empty {
  static constexpr int32_t kTf = DDF_MAKE_TF(1, 0);
  MdaEntityHdr header;
};

struct Point {
  static constexpr int32_t kTf = DDF_MAKE_TF(2, 0);
  MdaEntityHdr header;
  double x, y, z;
  MDA_PTR next;
};

/// Another form of the same type, without pointers.
struct Label {
  static constexpr int32_t kTf = DDF_MAKE_TF(2, 1);
  MdaEntityHdr header;
  char *text;
};

/// One field of each data type.
struct Scalars {
  static constexpr int32_t kTf = DDF_MAKE_TF(3, 0);
  MdaEntityHdr header;
  char letter;     ///< By default 'A'.
  int16_t little;  ///< By default -2.
  int32_t medium;  ///< By default 7, which is described as "seven".
  int32_t large;
  float ratio;   ///< By default 1.
  double angle;  ///< By default pi.
  char code[6];
  char *text;
  MDA_PTR point;  ///< A Point or null.
};

/// Data in each kind of array.
struct Arrays {
  static constexpr int32_t kTf = DDF_MAKE_TF(4, 0);
  MdaEntityHdr header;
  int16_t matrix[2][2];
  char codes[2][4];  ///< Two fstrings.
  MDA_COUNT n;
  MDA_COUNT twice;    ///< Let: n * 2.
  int32_t *knots;     ///< [twice]
  double **grid;      ///< [n][3]
  char **names;       ///< [n] vstrings.
  MDA_PTR *children;  ///< [n]
  int32_t *extras;    ///< Unsized.
  int16_t **triples;  ///< [unsized][3]
};

struct Style {
  int16_t colour;  ///< By default 5.
  char *layer;
};

struct Loop {
  MDA_COUNT n_edges;
  MDA_PTR *edges;  ///< [n_edges]
  Style style;
};

struct Cell {
  int32_t value;
};

/// Structures in each kind of array.
struct Structures {
  static constexpr int32_t kTf = DDF_MAKE_TF(5, 0);
  MdaEntityHdr header;
  Style sides[2];
  MDA_COUNT n;
  Loop *loops;    ///< [n]
  Cell **cells;   ///< [n][2]
  Style *extras;  ///< Unsized.
  int32_t last;
};

struct Value {
  /// A tag counts field records, so a structure among the members leaves a gap.
  enum Tag : int16_t { kNumber = 0, kText = 1, kStyle = 2, kEntity = 6 };

  int16_t tag;
  union {
    double number;
    char *text;
    Style style;
    MDA_PTR entity;
  };
};

/// Unions, alone and in arrays.
struct Unions {
  static constexpr int32_t kTf = DDF_MAKE_TF(6, 0);
  MdaEntityHdr header;
  Value value;
  MDA_COUNT n;
  Value *values;  ///< [n]
  Value *extras;  ///< Unsized.
  int32_t last;
};

/// The fields of a Point, as a sub-entity.
struct PointFields {
  double x, y, z;
  MDA_PTR next;
};

struct Composite {
  static constexpr int32_t kTf = DDF_MAKE_TF(7, 0);
  MdaEntityHdr header;
  int32_t id;
  PointFields origin;
  MDA_PTR other;
};

/// Fields that earlier versions lack.
struct Versioned {
  static constexpr int32_t kTf = DDF_MAKE_TF(8, 0);
  MdaEntityHdr header;
  int32_t first;
  int32_t added;       ///< Since 2.0.
  Style *styles;       ///< Unsized; since 3.1.
  Value value;         ///< Since 3.1.
  PointFields origin;  ///< Since 3.2.
  int32_t last;
};

}  // namespace vyx::testkit::sample
