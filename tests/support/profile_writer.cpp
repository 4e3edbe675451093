// Helper program for the tests: writes tagged keys into a profile file from a
// process of its own. Usage: profile_writer <path> <tag> <count>. Exits with
// 0 when every write succeeded.

#include <cstdlib>

#include "support/tagged_keys.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  return velkfile::testing::WriteTaggedKeys(argv[1], argv[2], std::atoi(argv[3])) ? 0 : 1;
}
