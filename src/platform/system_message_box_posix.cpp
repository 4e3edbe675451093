#include <string>

#include "platform/file_system.h"
#include "platform/system_message_box.h"

namespace velkfile::platform {

// Without a desktop the only place a message is sure to reach is the
// process's standard error.
int ShowSystemMessageBox(const char* text, unsigned int /*type*/) {
  std::string line = text != nullptr ? text : "";
  line += '\n';
  WriteToStandardError(line);
  return 1;
}

}  // namespace velkfile::platform
