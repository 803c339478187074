/**
 * @file
 * Module `fmt`: the named directives of extended templates.
 *
 * Write `%<NAME>` in any extended template (see mpm.h), such as the format of mpm_Printf():
 *
 * | Name           | Argument          | Example                        |
 * |----------------|-------------------|--------------------------------|
 * | `TF`           | a TF              | `110:0`, or `110:*` for any    |
 * | `DTF`          | `const DdfDtf *`  | `iges:110:0`                   |
 * | `PTR`          | a `db_ptr`        | `#1:5`                         |
 * | `PTR2`         | a `db_ptr`        | `0x200000000000005`            |
 * | `lld`, `llx`   | an `int64_t`      | `255`, `ff`                    |
 * | `OrigDesc`     | a `db_ptr`        | `IGES 110:0 Line DE#27`        |
 * | `CurDate`      | none              | `Fri, Mar  4, 2016`            |
 * | `CurTime`      | none              | `15:16:24`                     |
 * | `ElapsedCPU`   | none              | `25:02:05`                     |
 * | `ElapsedClock` | none              | `25:02:05`                     |
 * | `ErrorSummary` | none              | how often each message came    |
 * | `ModelList`    | none              | the current model's counts     |
 *
 * Each text is made of this module's messages, so a message-table file can reword it. A client
 * replaces a directive by registering another callback under its name.
 */
#ifndef VYX_FMT_H
#define VYX_FMT_H

#include <stdarg.h>

#include <vyx/export.h>
#include <vyx/mpm.h>

VYX_BEGIN_DECLS

/** @name Messages
 * @{ */
#define FMT_CURDATE      0xD0001 /**< Weekday, month, day and year. */
#define FMT_CURTIME      0xD0002 /**< The time of day. */
#define FMT_ERRORTOTAL   0xD0003 /**< How often a message was issued. */
#define FMT_ERRORISSUE   0xD0004 /**< For clients: when it was suppressed. */
#define FMT_ERRORTERM    0xD0005 /**< Ends a line of the error summary. */
#define FMT_NOERROR      0xD0006 /**< The summary of no messages. */
#define FMT_ERRORSUMMARY 0xD0007 /**< The counts of the five levels. */
#define FMT_ELAPSEDTIME  0xD0008 /**< Hours, minutes and seconds. */
#define FMT_TF           0xD0009 /**< Type and form, as texts. */
#define FMT_PTR          0xD000A /**< Model and entity number. */
#define FMT_TEST         0xD000B /**< For clients: a TF and a `db_ptr`. */
#define FMT_PTR2         0xD000C /**< A `db_ptr` in hexadecimal. */
#define FMT_DTF          0xD000D /**< DDF name, type and form, as texts. */
#define FMT_ENTITYHEADER 0xD000E /**< The head of the model list. */
#define FMT_ENTITYCOUNT  0xD000F /**< One type's line in it. */
#define FMT_ENTITYTOTAL  0xD0010 /**< Its foot. */
#define FMT_NOMODEL      0xD0011 /**< The list of no model. */
#define FMT_IGES_ORIG    0xD0012 /**< An origin in an IGES file. */
#define FMT_DXFI_ORIG    0xD0013 /**< An origin in a DXF file. */
#define FMT_STEP_ORIG    0xD0014 /**< An origin in a STEP file. */
#define FMT_VDAF_ORIG    0xD0015 /**< An origin in a VDAFS file. */
#define FMT_MDA_ORIG     0xD0016 /**< An origin in any other model. */
#define FMT_LD           0xD0017 /**< For clients: 32 bits in decimal. */
#define FMT_LLD          0xD0018 /**< 64 bits in decimal. */
#define FMT_LX           0xD0019 /**< For clients: 32 bits in hexadecimal. */
#define FMT_LLX          0xD001A /**< 64 bits in hexadecimal. */
/** @} */

/** Registers the module's messages and directives; part of vyx_Initialize(). Returns 0. */
VYX_API int fmt_Initialize(int options);

/** @name Directives
 * Each is an MpmDirectiveCallback that appends to MpmDirective::result and returns 0. Flags, width
 * and precision have no effect.
 * @{ */

/** `TF`. A type or form of #DDF_ANY_FORM prints as "*". */
VYX_API int fmt__GetTF(int options, MpmDirective *directive, va_list *args);

/** `DTF`. The name of a NULL DDF prints as "NULL", and a NULL DTF as "NULL:NULL:NULL". */
VYX_API int fmt__GetDTF(int options, MpmDirective *directive, va_list *args);

/** `PTR`, which need not name an entity. */
VYX_API int fmt__GetPTR(int options, MpmDirective *directive, va_list *args);

/** `PTR2`, likewise. */
VYX_API int fmt__GetPTR2(int options, MpmDirective *directive, va_list *args);

/** `lld`. */
VYX_API int fmt__Getlld(int options, MpmDirective *directive, va_list *args);

/** `llx`. */
VYX_API int fmt__Getllx(int options, MpmDirective *directive, va_list *args);

/**
 * `OrigDesc`: the entity's origin, in the terms of the format that the origin's DDF is named after.
 * That model is current meanwhile. The text is empty if there is no origin or it cannot be read; a
 * failed lock leaves its message on the stack.
 */
VYX_API int fmt__GetOrig(int options, MpmDirective *directive, va_list *args);

/** `CurDate`, local and in English. */
VYX_API int fmt__GetCurDate(int options, MpmDirective *directive, va_list *args);

/** `CurTime`, local. */
VYX_API int fmt__GetCurTime(int options, MpmDirective *directive, va_list *args);

/** `ElapsedCPU`: the processor clock since vyx_ResetElapsedTime(). */
VYX_API int fmt__GetElapsedCPU(int options, MpmDirective *directive, va_list *args);

/** `ElapsedClock`: the calendar time since then. */
VYX_API int fmt__GetElapsedClock(int options, MpmDirective *directive, va_list *args);

/** `ErrorSummary`: each issued message's count and template, by code, then the level counts. */
VYX_API int fmt__GetErrorSummary(int options, MpmDirective *directive, va_list *args);

/** `ModelList`: how many entities of each type the current model has. */
VYX_API int fmt__GetModelList(int options, MpmDirective *directive, va_list *args);

/** @} */

VYX_END_DECLS

#endif /* VYX_FMT_H */
