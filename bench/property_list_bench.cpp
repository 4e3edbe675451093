// Property list at 1,000 to 100,000 names, each next to the floor of the
// same file read (or replaced) once in the same run.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "platform/file_system.h"
#include "scratch_directory.h"
#include "velkfile/VELKFile.h"

namespace {

namespace platform = velkfile::platform;

// A package file of `count` names in a directory of its own, removed
// afterwards. The directory is on the file system that holds TMPDIR, so the
// saves pay its real sync cost.
class CPackageFile {
 public:
  explicit CPackageFile(unsigned count) {
    m_path = m_scratch.File("Package.pkg");
    CVELKFile package(m_path.c_str());
    package.WriteObjectType(3);
    package.WritePropPkgName("Benchmark package");
    CStringArray names = Names(count, 0);
    if (package.WritePropNames(names) != 1 || package.WriteNoOfProperties(count) == 0) {
      throw std::runtime_error("cannot write " + m_path);
    }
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

void BM_GetPropList(benchmark::State& state) {
  const CPackageFile file(CountOf(state));
  CVELKFile package(file.Path().c_str());
  for (auto _ : state) {
    CStringArray names;
    if (package.GetPropList(names) == 0) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(names.GetSize());
  }
  SetBytes(state, file);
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
BENCHMARK(BM_GetPropList)->Apply(Sizes);
BENCHMARK(BM_WriteFloor)->Apply(Sizes);
BENCHMARK(BM_WritePropNamesAndCount)->Apply(Sizes);
BENCHMARK(BM_WriteNoOfProperties)->Apply(Sizes);

}  // namespace
