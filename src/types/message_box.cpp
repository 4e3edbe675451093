#include <mutex>
#include <utility>

#include "platform/system_message_box.h"
#include "velkfile/MessageBox.h"

namespace velkfile {
namespace {

// Held for the whole of a message, so that once SetMessageBoxHandler returns
// the handler it replaced is neither running nor called again. Recursive so
// that a handler may itself show a message.
std::recursive_mutex& HandlerMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

MessageBoxHandler& InstalledHandler() {
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  const std::lock_guard lock(HandlerMutex());
  return std::exchange(InstalledHandler(), std::move(handler));
}

}  // namespace velkfile

int AfxMessageBox(const char* text, unsigned int type, unsigned int helpContext) {
  const char* shown = text != nullptr ? text : "";
  const std::lock_guard lock(velkfile::HandlerMutex());
  // Called in place rather than copied, so that showing a message needs no
  // memory: it may be what ran out. The lock keeps it from being replaced
  // meanwhile.
  const velkfile::MessageBoxHandler& handler = velkfile::InstalledHandler();
  if (!handler) return velkfile::platform::ShowSystemMessageBox(shown, type);
  return handler(shown, type, helpContext);
}
