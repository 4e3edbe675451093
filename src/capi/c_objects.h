#ifndef VELKFILE_CAPI_C_OBJECTS_H_
#define VELKFILE_CAPI_C_OBJECTS_H_

// The objects behind the C interface's opaque types, and the frame every C
// function runs in: no exception crosses into C, and each failure leaves its
// cause as the thread's last error. The C interface stands on the public
// headers; the one internal interface it uses is types/failure_record.h,
// which records the thread's last failure for every layer.

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "types/failure_record.h"
#include "velkfile/VELKFile.h"
#include "velkfile/velkfile_c.h"

struct velkfile_string {
  CStringA text;
};

struct velkfile_list {
  CStringArray items;
};

struct velkfile_package {
  CVELKFile file;
};

namespace velkfile::capi {

// An argument that cannot be used as given. Raised while the arguments are
// converted, before the library's operation runs, so that nothing is
// touched; the frame below turns it into -1 (NULL where an object is made)
// with the last error VELKFILE_INVALID_ARGUMENT.
struct CUnusableArgument {
  std::string what;
};

// The text of a (pointer, length) argument. NULL stands for empty text, with
// length 0 only: with any other length it is unusable.
std::string_view TextOf(const char* text, size_t length);
// The text of a path argument, which is unusable when it holds a zero byte:
// no file has such a name.
std::string_view PathOf(const char* path, size_t length);

// Records an argument the C caller got wrong, such as a NULL handle, and
// returns -1.
int RefuseArgument(std::string_view what);

// Runs `body`, turning what it throws into -1. A library exception is
// handed to `onException` and freed here.
template <typename Body, typename OnException>
int Contained(const Body& body, const OnException& onException) {
  try {
    return body();
  } catch (CException* exception) {
    onException(*exception);
    exception->Delete();
    return -1;
  } catch (const std::bad_alloc&) {
    RecordOutOfMemory();
    return -1;
  } catch (const std::length_error&) {
    RecordOutOfMemory();
    return -1;
  } catch (const CUnusableArgument& unusable) {
    return RefuseArgument(unusable.what);
  }
}

// Runs one of the library's operations, which records its own failures,
// exceptions that it passes on included.
template <typename Body>
int CallOperation(const Body& body) {
  return Contained(body, [](const CException&) {});
}

// Runs work of the C interface itself (building strings and lists), which
// clears the last error and records what goes wrong.
template <typename Body>
int CallUtility(const Body& body) {
  detail::ClearLastFailure();
  return Contained(body, [](const CException& exception) { RecordException(exception, {}); });
}

// Creates an object for the caller, or NULL with the last error set.
template <typename Object, typename Make>
Object* Create(const Make& make) {
  Object* made = nullptr;
  CallUtility([&] {
    made = make();
    return 1;
  });
  return made;
}

}  // namespace velkfile::capi

#endif  // VELKFILE_CAPI_C_OBJECTS_H_
