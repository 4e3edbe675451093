// The whole-package read and the checker at 1,000 to 100,000 properties,
// each bound to a routine and a display name, next to the floor of reading
// the same file once in the same run. Time per byte staying flat from one
// size to the next is linear growth.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bound_package.h"
#include "platform/file_system.h"
#include "scratch_directory.h"
#include "velkfile/Package.h"

namespace {

namespace platform = velkfile::platform;

// A package of `count` bound properties and a short block, written as the
// library writes it (header, list, one section per property, block).
class CBoundPackage {
 public:
  explicit CBoundPackage(unsigned count) : m_path(m_scratch.File("Package.pkg")) {
    const std::string text = velkfile::bench::BoundPackageText(count);
    if (!platform::ReplaceFile(m_path, text).ok()) throw std::runtime_error("cannot write");
    m_size = text.size();
  }

  const std::string& Path() const { return m_path; }
  std::size_t Size() const { return m_size; }

 private:
  velkfile::bench::CScratchDirectory m_scratch;
  std::string m_path;
  std::size_t m_size = 0;
};

void SetBytes(benchmark::State& state, const CBoundPackage& file) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.Size()));
}

void BM_ReadFloor(benchmark::State& state) {
  const CBoundPackage file(static_cast<unsigned>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    if (!platform::ReadWholeFile(file.Path(), bytes).ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  SetBytes(state, file);
}

void BM_ReadPackage(benchmark::State& state) {
  const CBoundPackage file(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    velkfile::PackageContents contents;
    if (!velkfile::ReadPackage(file.Path(), contents)) state.SkipWithError("read failed");
    if (contents.properties.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("wrong list");
    }
    benchmark::DoNotOptimize(contents.properties.data());
  }
  SetBytes(state, file);
}

void BM_CheckPackage(benchmark::State& state) {
  const CBoundPackage file(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    std::vector<velkfile::Finding> findings;
    if (!velkfile::CheckPackage(file.Path(), findings)) state.SkipWithError("check failed");
    if (!findings.empty()) state.SkipWithError("findings in a clean package");
    benchmark::DoNotOptimize(findings.data());
  }
  SetBytes(state, file);
}

BENCHMARK(BM_ReadFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPackage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPackage)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
