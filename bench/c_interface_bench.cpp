// What the C interface costs over the class it wraps: the same reads and the
// same list read of one package, through CVELKFile and through velkfile_c.h,
// in the same run. The C side adds an argument check, a try block and, for
// strings and lists, an object the caller keeps.

#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "scratch_directory.h"
#include "velkfile/VELKFile.h"
#include "velkfile/velkfile_c.h"

namespace {

constexpr unsigned kProperties = 200;

// A package with a header, `kProperties` names and a binding for each.
std::string WritePackage(const velkfile::bench::CScratchDirectory& scratch) {
  const std::string path = scratch.File("Water.pkg");
  std::ofstream out(path, std::ios::binary);
  out << "[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Water\r\n"
      << "[Properties]\r\nNumber of Properties=" << kProperties << "\r\n";
  for (unsigned i = 1; i <= kProperties; ++i) out << "Property" << i << "=P" << i << "\r\n";
  for (unsigned i = 1; i <= kProperties; ++i) out << "[P" << i << "]\r\nCalcRoutine=R\r\n";
  if (!out) throw std::runtime_error("cannot write the package");
  return path;
}

void BM_ClassReadName(benchmark::State& state) {
  const velkfile::bench::CScratchDirectory scratch;
  CVELKFile package(WritePackage(scratch).c_str());
  CStringA name;
  for (auto _ : state) benchmark::DoNotOptimize(package.ReadPropPkgName(name));
}
BENCHMARK(BM_ClassReadName);

void BM_CReadName(benchmark::State& state) {
  const velkfile::bench::CScratchDirectory scratch;
  const std::string path = WritePackage(scratch);
  velkfile_package* package = velkfile_package_new(path.data(), path.size());
  velkfile_string* name = velkfile_string_new(nullptr, 0);
  for (auto _ : state) benchmark::DoNotOptimize(velkfile_read_package_name(package, name));
  velkfile_string_free(name);
  velkfile_package_free(package);
}
BENCHMARK(BM_CReadName);

void BM_ClassGetPropList(benchmark::State& state) {
  const velkfile::bench::CScratchDirectory scratch;
  CVELKFile package(WritePackage(scratch).c_str());
  CStringArray names;
  for (auto _ : state) benchmark::DoNotOptimize(package.GetPropList(names));
}
BENCHMARK(BM_ClassGetPropList);

void BM_CGetPropList(benchmark::State& state) {
  const velkfile::bench::CScratchDirectory scratch;
  const std::string path = WritePackage(scratch);
  velkfile_package* package = velkfile_package_new(path.data(), path.size());
  velkfile_list* names = velkfile_list_new();
  for (auto _ : state) benchmark::DoNotOptimize(velkfile_get_property_list(package, names));
  velkfile_list_free(names);
  velkfile_package_free(package);
}
BENCHMARK(BM_CGetPropList);

// A read that finds nothing records why; the missing file is the case where
// that record is built from the system's words.
void BM_CReadMissingFile(benchmark::State& state) {
  const velkfile::bench::CScratchDirectory scratch;
  const std::string path = scratch.File("missing.pkg");
  velkfile_package* package = velkfile_package_new(path.data(), path.size());
  int type = 0;
  for (auto _ : state) benchmark::DoNotOptimize(velkfile_read_object_type(package, &type));
  velkfile_package_free(package);
}
BENCHMARK(BM_CReadMissingFile);

}  // namespace
