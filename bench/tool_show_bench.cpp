// `velkfile show`, as a user runs it, at 1,000 to 100,000 bound properties,
// next to the floor of a process that reads the same file once and writes
// it out (cat) in the same run. Both write into a file of the scratch
// directory. Time per byte staying flat from one size to the next is linear
// growth; the ratio to the floor is what the tool adds to reading the file.
// Each also reports the largest resident set of one more run (peak_MiB),
// beside the file's size (file_MiB), where GNU time is installed to tell
// it: a spawned process counts the resident set of the one that spawned it
// until it starts its program, so the measured program is started from a
// small one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bound_package.h"
#include "scratch_directory.h"

extern char** environ;

namespace {

// A package of `count` bound properties in a scratch directory of its own,
// with the file the program under measure writes into beside it.
class CBoundPackage {
 public:
  explicit CBoundPackage(unsigned count) : m_path(m_scratch.File("Package.pkg")) {
    const std::string text = velkfile::bench::BoundPackageText(count);
    std::ofstream(m_path, std::ios::binary) << text;
    m_size = text.size();
  }

  const std::string& Path() const { return m_path; }
  std::string Sink() const { return m_scratch.File("out"); }
  std::size_t Size() const { return m_size; }

 private:
  velkfile::bench::CScratchDirectory m_scratch;
  std::string m_path;
  std::size_t m_size = 0;
};

// Runs `args` with standard output into `sink`; false unless it exits 0.
bool RunToFile(const std::vector<std::string>& args, const std::string& sink) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, sink.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr const char* kGnuTime = "/usr/bin/time";

// The largest resident set, in KiB, of one run of `args`; nullopt where it
// cannot be told.
std::optional<double> PeakKiB(const std::vector<std::string>& args, const CBoundPackage& file) {
  if (access(kGnuTime, X_OK) != 0) return std::nullopt;
  const std::string report = file.Sink() + ".peak";
  std::vector<std::string> timed = {kGnuTime, "-f", "%M", "-o", report};
  timed.insert(timed.end(), args.begin(), args.end());
  double kib = 0;
  if (!RunToFile(timed, file.Sink()) || !(std::ifstream(report) >> kib)) return std::nullopt;
  return kib;
}

void RunEach(benchmark::State& state, const std::vector<std::string>& command) {
  const CBoundPackage file(static_cast<unsigned>(state.range(0)));
  std::vector<std::string> args = command;
  args.push_back(file.Path());
  for (auto _ : state) {
    if (!RunToFile(args, file.Sink())) state.SkipWithError("the program failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.Size()));
  constexpr double kKiBPerMiB = 1024;
  state.counters["file_MiB"] = static_cast<double>(file.Size()) / (kKiBPerMiB * kKiBPerMiB);
  if (const std::optional<double> peak = PeakKiB(args, file)) {
    state.counters["peak_MiB"] = *peak / kKiBPerMiB;
  }
}

void BM_ReadOnceFloor(benchmark::State& state) {
  RunEach(state, {"/bin/cat"});
}

void BM_Show(benchmark::State& state) {
  RunEach(state, {VELKFILE_TOOL_PATH, "show"});
}

void BM_ShowJson(benchmark::State& state) {
  RunEach(state, {VELKFILE_TOOL_PATH, "show", "--json"});
}

void BM_Check(benchmark::State& state) {
  RunEach(state, {VELKFILE_TOOL_PATH, "check"});
}

}  // namespace

BENCHMARK(BM_ReadOnceFloor)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Show)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ShowJson)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Check)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
