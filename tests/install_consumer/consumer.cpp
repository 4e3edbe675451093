// A host program that knows the library only through its installed headers.
#include <velkfile/VELKFile.h>
#include <velkfile/Version.h>

#include <cstdio>
#include <cstring>

// The build says which standard the host asked for; the library's package
// files must not have replaced it with another.
static_assert(__cplusplus == EXPECTED_CPLUSPLUS,
              "compiled with a standard the host did not ask for");

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The installed header and the installed library are one release.
  if (std::strcmp(velkfile::GetVersion(), VELKFILE_VERSION_STRING) != 0) return 1;
  CVELKFile package(argv[1]);
  if (package.WritePropPkgName("Water") == 0) return 1;
  CStringA name = "unset";
  if (package.ReadPropPkgName(name) != 5 || name != "Water") return 1;
  std::puts(name.GetString());
  return 0;
}
