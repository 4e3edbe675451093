#include <windows.h>

#include "platform/file_system.h"
#include "platform/system_message_box.h"

namespace velkfile::platform {

// The library has no window of its own to own the box, so it is task-modal:
// the calling thread's windows are disabled until it is dismissed, as they
// would be under a box owned by the host's main window.
int ShowSystemMessageBox(const char* text, unsigned int type) {
  const char* shown = text != nullptr ? text : "";
  constexpr UINT kModality = static_cast<UINT>(MB_TASKMODAL | MB_SETFOREGROUND);
  const int chosen = faults::Check(faults::Op::kMessageBox) != 0
                         ? 0
                         : MessageBoxA(nullptr, shown, "velkfile", type | kModality);
  if (chosen > 0) return chosen;
  // No desktop to show it on (a service, a session without a display): the
  // system answers 0, or under some emulations -1, and shows nothing. The
  // two pieces are written apart so that no memory is needed for them.
  WriteToStandardError(shown);
  WriteToStandardError("\n");
  return IDOK;
}

}  // namespace velkfile::platform
