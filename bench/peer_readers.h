#ifndef VELKFILE_BENCH_PEER_READERS_H_
#define VELKFILE_BENCH_PEER_READERS_H_

// The benchmarks' workloads done through two INI readers that hosts could
// pick instead, so that a run shows the library next to them on the same
// files. Each is compiled in only when its library was found (see
// bench/CMakeLists.txt): inih, which calls back for every entry and leaves
// the matching of names to its caller, and SimpleIni, which loads a file
// into a tree of sections and keys that is then asked for values.
//
// Both are asked exactly what the library's operations are asked: the same
// section and key names, the sentinel "Invalid" for what is absent, and
// names read into a CStringArray sized by the count.

#include <cstdlib>
#include <string>
#include <string_view>

#include "velkfile/PackageLayout.h"
#include "velkfile/Types.h"

#if defined(VELKFILE_BENCH_INIH)
#include <ini.h>
#endif
#if defined(VELKFILE_BENCH_SIMPLEINI)
// 8-bit text taken as it is, as the library takes it: no conversion, which
// is also SimpleIni's cheapest way to load.
#define SI_NO_CONVERSION
#include <SimpleIni.h>
#endif

namespace velkfile::bench {

inline bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

#if defined(VELKFILE_BENCH_INIH)

// One value by section and key: the first one met, as the library reads it.
inline bool InihReadValue(const std::string& path, const char* section, const char* key,
                          std::string& value) {
  struct CLookup {
    const char* section;
    const char* key;
    std::string* value;
    bool found;
  } lookup{section, key, &value, false};
  const auto handler = [](void* user, const char* inSection, const char* name,
                          const char* text) -> int {
    auto& state = *static_cast<CLookup*>(user);
    if (!state.found && SameAsciiName(inSection, state.section) && SameAsciiName(name, state.key)) {
      *state.value = text;
      state.found = true;
    }
    return 1;
  };
  if (ini_parse(path.c_str(), handler, &lookup) < 0) return false;
  if (!lookup.found) value = layout::kAbsentSentinel;
  return true;
}

// The list in one parse: the count sizes the array, which comes first in
// every file the library writes, and each name key fills its element.
inline bool InihPropList(const std::string& path, CStringArray& names) {
  const auto handler = [](void* user, const char* section, const char* name,
                          const char* text) -> int {
    auto& list = *static_cast<CStringArray*>(user);
    if (!SameAsciiName(section, layout::kPropertiesSection)) return 1;
    if (SameAsciiName(name, layout::kPropertyCountKey)) {
      list.SetSize(static_cast<INT_PTR>(static_cast<unsigned>(std::atoi(text))));
    } else if (const unsigned position = layout::PropertyPosition(name);
               position != 0 && position <= list.GetSize()) {
      list[static_cast<INT_PTR>(position - 1)] = CStringA(text);
    }
    return 1;
  };
  return ini_parse(path.c_str(), handler, &names) >= 0;
}

#endif  // VELKFILE_BENCH_INIH

#if defined(VELKFILE_BENCH_SIMPLEINI)

// A loaded file, asked for values by section and key.
class CSimpleIniFile {
 public:
  bool Load(const std::string& path) {
    m_ini.Reset();
    m_ini.SetUnicode(false);
    m_ini.SetMultiKey(false);
    return m_ini.LoadFile(path.c_str()) >= 0;
  }
  const char* Value(const char* section, const char* key) const {
    return m_ini.GetValue(section, key, layout::kAbsentSentinel);
  }

 private:
  CSimpleIniA m_ini;
};

inline bool SimpleIniReadValue(const std::string& path, const char* section, const char* key,
                               std::string& value) {
  CSimpleIniFile file;
  if (!file.Load(path)) return false;
  value = file.Value(section, key);
  return true;
}

// The count, then each name key in turn, as the operation reads them, from
// a file already loaded.
inline bool SimpleIniListOf(const CSimpleIniFile& file, CStringArray& names) {
  const auto count = static_cast<unsigned>(
      std::atoi(file.Value(layout::kPropertiesSection, layout::kPropertyCountKey)));
  names.SetSize(static_cast<INT_PTR>(count));
  for (unsigned position = 1; position <= count; ++position) {
    names[static_cast<INT_PTR>(position - 1)] =
        CStringA(file.Value(layout::kPropertiesSection, layout::PropertyKey(position).c_str()));
  }
  return true;
}

inline bool SimpleIniPropList(const std::string& path, CStringArray& names) {
  CSimpleIniFile file;
  return file.Load(path) && SimpleIniListOf(file, names);
}

#endif  // VELKFILE_BENCH_SIMPLEINI

}  // namespace velkfile::bench

#endif  // VELKFILE_BENCH_PEER_READERS_H_
