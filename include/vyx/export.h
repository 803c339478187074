/**
 * @file
 * Linkage of the library's functions and variables.
 */
#ifndef VYX_EXPORT_H
#define VYX_EXPORT_H

/**
 * @def VYX_API
 * Marks a name that the library exports.
 */
#if !defined(_WIN32)
#define VYX_API __attribute__((visibility("default")))
#elif defined(VYX_BUILDING_LIBRARY)
#define VYX_API __declspec(dllexport)
#else
#define VYX_API __declspec(dllimport)
#endif

/**
 * @def VYX_BEGIN_DECLS
 * Opens declarations with C linkage.
 * @def VYX_END_DECLS
 * Closes them.
 */
#ifdef __cplusplus
#define VYX_BEGIN_DECLS extern "C" {
#define VYX_END_DECLS   }
#else
#define VYX_BEGIN_DECLS
#define VYX_END_DECLS
#endif

/** A conversion of a number, for macros that C and C++ compilers both take without a warning. */
#ifdef __cplusplus
#define VYX_CAST(type, value) static_cast<type>(value)
#else
#define VYX_CAST(type, value) ((type)(value))
#endif

#endif /* VYX_EXPORT_H */
