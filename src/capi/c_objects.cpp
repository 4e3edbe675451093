// The C interface's strings, lists, last error and message handler.

#include "capi/c_objects.h"

#include <cstring>
#include <string>
#include <utility>

#include "velkfile/Failure.h"
#include "velkfile/MessageBox.h"

namespace velkfile::capi {

// An explicit length is taken at its word, so zero bytes inside the text stay part of it. The NULL
// test must come first, because building a view from a null pointer by searching for its end is
// undefined. Callers need to be inside one of the Contained frames, since the refusal is a C++
// exception.
std::string_view TextOf(const char* text, size_t length) {
  if (text == nullptr) {
    if (length != 0) throw CUnusableArgument{"no text, for a length of " + std::to_string(length)};
    return {};
  }
  if (length == VELKFILE_TERMINATED) return text;
  return {text, length};
}

// Only a path with an explicit length can be refused here: a terminated one is measured up to its
// first zero byte and so cannot contain one. For example, the bytes 'a', 0, 'b' with length 3 are
// refused, while the same pointer with VELKFILE_TERMINATED gives "a".
std::string_view PathOf(const char* path, size_t length) {
  const std::string_view text = TextOf(path, length);
  if (text.find('\0') != std::string_view::npos) {
    throw CUnusableArgument{"the path holds a zero byte, which no file name can"};
  }
  return text;
}

// The result is the same on each call, so functions returning int can return it directly, while
// those returning a pointer ignore it and return NULL themselves.
int RefuseArgument(std::string_view what) {
  detail::RecordFailure(detail::LibraryFailure(ErrorCode::kInvalidArgument, {}, what));
  return -1;
}

}  // namespace velkfile::capi

using velkfile::LastFailure;
using velkfile::capi::CallUtility;
using velkfile::capi::Create;
using velkfile::capi::RefuseArgument;
using velkfile::capi::TextOf;

int velkfile_last_error_code(void) {
  return static_cast<int>(LastFailure().code);
}

int velkfile_last_system_error(void) {
  return LastFailure().systemError;
}

// Nothing is copied here: the text belongs to the failure record, so a caller that wants to keep
// it must copy it before a later call clears or replaces that record.
const char* velkfile_last_error_message(void) {
  return LastFailure().message.c_str();
}

const char* velkfile_last_error_path(void) {
  return LastFailure().path.c_str();
}

const char* velkfile_error_code_name(int code) {
  return velkfile::ErrorCodeName(static_cast<velkfile::ErrorCode>(code));
}

// TextOf runs inside the lambda so that an unusable argument is caught by the frame and comes out
// as NULL with the last error set.
velkfile_string* velkfile_string_new(const char* text, size_t length) {
  return Create<velkfile_string>(
      [&] { return new velkfile_string{CStringA(TextOf(text, length))}; });
}

void velkfile_string_free(velkfile_string* string) {
  delete string;
}

// Reading an output leaves the last error alone, so that the cause of the
// call that produced the output is still there to be asked for.
const char* velkfile_string_data(const velkfile_string* string, size_t* length) {
  if (string == nullptr) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = string->text.View().size();
  return string->text.GetString();
}

// The handle is checked outside the frame because the lambda dereferences it.
int velkfile_string_set(velkfile_string* string, const char* text, size_t length) {
  if (string == nullptr) return RefuseArgument("velkfile_string_set: no string");
  return CallUtility([&] {
    // The new text is complete before the assignment starts, so a refused argument leaves the old
    // text in place.
    string->text = CStringA(TextOf(text, length));
    return 1;
  });
}

velkfile_list* velkfile_list_new(void) {
  return Create<velkfile_list>([] { return new velkfile_list{}; });
}

void velkfile_list_free(velkfile_list* list) {
  delete list;
}

// -1 sets a missing list apart from an empty one, which gives 0. No last error is recorded for it.
ptrdiff_t velkfile_list_count(const velkfile_list* list) {
  return list != nullptr ? list->items.GetSize() : -1;
}

const char* velkfile_list_get(const velkfile_list* list, ptrdiff_t index, size_t* length) {
  // Cleared before the checks, so that both refusals below leave a length of 0 beside the NULL
  // result.
  if (length != nullptr) *length = 0;
  if (list == nullptr) {
    RefuseArgument("velkfile_list_get: no list");
    return nullptr;
  }
  // Valid indexes run from 0 to the size minus one: with 3 elements, 2 is the last one accepted,
  // and -1 and 3 are refused.
  if (index < 0 || index >= list->items.GetSize()) {
    RefuseArgument("velkfile_list_get: index " + std::to_string(index) + " outside the list's " +
                   std::to_string(list->items.GetSize()) + " elements");
    return nullptr;
  }
  // A reference, not a copy: the returned pointer goes into the list's own element, so it must not
  // be used after that element is changed or the list is cleared or freed.
  const CStringA& element = list->items[index];
  if (length != nullptr) *length = element.View().size();
  return element.GetString();
}

int velkfile_list_append(velkfile_list* list, const char* text, size_t length) {
  if (list == nullptr) return RefuseArgument("velkfile_list_append: no list");
  return CallUtility([&] {
    list->items.Add(CStringA(TextOf(text, length)));
    return 1;
  });
}

int velkfile_list_set(velkfile_list* list, ptrdiff_t index, const char* text, size_t length) {
  if (list == nullptr) return RefuseArgument("velkfile_list_set: no list");
  return CallUtility([&] {
    // The index is passed on without a check of its own here, unlike in velkfile_list_get. A
    // CException out of SetAt is recorded by the frame and becomes -1.
    list->items.SetAt(index, CStringA(TextOf(text, length)));
    return 1;
  });
}

int velkfile_list_clear(velkfile_list* list) {
  if (list == nullptr) return RefuseArgument("velkfile_list_clear: no list");
  return CallUtility([&] {
    list->items.RemoveAll();
    return 1;
  });
}

void velkfile_set_message_handler(velkfile_message_handler handler, void* user) {
  CallUtility([&] {
    // Stays empty when the C caller passes NULL, and the empty handler is then what gets
    // installed.
    velkfile::MessageBoxHandler installed;
    if (handler != nullptr) {
      // Both pointers are captured by value, so whatever `user` points to has to outlive the time
      // the handler is installed. The C handler gets `user` as its first argument, ahead of the
      // message's own.
      installed = [handler, user](const char* text, unsigned int type, unsigned int helpContext) {
        return handler(user, text, type, helpContext);
      };
    }
    // The function returns nothing, so a failure in this block shows only in the last error, which
    // CallUtility has cleared beforehand.
    velkfile::SetMessageBoxHandler(std::move(installed));
    return 1;
  });
}
