// The backup block operations on 100,000 lines of 80 characters, each next to
// the floor of moving the same bytes once through the platform layer in the
// same run: a durable replace for writes, one whole read for reads.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/file_system.h"
#include "scratch_directory.h"
#include "stream/stdio_file.h"
#include "velkfile/VELKFile.h"

namespace {

namespace platform = velkfile::platform;
namespace stream = velkfile::stream;

constexpr int kLines = 100'000;
constexpr std::size_t kWidth = 80;

class CBenchFiles {
 public:
  CBenchFiles() {
    package = m_scratch.File("Water.pkg");
    backup = m_scratch.File("Water.bkp");
    floor = m_scratch.File("floor");
    const std::string fields = "[Property Package Details]\r\nObject Type=3\r\n";
    std::string block = "[Begin BKP File]";
    for (int i = 0; i < kLines; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(kWidth, 'x');
      lines.Add(CStringA(std::string_view(line)));
      block += "\r\n" + line;
      backupBytes += line + "\r\n";
    }
    packageBytes = fields + block + "\r\n[End BKP File]";
    if (!platform::ReplaceFile(package, packageBytes).ok()) throw std::runtime_error("setup");
  }

  std::string package, backup, floor;
  CStringArray lines;
  std::string packageBytes, backupBytes;

 private:
  velkfile::bench::CScratchDirectory m_scratch;
};

CBenchFiles& Files() {
  static CBenchFiles files;
  return files;
}

void CountBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Freeing the caller's array is the caller's cost, not the read's.
void FreeUntimed(benchmark::State& state, CStringArray& lines) {
  state.PauseTiming();
  lines.RemoveAll();
  state.ResumeTiming();
}

void BM_WriteBKPContents(benchmark::State& state) {
  CBenchFiles& files = Files();
  CVELKFile package(files.package.c_str());
  for (auto _ : state) {
    if (package.WriteBKPContents(files.lines) != 1) state.SkipWithError("write failed");
  }
  CountBytes(state, files.packageBytes.size());
}

void BM_FloorReplaceFile(benchmark::State& state) {
  CBenchFiles& files = Files();
  for (auto _ : state) {
    if (!platform::ReplaceFile(files.floor, files.packageBytes).ok()) state.SkipWithError("floor");
  }
  CountBytes(state, files.packageBytes.size());
}

// Not durable: the bytes reach the system's cache and nothing waits for the
// disk, so this shows what the sync of a replace costs.
void BM_FloorPlainWrite(benchmark::State& state) {
  CBenchFiles& files = Files();
  if (!platform::ReplaceFile(files.floor, files.packageBytes).ok()) state.SkipWithError("setup");
  for (auto _ : state) {
    platform::COutputFile out;
    if (!out.Open(files.floor).ok() || !out.Write(files.packageBytes).ok() || !out.Close().ok()) {
      state.SkipWithError("floor");
    }
  }
  CountBytes(state, files.packageBytes.size());
}

void BM_ReadBKPContents(benchmark::State& state) {
  CBenchFiles& files = Files();
  CVELKFile package(files.package.c_str());
  for (auto _ : state) {
    CStringArray lines;
    if (package.ReadBKPContents(lines) != 1 || lines.GetSize() != kLines) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(lines);
    FreeUntimed(state, lines);
  }
  CountBytes(state, files.packageBytes.size());
}

// What no reader of lines into an array can avoid: one string per line,
// copied into the caller's array.
void BM_FloorArrayOfLines(benchmark::State& state) {
  CBenchFiles& files = Files();
  for (auto _ : state) {
    CStringArray lines;
    for (INT_PTR i = 0; i < kLines; ++i) lines.Add(files.lines[i]);
    benchmark::DoNotOptimize(lines);
    FreeUntimed(state, lines);
  }
  CountBytes(state, files.packageBytes.size());
}

void BM_FloorReadWholeFile(benchmark::State& state) {
  CBenchFiles& files = Files();
  for (auto _ : state) {
    std::string contents;
    if (!platform::ReadWholeFile(files.package, contents).ok()) state.SkipWithError("floor");
    benchmark::DoNotOptimize(contents);
  }
  CountBytes(state, files.packageBytes.size());
}

void BM_CreateBKPFile(benchmark::State& state) {
  CBenchFiles& files = Files();
  CVELKFile package(files.package.c_str());
  for (auto _ : state) {
    if (package.CreateBKPFile(files.backup.c_str()) != 1) state.SkipWithError("copy failed");
  }
  CountBytes(state, files.backupBytes.size());
}

// The least a copy must do: read the package once and replace the backup
// with its lines once.
void BM_FloorReadThenReplace(benchmark::State& state) {
  CBenchFiles& files = Files();
  for (auto _ : state) {
    std::string contents;
    if (!platform::ReadWholeFile(files.package, contents).ok() ||
        !platform::ReplaceFile(files.floor, files.backupBytes).ok()) {
      state.SkipWithError("floor");
    }
    benchmark::DoNotOptimize(contents);
  }
  CountBytes(state, files.backupBytes.size());
}

// The stream's buffer: many small WriteString calls against one Write of the
// same bytes, both pushed to the system and then discarded, so that no sync
// hides the difference.
template <typename Write>
void BenchStreamWrites(benchmark::State& state, const Write& write) {
  using stream::CStdioFile;
  CBenchFiles& files = Files();
  for (auto _ : state) {
    CStdioFile stream;
    if (!stream.Open(files.floor.c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite)) {
      state.SkipWithError("open");
    }
    write(stream, files);
    stream.Flush();
    stream.Abort();
  }
  CountBytes(state, files.backupBytes.size());
}

void BM_StreamWriteStringPieces(benchmark::State& state) {
  BenchStreamWrites(state, [](stream::CStdioFile& stream, const CBenchFiles& files) {
    for (INT_PTR i = 0; i < kLines; ++i) {
      stream.WriteString(files.lines[i].GetString());
      stream.WriteString("\r\n");
    }
  });
}

void BM_StreamOneWrite(benchmark::State& state) {
  BenchStreamWrites(state, [](stream::CStdioFile& stream, const CBenchFiles& files) {
    stream.Write(files.backupBytes.data(), static_cast<unsigned>(files.backupBytes.size()));
  });
}

// Wall time, since a durable write spends its time waiting for the disk.
BENCHMARK(BM_WriteBKPContents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReplaceFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorPlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBKPContents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorArrayOfLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateBKPFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadThenReplace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamWriteStringPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
