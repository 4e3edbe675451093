/*
 * Writes a tag's keys through the library's profile calls, one call per key, and reads them back
 * the same way. KeyOf and SectionOf derive each key and its section from the tag and index alone,
 * so a writer and a checker agree without sharing any state.
 */
#include "support/tagged_keys.h"

#include "profile/profile_store.h"

namespace velkfile::testing {
namespace {

std::string KeyOf(const std::string& tag, int index) {
  return tag + "-" + std::to_string(index);
}

std::string SectionOf(const std::string& tag, int index) {
  return index % 2 == 0 ? "Shared" : tag;
}

}  // namespace

bool WriteTaggedKeys(const std::string& path, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string key = KeyOf(tag, i);
    const std::string section = SectionOf(tag, i);
    if (profile::WritePrivateProfileStringA(section.c_str(), key.c_str(), key.c_str(),
                                            path.c_str()) != 1) {
      return false;
    }
  }
  return true;
}

bool HasTaggedKeys(const std::string& path, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string key = KeyOf(tag, i);
    const std::string section = SectionOf(tag, i);
    char value[profile::kProfileBufferChars + 1] = {};
    profile::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value,
                                      profile::kProfileBufferChars, path.c_str());
    // An absent key reads as the empty default, which equals no key, since each holds at least a
    // dash and its index.
    if (key != value) return false;
  }
  return true;
}

}  // namespace velkfile::testing
