#ifndef VELKFILE_TESTS_SUPPORT_TAGGED_KEYS_H_
#define VELKFILE_TESTS_SUPPORT_TAGGED_KEYS_H_

#include <string>

namespace velkfile::testing {

// Writes `count` keys named <tag>-<i>, each holding its own name and each
// with a load and save of its own, alternately into section "Shared" and
// section <tag>, so that writers with different tags contend for one section
// and one file. False at the first write that fails.
bool WriteTaggedKeys(const std::string& path, const std::string& tag, int count);
// True when every key that WriteTaggedKeys(path, tag, count) writes reads back.
bool HasTaggedKeys(const std::string& path, const std::string& tag, int count);

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_TAGGED_KEYS_H_
