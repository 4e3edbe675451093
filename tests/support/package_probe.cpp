// Helper program for the tests: makes one write of the library on a package
// file from a process of its own, so that a test can run it under injected
// system-call failures or as another user. Usage: package_probe <write>
// <path>, where <write> is "block" (WriteBKPContents) or "field"
// (WritePropPkgName). Prints the write's result and the name of the failure
// it recorded, such as "0 lock-not-taken", and exits with 0; 2 when misused.

#include <cstdio>
#include <string_view>

#include "velkfile/Failure.h"
#include "velkfile/VELKFile.h"

namespace {

int Write(std::string_view write, CVELKFile& file) {
  if (write == "block") {
    CStringArray lines;
    lines.Add("written by the probe");
    return file.WriteBKPContents(lines);
  }
  if (write == "field") return file.WritePropPkgName("Probe");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  CVELKFile file(argv[2]);
  const int result = Write(argv[1], file);
  if (result < 0) return 2;
  std::printf("%d %s\n", result, velkfile::ErrorCodeName(velkfile::LastFailure().code));
  return 0;
}
