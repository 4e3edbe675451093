#include "platform/file_system.h"
#include "platform/system_message_box.h"

namespace velkfile::platform {

// Without a desktop the only place a message is sure to reach is the
// process's standard error.
// Written in two pieces rather than joined, since a message may have to be
// shown when memory has run out; messages are shown one at a time.
int ShowSystemMessageBox(const char* text, unsigned int /*type*/) {
  WriteToStandardError(text != nullptr ? text : "");
  WriteToStandardError("\n");
  return 1;
}

}  // namespace velkfile::platform
