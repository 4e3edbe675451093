#include "velkfile/Version.h"

// The string is compiled into the library, so it names the library that is
// loaded, whichever headers the host was built with.
const char* velkfile_version(void) {
  return VELKFILE_VERSION_STRING;
}

namespace velkfile {

const char* GetVersion() {
  return velkfile_version();
}

}  // namespace velkfile
