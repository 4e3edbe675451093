// One header-field read and one write on a typical package file, next to
// their floors: reading the same file into memory once, and one durable
// replace of the bytes the write leaves. The read also goes through two
// other INI readers. Also many keys through one editor and one loaded text,
// whose cost per key must not grow with the count.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "floors.h"
#include "peer_readers.h"
#include "platform/file_system.h"
#include "profile/parse_cache.h"
#include "profile/profile_store.h"
#include "profile/profile_text.h"
#include "scratch_directory.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

namespace platform = velkfile::platform;
namespace profile = velkfile::profile;
namespace layout = velkfile::layout;

// About forty lines, as the host writes them, with a short backup block.
const char* const kTypicalPackage =
    "[Property Package Details]\r\n"
    "Object Type=3\r\n"
    "Property Package Name=Water\r\n"
    "Property Package Description=Steam and water from the industrial tables\r\n"
    "[Properties]\r\n"
    "Number of Properties=8\r\n"
    "Property1=Temperature\r\n"
    "Property2=Pressure\r\n"
    "Property3=Enthalpy\r\n"
    "Property4=Entropy\r\n"
    "Property5=Density\r\n"
    "Property6=Viscosity\r\n"
    "Property7=Conductivity\r\n"
    "Property8=Vapour Fraction\r\n"
    "[Temperature]\r\n"
    "CalcRoutine=CalcTemperature\r\n"
    "ObjectDisplayName=Thermo Server\r\n"
    "[Pressure]\r\n"
    "CalcRoutine=CalcPressure\r\n"
    "ObjectDisplayName=Thermo Server\r\n"
    "[Enthalpy]\r\n"
    "CalcRoutine=CalcEnthalpy\r\n"
    "ObjectDisplayName=Thermo Server\r\n"
    "[Entropy]\r\n"
    "CalcRoutine=CalcEntropy\r\n"
    "ObjectDisplayName=Thermo Server\r\n"
    "[Density]\r\n"
    "CalcRoutine=CalcDensity\r\n"
    "ObjectDisplayName=Transport Server\r\n"
    "[Flash]\r\n"
    "CalcRoutine=FlashPT\r\n"
    "ObjectDisplayName=Flash Server\r\n"
    "[Begin BKP File]\r\n"
    "version=2\r\n"
    "[Properties]\r\n"
    "Number of Properties=9\r\n"
    "units=SI\r\n"
    "tolerance=1e-9\r\n"
    "[End BKP File]";

// A scratch directory for the run, removed when the program ends.
using CScratch = velkfile::bench::CScratchDirectory;

const CScratch& Scratch() {
  static const CScratch scratch;
  return scratch;
}

std::string TypicalPackage() {
  const std::string path = Scratch().File("Water.pkg");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << kTypicalPackage;
  return path;
}

void BM_Floor_ReadWholeFile(benchmark::State& state) {
  const std::string path = TypicalPackage();
  std::string contents;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::ReadWholeFile(path, contents));
    benchmark::DoNotOptimize(contents.data());
  }
}
BENCHMARK(BM_Floor_ReadWholeFile);

// Without the clearing of the memory first that the platform's whole-file
// read does: the floor of a field read.
void BM_Floor_ReadOnce(benchmark::State& state) {
  const std::string path = TypicalPackage();
  velkfile::bench::CReadOnce read;
  for (auto _ : state) {
    if (!read.Read(path)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read.Bytes().data());
  }
}
BENCHMARK(BM_Floor_ReadOnce);

// With `firstRead`, what the parse cache keeps of the file is dropped before
// every read, so that each one loads and parses it.
void BenchReadPropPkgName(benchmark::State& state, velkfile::bench::FileAge age,
                          bool firstRead = false) {
  const velkfile::bench::CFileAge fileAge(age);
  const std::string path = TypicalPackage();
  CVELKFile package(path.c_str());
  CStringA name;
  for (auto _ : state) {
    if (firstRead) profile::ForgetLoaded(path);
    benchmark::DoNotOptimize(package.ReadPropPkgName(name));
  }
  if (name != "Water") state.SkipWithError("wrong name read");
}

// Loaded and parsed at every call, as the first read of any file is.
void BM_ReadPropPkgName(benchmark::State& state) {
  BenchReadPropPkgName(state, velkfile::bench::FileAge::kJustChanged, true);
}
BENCHMARK(BM_ReadPropPkgName);

// Not a target: an unchanged file read again, from the parse cache.
void BM_ReadPropPkgNameSettled(benchmark::State& state) {
  BenchReadPropPkgName(state, velkfile::bench::FileAge::kSettled);
}
BENCHMARK(BM_ReadPropPkgNameSettled);

// An unchanged file whose stamp proves nothing (another machine's file
// system, say): read at every call, the earlier parse used again.
void BM_ReadPropPkgNameValidated(benchmark::State& state) {
  const velkfile::bench::CRemoteFileSystem remote;
  BenchReadPropPkgName(state, velkfile::bench::FileAge::kSettled);
}
BENCHMARK(BM_ReadPropPkgNameValidated);

// Alternates between two names, so that every write is a real save.
void BM_WritePropPkgName(benchmark::State& state) {
  CVELKFile package(TypicalPackage().c_str());
  const CStringA names[] = {"Water", "Steam"};
  unsigned turn = 0;
  for (auto _ : state) {
    if (package.WritePropPkgName(names[++turn % 2]) == 0) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WritePropPkgName)->UseRealTime();

// The same write in a directory that holds `state.range(0)` other files,
// which the search for dead writers' temporary files reads through; the
// directory of its own (0) is the baseline.
void BM_WritePropPkgNameBesideFiles(benchmark::State& state) {
  const CScratch directory("velkfile-bench-crowded");
  for (long i = 0; i < state.range(0); ++i) {
    std::ofstream(directory.File("Other" + std::to_string(i) + ".pkg"), std::ios::binary);
  }
  const std::string path = directory.File("Water.pkg");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << kTypicalPackage;
  CVELKFile package(path.c_str());
  const CStringA names[] = {"Water", "Steam"};
  unsigned turn = 0;
  for (auto _ : state) {
    if (package.WritePropPkgName(names[++turn % 2]) == 0) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WritePropPkgNameBesideFiles)->Arg(0)->Arg(1000)->Arg(10000)->UseRealTime();

// The floor of a field write: one durable replace of the bytes the write
// leaves behind, alternating as the write does. Both in wall time, since a
// durable write spends its time waiting for the disk.
void BM_Floor_ReplaceSameBytes(benchmark::State& state) {
  const std::string path = TypicalPackage();
  CVELKFile package(path.c_str());
  std::string contents[2];
  const CStringA names[] = {"Water", "Steam"};
  for (unsigned turn = 0; turn < 2; ++turn) {
    if (package.WritePropPkgName(names[turn]) == 0 ||
        !platform::ReadWholeFile(path, contents[turn]).ok()) {
      state.SkipWithError("setup");
      return;
    }
  }
  unsigned turn = 0;
  for (auto _ : state) {
    if (!platform::ReplaceFile(path, contents[++turn % 2]).ok()) state.SkipWithError("replace");
  }
}
BENCHMARK(BM_Floor_ReplaceSameBytes)->UseRealTime();

// Writing the value already stored: the save is skipped.
void BM_WritePropPkgNameUnchanged(benchmark::State& state) {
  CVELKFile package(TypicalPackage().c_str());
  for (auto _ : state) {
    if (package.WritePropPkgName("Water") == 0) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WritePropPkgNameUnchanged);

// The same read through another reader, which must find the same name.
template <typename Read>
void BenchPeerFieldRead(benchmark::State& state, const Read& read) {
  const std::string path = TypicalPackage();
  std::string name;
  for (auto _ : state) {
    if (!read(path, layout::kDetailsSection, layout::kPackageNameKey, name)) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(name.data());
  }
  if (name != "Water") state.SkipWithError("wrong name read");
}

#if defined(VELKFILE_BENCH_INIH)
void BM_InihReadPropPkgName(benchmark::State& state) {
  BenchPeerFieldRead(state, velkfile::bench::InihReadValue);
}
BENCHMARK(BM_InihReadPropPkgName);
#endif

#if defined(VELKFILE_BENCH_SIMPLEINI)
void BM_SimpleIniReadPropPkgName(benchmark::State& state) {
  BenchPeerFieldRead(state, velkfile::bench::SimpleIniReadValue);
}
BENCHMARK(BM_SimpleIniReadPropPkgName);
#endif

std::string KeyName(std::int64_t i) {
  return velkfile::layout::PropertyKey(static_cast<std::uint32_t>(i));
}

// One locked load, `count` writes and one save.
void BM_EditorWritesKeys(benchmark::State& state) {
  const std::string path = Scratch().File("List.pkg");
  for (auto _ : state) {
    state.PauseTiming();
    // Removed first: the Windows build's standard library fails to overwrite.
    std::filesystem::remove(path);
    std::filesystem::copy_file(TypicalPackage(), path,
                               std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    profile::CProfileEditor editor(path);
    for (std::int64_t i = 1; i <= state.range(0); ++i) {
      const std::string key = KeyName(i);
      editor.WritePrivateProfileStringA("Properties", key.c_str(), key.c_str());
    }
    if (!editor.Save()) state.SkipWithError("save failed");
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EditorWritesKeys)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

// One load and `count` reads.
void BM_LoadedTextReadsKeys(benchmark::State& state) {
  const std::string path = Scratch().File("List" + std::to_string(state.range(0)) + ".pkg");
  {
    std::filesystem::remove(path);
    profile::CProfileEditor editor(path);
    for (std::int64_t i = 1; i <= state.range(0); ++i) {
      const std::string key = KeyName(i);
      editor.WritePrivateProfileStringA("Properties", key.c_str(), key.c_str());
    }
    editor.Save();
  }
  for (auto _ : state) {
    const profile::CProfileText text(std::string(profile::LoadForReading(path)->Bytes()));
    for (std::int64_t i = 1; i <= state.range(0); ++i) {
      benchmark::DoNotOptimize(text.Find("Properties", KeyName(i)));
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadedTextReadsKeys)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace
