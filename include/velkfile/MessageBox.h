#ifndef VELKFILE_MESSAGEBOX_H_
#define VELKFILE_MESSAGEBOX_H_

// The library shows a message when a write to a package or backup file fails
// and the operation carries on (see CVELKFile::WriteBKPContents and
// CVELKFile::CreateBKPFile). A host decides how that message reaches the
// user by installing a handler.

#include <functional>

#include "velkfile/cxx_standard.h"
#include "velkfile/export.h"

namespace velkfile {

// Button style for a message with a single OK button.
inline constexpr unsigned int kMessageBoxOk = 0;

// Receives the message text (zero-terminated), the button style and the help
// context. Its result is what AfxMessageBox returns. The call is modal: the
// operation that shows the message waits, with its files open, until the
// handler returns.
using MessageBoxHandler =
    std::function<int(const char* text, unsigned int type, unsigned int helpContext)>;

// Installs `handler` for every later message, on every thread, and returns
// the handler it replaces (empty when the default was in force). An empty
// handler restores the default: on Windows a modal message box with a single
// OK button; elsewhere the text and a line end on standard error, with the
// result 1. The handler must not call SetMessageBoxHandler itself. The
// operation that shows a message has dropped its unfinished writes by then,
// so the handler may use the library, on the same files too.
VELKFILE_API MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace velkfile

// Shows `text` through the installed handler and returns its result.
VELKFILE_API int AfxMessageBox(const char* text, unsigned int type = velkfile::kMessageBoxOk,
                               unsigned int helpContext = 0);

#endif  // VELKFILE_MESSAGEBOX_H_
