// Every calculation routine binding of a package of 2,000 properties read
// the way hosts and the tool read them, one call per field (the list, then
// two reads per property), next to the whole package read at once and the
// floor of reading the file once in the same run, and next to two other INI readers loading the
// file once and asking it for the same fields. Asking those readers one call at a time would load
// the file 4,000 times, which nobody would do with them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "floors.h"
#include "peer_readers.h"
#include "platform/file_system.h"
#include "profile/parse_cache.h"
#include "profile/profile_store.h"
#include "profile/profile_text.h"
#include "scratch_directory.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

namespace platform = velkfile::platform;
namespace layout = velkfile::layout;
namespace profile = velkfile::profile;

constexpr unsigned kProperties = 2000;
constexpr unsigned kBlockLines = 200;

struct CBinding {
  CStringA routine;
  CStringA display;
  bool operator==(const CBinding&) const = default;
};

std::string PropertyName(unsigned position) {
  return "Component " + std::to_string(position);
}

CBinding BindingOf(unsigned position) {
  return {CStringA(("Calc" + std::to_string(position)).c_str()),
          CStringA(("Thermo Server " + std::to_string(position % 7)).c_str())};
}

// The package as the tool writes one: the header fields, the list with its
// count first, one section per property, the flash binding and a backup
// block at the end.
std::string PackageText() {
  std::string text =
      "[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Mixture\r\n"
      "Property Package Description=Two thousand components\r\n[Properties]\r\n";
  const auto addLine = [&text](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\r\n");
  };
  addLine(layout::kPropertyCountKey, std::to_string(kProperties));
  for (unsigned i = 1; i <= kProperties; ++i) {
    addLine(layout::CPropertyKey(i).View(), PropertyName(i));
  }
  for (unsigned i = 1; i <= kProperties; ++i) {
    const CBinding binding = BindingOf(i);
    text.append("[").append(PropertyName(i)).append("]\r\n");
    addLine(layout::kCalcRoutineKey, binding.routine.View());
    addLine(layout::kObjectDisplayNameKey, binding.display.View());
  }
  text += "[Flash]\r\nCalcRoutine=FlashPT\r\nObjectDisplayName=Flash Server\r\n";
  text += "[Begin BKP File]";
  for (unsigned i = 0; i < kBlockLines; ++i)
    text.append("\r\nbackup line ").append(std::to_string(i));
  return text + "\r\n[End BKP File]";
}

class CBindingsFile {
 public:
  CBindingsFile() : m_path(m_scratch.File("Mixture.pkg")), m_bytes(PackageText()) {
    if (!platform::ReplaceFile(m_path, m_bytes).ok()) throw std::runtime_error("setup");
    for (unsigned i = 1; i <= kProperties; ++i) m_expected.push_back(BindingOf(i));
  }
  const std::string& Path() const { return m_path; }
  std::size_t Size() const { return m_bytes.size(); }
  // Writes the same bytes again, so that nothing read before matches it.
  void Rewrite() const {
    if (!platform::ReplaceFile(m_path, m_bytes).ok()) throw std::runtime_error("rewrite");
  }
  const std::vector<CBinding>& Expected() const { return m_expected; }

 private:
  velkfile::bench::CScratchDirectory m_scratch;
  std::string m_path;
  std::string m_bytes;
  std::vector<CBinding> m_expected;
};

const CBindingsFile& File() {
  static const CBindingsFile file;
  return file;
}

// Runs `read` as the timed work and checks, once, that it read every
// binding right.
template <typename Read>
void BenchBindings(benchmark::State& state, const Read& read) {
  const CBindingsFile& file = File();
  std::vector<CBinding> bindings;
  for (auto _ : state) {
    bindings.clear();
    if (!read(file.Path(), bindings)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bindings.data());
  }
  if (bindings != file.Expected()) state.SkipWithError("read other bindings");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Size()));
}

void BM_FloorReadOnce(benchmark::State& state) {
  const CBindingsFile& file = File();
  velkfile::bench::CReadOnce read;
  for (auto _ : state) {
    if (!read.Read(file.Path())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read.Bytes().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Size()));
}

// Packages are read long after they were written, so the file counts as
// settled; BM_ReadBindingsJustChanged and BM_ReadBindingsValidated show the
// cost where the stamp cannot prove the file unchanged.
void BenchBindingsOneCallAtATime(benchmark::State& state, velkfile::bench::FileAge age) {
  const velkfile::bench::CFileAge fileAge(age);
  File().Rewrite();
  BenchBindings(state, [](const std::string& path, std::vector<CBinding>& bindings) {
    CVELKFile package(path.c_str());
    CStringArray names;
    if (package.GetPropList(names) == 0) return false;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
      CBinding binding;
      if (package.ReadPropCalcRotnName(names[i], binding.routine) == 0 ||
          package.ReadPropCalcRotnObjDispName(names[i], binding.display) == 0) {
        return false;
      }
      bindings.push_back(binding);
    }
    return true;
  });
}

void BM_ReadBindingsOneCallAtATime(benchmark::State& state) {
  BenchBindingsOneCallAtATime(state, velkfile::bench::FileAge::kSettled);
}

// Not a target: a file changed a moment ago, read at every call.
void BM_ReadBindingsJustChanged(benchmark::State& state) {
  BenchBindingsOneCallAtATime(state, velkfile::bench::FileAge::kJustChanged);
}

// Not a target: a settled file on another machine's file system, read at
// every call.
void BM_ReadBindingsValidated(benchmark::State& state) {
  const velkfile::bench::CRemoteFileSystem remote;
  BenchBindingsOneCallAtATime(state, velkfile::bench::FileAge::kSettled);
}

// The whole package in one read, what one call per field is measured
// against.
void BM_ReadPackage(benchmark::State& state) {
  BenchBindings(state, [](const std::string& path, std::vector<CBinding>& bindings) {
    velkfile::PackageContents contents;
    if (!velkfile::ReadPackage(path, contents)) return false;
    for (const velkfile::PackageProperty& property : contents.properties) {
      bindings.push_back(
          {CStringA(property.binding.routine.value), CStringA(property.binding.display.value)});
    }
    return true;
  });
}
BENCHMARK(BM_ReadPackage)->Unit(benchmark::kMillisecond);

// Not a target: one load through the library's engine and every field read
// from it, the cost of reading the whole package at once.
void BM_OneLoadReadsBindings(benchmark::State& state) {
  BenchBindings(state, [](const std::string& path, std::vector<CBinding>& bindings) {
    const profile::CProfileText text(std::string(profile::LoadForReading(path)->Bytes()));
    const auto read = [&text](const char* section, const char* key) {
      const std::optional<std::string_view> value = text.Find(section, key);
      return value ? CStringA(*value) : CStringA(layout::kAbsentSentinel);
    };
    const auto count = static_cast<unsigned>(
        std::atoi(read(layout::kPropertiesSection, layout::kPropertyCountKey)));
    for (unsigned i = 1; i <= count; ++i) {
      const CStringA name = read(layout::kPropertiesSection, layout::PropertyKey(i).c_str());
      bindings.push_back(
          {read(name, layout::kCalcRoutineKey), read(name, layout::kObjectDisplayNameKey)});
    }
    return true;
  });
}
BENCHMARK(BM_OneLoadReadsBindings)->Unit(benchmark::kMillisecond);

#if defined(VELKFILE_BENCH_INIH)
// One parse that keeps every binding by its section's name, then the list
// looked up in them.
void BM_InihReadBindingsOneLoad(benchmark::State& state) {
  BenchBindings(state, [](const std::string& path, std::vector<CBinding>& bindings) {
    struct CParsed {
      CStringArray names;
      std::unordered_map<std::string, CBinding> bySection;
    } parsed;
    const auto handler = [](void* user, const char* section, const char* key,
                            const char* value) -> int {
      auto& into = *static_cast<CParsed*>(user);
      using velkfile::bench::SameAsciiName;
      if (SameAsciiName(section, layout::kPropertiesSection)) {
        if (SameAsciiName(key, layout::kPropertyCountKey)) {
          into.names.SetSize(static_cast<INT_PTR>(static_cast<unsigned>(std::atoi(value))));
        } else if (const unsigned position = layout::PropertyPosition(key);
                   position != 0 && position <= into.names.GetSize()) {
          into.names[static_cast<INT_PTR>(position - 1)] = CStringA(value);
        }
      } else if (SameAsciiName(key, layout::kCalcRoutineKey)) {
        into.bySection[section].routine = CStringA(value);
      } else if (SameAsciiName(key, layout::kObjectDisplayNameKey)) {
        into.bySection[section].display = CStringA(value);
      }
      return 1;
    };
    if (ini_parse(path.c_str(), handler, &parsed) < 0) return false;
    for (INT_PTR i = 0; i < parsed.names.GetSize(); ++i) {
      const auto found = parsed.bySection.find(parsed.names[i].GetString());
      if (found == parsed.bySection.end()) return false;
      bindings.push_back(found->second);
    }
    return true;
  });
}
BENCHMARK(BM_InihReadBindingsOneLoad)->Unit(benchmark::kMillisecond);
#endif

#if defined(VELKFILE_BENCH_SIMPLEINI)
void BM_SimpleIniReadBindingsOneLoad(benchmark::State& state) {
  BenchBindings(state, [](const std::string& path, std::vector<CBinding>& bindings) {
    velkfile::bench::CSimpleIniFile file;
    CStringArray names;
    if (!file.Load(path) || !velkfile::bench::SimpleIniListOf(file, names)) return false;
    for (INT_PTR i = 0; i < names.GetSize(); ++i) {
      bindings.push_back({CStringA(file.Value(names[i], layout::kCalcRoutineKey)),
                          CStringA(file.Value(names[i], layout::kObjectDisplayNameKey))});
    }
    return true;
  });
}
BENCHMARK(BM_SimpleIniReadBindingsOneLoad)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_FloorReadOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBindingsOneCallAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBindingsJustChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBindingsValidated)->Unit(benchmark::kMillisecond);

}  // namespace
