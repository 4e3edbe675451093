#ifndef VELKFILE_CXX_STANDARD_H_
#define VELKFILE_CXX_STANDARD_H_

// The C++ headers need C++17; the package files put no -std= flag on their
// users, so that C hosts can use them too. C hosts, and hosts built with a
// different C++ compiler than the library, include velkfile/velkfile_c.h.
#if defined(_MSVC_LANG)
#define VELKFILE_CPLUSPLUS _MSVC_LANG
#else
#define VELKFILE_CPLUSPLUS __cplusplus
#endif
#if VELKFILE_CPLUSPLUS < 201703L
#error "the velkfile C++ headers need C++17 (-std=c++17); C hosts include velkfile/velkfile_c.h"
#endif
#undef VELKFILE_CPLUSPLUS

#endif  // VELKFILE_CXX_STANDARD_H_
