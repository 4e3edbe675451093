// Property list at 1,000 to 100,000 names, each next to the floor of the
// same file read (or replaced) once in the same run, and the list read next
// to the least any reader can do and to two other readers.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "floors.h"
#include "peer_readers.h"
#include "platform/file_system.h"
#include "scratch_directory.h"
#include "velkfile/VELKFile.h"

namespace {

namespace platform = velkfile::platform;
namespace layout = velkfile::layout;
using velkfile::bench::CReadOnce;
using velkfile::bench::FileAge;

// Where the count stands in section "Properties": before the names when it
// is written first, as the tool writes lists, or after them.
enum class CountPlace { kFirst, kLast };

// A package file of `count` names in a directory of its own, removed
// afterwards. The directory is on the file system that holds TMPDIR, so the
// saves pay its real sync cost.
class CPackageFile {
 public:
  explicit CPackageFile(unsigned count, CountPlace place = CountPlace::kFirst) {
    m_path = m_scratch.File("Package.pkg");
    CVELKFile package(m_path.c_str());
    package.WriteObjectType(3);
    package.WritePropPkgName("Benchmark package");
    CStringArray names = Names(count, 0);
    const bool stored =
        place == CountPlace::kFirst
            ? package.WriteNoOfProperties(count) != 0 && package.WritePropNames(names) == 1
            : package.WritePropNames(names) == 1 && package.WriteNoOfProperties(count) != 0;
    if (!stored) throw std::runtime_error("cannot write " + m_path);
    if (!platform::ReadWholeFile(m_path, m_bytes).ok()) {
      throw std::runtime_error("cannot read " + m_path);
    }
  }
  CPackageFile(const CPackageFile&) = delete;
  CPackageFile& operator=(const CPackageFile&) = delete;

  // Names that differ from one `generation` to the next, so every write of
  // them changes every key.
  static CStringArray Names(unsigned count, unsigned generation) {
    CStringArray names;
    names.SetSize(count);
    for (unsigned i = 0; i < count; ++i) {
      names[i] = CStringA(
          ("Component " + std::to_string(i + 1) + " generation " + std::to_string(generation))
              .c_str());
    }
    return names;
  }

  const std::string& Path() const { return m_path; }
  const std::string& Bytes() const { return m_bytes; }

 private:
  velkfile::bench::CScratchDirectory m_scratch;
  std::string m_path;
  std::string m_bytes;
};

unsigned CountOf(const benchmark::State& state) {
  return static_cast<unsigned>(state.range(0));
}

void SetBytes(benchmark::State& state, const CPackageFile& file) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.Bytes().size()));
}

void BM_ReadFloor(benchmark::State& state) {
  const CPackageFile file(CountOf(state));
  std::string bytes;
  for (auto _ : state) {
    if (!platform::ReadWholeFile(file.Path(), bytes).ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, file);
}

// Without the clearing of the memory first that the platform's whole-file
// read does: the floor every read below is measured against.
void BM_ReadOnceFloor(benchmark::State& state) {
  const CPackageFile file(CountOf(state));
  CReadOnce read;
  for (auto _ : state) {
    if (!read.Read(file.Path())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read.Bytes().data());
  }
  SetBytes(state, file);
}

// The next line of `bytes` from `at`, without its line end; `at` moves past
// the line end.
std::string_view NextLine(std::string_view bytes, std::size_t& at) {
  const std::size_t begin = at;
  const void* found = std::memchr(bytes.data() + begin, '\n', bytes.size() - begin);
  const std::size_t end =
      found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                       : bytes.size();
  at = end + 1;
  std::string_view line = bytes.substr(begin, end - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The bound for GetPropList: the least a reader can do that builds the same
// array. One read, one pass over the lines, one string per name assigned in
// place. It knows the layout the library writes (the count first, then the
// names in ascending order, no blanks, quotes or repeats) and checks nothing
// else, so it is not a reader of other files.
void MinimalPropList(std::string_view bytes, CStringArray& names) {
  const std::string_view header = "[Properties]";
  const std::string_view countKey = "Number of Properties=";
  const std::string_view keyPrefix = layout::kPropertyKeyPrefix;
  std::size_t at = 0;
  while (at < bytes.size() && NextLine(bytes, at) != header) {
  }
  while (at < bytes.size()) {
    const std::string_view line = NextLine(bytes, at);
    if (line.starts_with('[')) break;
    unsigned number = 0;
    if (line.starts_with(countKey)) {
      std::from_chars(line.data() + countKey.size(), line.data() + line.size(), number);
      names.SetSize(static_cast<INT_PTR>(number));
    } else if (line.starts_with(keyPrefix)) {
      const auto [end, error] =
          std::from_chars(line.data() + keyPrefix.size(), line.data() + line.size(), number);
      if (error == std::errc() && end != line.data() + line.size() && *end == '=' && number >= 1 &&
          number <= names.GetSize()) {
        const std::size_t value = static_cast<std::size_t>(end - line.data()) + 1;
        names[static_cast<INT_PTR>(number - 1)].SetString(line.substr(value));
      }
    }
  }
}

// Whether `read` builds the array GetPropList builds from `file`, so that
// no reader is measured that reads something else.
template <typename Read>
bool ReadsTheList(const CPackageFile& file, const Read& read) {
  CStringArray expected;
  CStringArray names;
  if (CVELKFile(file.Path().c_str()).GetPropList(expected) == 0 || !read(file.Path(), names) ||
      names.GetSize() != expected.GetSize()) {
    return false;
  }
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    if (names[i] != expected[i]) return false;
  }
  return true;
}

template <typename Read>
void BenchListReader(benchmark::State& state, const Read& read) {
  const CPackageFile file(CountOf(state));
  if (!ReadsTheList(file, read)) {
    state.SkipWithError("reads another list");
    return;
  }
  for (auto _ : state) {
    CStringArray names;
    if (!read(file.Path(), names)) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(names.GetSize());
  }
  SetBytes(state, file);
}

void BM_MinimalReaderBound(benchmark::State& state) {
  BenchListReader(state, [](const std::string& path, CStringArray& names) {
    CReadOnce read;
    if (!read.Read(path)) return false;
    MinimalPropList(read.Bytes(), names);
    return true;
  });
}

#if defined(VELKFILE_BENCH_INIH)
void BM_InihPropList(benchmark::State& state) {
  BenchListReader(state, velkfile::bench::InihPropList);
}
#endif

#if defined(VELKFILE_BENCH_SIMPLEINI)
void BM_SimpleIniPropList(benchmark::State& state) {
  BenchListReader(state, velkfile::bench::SimpleIniPropList);
}
#endif

void BenchGetPropList(benchmark::State& state, CountPlace place,
                      FileAge age = FileAge::kJustChanged) {
  const velkfile::bench::CFileAge fileAge(age);
  const CPackageFile file(CountOf(state), place);
  CVELKFile package(file.Path().c_str());
  for (auto _ : state) {
    CStringArray names;
    if (package.GetPropList(names) == 0) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(names.GetSize());
  }
  SetBytes(state, file);
}

void BM_GetPropList(benchmark::State& state) {
  BenchGetPropList(state, CountPlace::kFirst);
}

// Not a target: a list whose count follows the names.
// Not a target: an unchanged file read again, whose bytes the parse cache
// holds, so that only the pass over them is left.
void BM_GetPropListSettled(benchmark::State& state) {
  BenchGetPropList(state, CountPlace::kFirst, FileAge::kSettled);
}

void BM_GetPropListCountLast(benchmark::State& state) {
  BenchGetPropList(state, CountPlace::kLast);
}

void BM_WriteFloor(benchmark::State& state) {
  const CPackageFile file(CountOf(state));
  for (auto _ : state) {
    if (!platform::ReplaceFile(file.Path(), file.Bytes()).ok()) {
      state.SkipWithError("replace failed");
    }
  }
  SetBytes(state, file);
}

// Not a target: the least two updates of the file can do, as the list
// write's two calls are, each reading the file and replacing it durably.
// Beside the floor, it shows how much of the pair's cost is what any two
// safe updates pay.
void BM_TwoUpdatesFloor(benchmark::State& state) {
  const CPackageFile file(CountOf(state));
  CReadOnce read;
  for (auto _ : state) {
    for (int update = 0; update < 2; ++update) {
      if (!read.Read(file.Path()) || !platform::ReplaceFile(file.Path(), read.Bytes()).ok()) {
        state.SkipWithError("update failed");
      }
    }
  }
  SetBytes(state, file);
}

// The names and the count alternate between two values, so that both writes
// change the file and save it every time.
void BM_WritePropNamesAndCount(benchmark::State& state) {
  const unsigned count = CountOf(state);
  const CPackageFile file(count);
  CVELKFile package(file.Path().c_str());
  CStringArray generations[] = {CPackageFile::Names(count, 1), CPackageFile::Names(count, 2)};
  unsigned round = 0;
  for (auto _ : state) {
    const unsigned which = round++ % 2;
    if (package.WritePropNames(generations[which]) != 1 ||
        package.WriteNoOfProperties(count - which) == 0) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, file);
}

// Not a target: the count's own share of the pair above, a load, a scan
// for one key at the end of the list, and a save. It alternates between two
// values, so that every write saves.
void BM_WriteNoOfProperties(benchmark::State& state) {
  const unsigned count = CountOf(state);
  const CPackageFile file(count);
  CVELKFile package(file.Path().c_str());
  unsigned round = 0;
  for (auto _ : state) {
    if (package.WriteNoOfProperties(count - round++ % 2) == 0) state.SkipWithError("write failed");
  }
  SetBytes(state, file);
}

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ReadFloor)->Apply(Sizes);
BENCHMARK(BM_ReadOnceFloor)->Apply(Sizes);
BENCHMARK(BM_MinimalReaderBound)->Apply(Sizes);
BENCHMARK(BM_GetPropList)->Apply(Sizes);
#if defined(VELKFILE_BENCH_INIH)
BENCHMARK(BM_InihPropList)->Apply(Sizes);
#endif
#if defined(VELKFILE_BENCH_SIMPLEINI)
BENCHMARK(BM_SimpleIniPropList)->Apply(Sizes);
#endif
BENCHMARK(BM_GetPropListSettled)->Apply(Sizes);
BENCHMARK(BM_GetPropListCountLast)->Apply(Sizes);
BENCHMARK(BM_WriteFloor)->Apply(Sizes);
BENCHMARK(BM_TwoUpdatesFloor)->Apply(Sizes);
BENCHMARK(BM_WritePropNamesAndCount)->Apply(Sizes);
BENCHMARK(BM_WriteNoOfProperties)->Apply(Sizes);

}  // namespace
