#ifndef VELKFILE_EXPORT_H_
#define VELKFILE_EXPORT_H_

// VELKFILE_API marks what the library exports. Building the shared library
// defines VELKFILE_BUILDING; a static build defines VELKFILE_STATIC for both
// the library and its users.
#if defined(VELKFILE_STATIC)
#define VELKFILE_API
#elif defined(_WIN32)
#if defined(VELKFILE_BUILDING)
#define VELKFILE_API __declspec(dllexport)
#else
#define VELKFILE_API __declspec(dllimport)
#endif
#else
#define VELKFILE_API __attribute__((visibility("default")))
#endif

#endif  // VELKFILE_EXPORT_H_
