// The edit transaction at 1,000 to 100,000 properties, next to the floor of
// the same file replaced once in the same run: a transaction is one locked
// load, its edits and one save, so it should stay a small multiple of the
// floor at every size.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "scratch_directory.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"

namespace {

namespace platform = velkfile::platform;
namespace layout = velkfile::layout;

// Names that differ from one `generation` to the next, so that every
// transaction changes every name.
std::vector<std::string> Names(unsigned count, unsigned generation) {
  std::vector<std::string> names;
  names.reserve(count);
  for (unsigned i = 1; i <= count; ++i) {
    names.push_back("Component " + std::to_string(i) + " generation " + std::to_string(generation));
  }
  return names;
}

// A package of `count` properties, each bound, with a backup block.
class CPackageFile {
 public:
  explicit CPackageFile(unsigned count) : m_path(m_scratch.File("Package.pkg")) {
    velkfile::CPackageEdit edit(m_path);
    edit.Set(layout::kDetailsSection, layout::kObjectTypeKey, "3")
        .SetPropertyList(Names(count, 0))
        .EmbedBackup({"first backup line", "second backup line"});
    for (const std::string& name : Names(count, 0)) {
      edit.Set(name, layout::kCalcRoutineKey, "Routine")
          .Set(name, layout::kObjectDisplayNameKey, "Server");
    }
    if (!edit.Commit()) throw std::runtime_error(edit.CommitFailure().message);
    if (!platform::ReadWholeFile(m_path, m_bytes).ok()) {
      throw std::runtime_error("cannot read " + m_path);
    }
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
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Bytes().size()));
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

// Every name replaced, with the count, in one transaction.
void BM_EditPropertyList(benchmark::State& state) {
  const unsigned count = CountOf(state);
  const CPackageFile file(count);
  const std::vector<std::string> generations[] = {Names(count, 1), Names(count, 2)};
  unsigned round = 0;
  for (auto _ : state) {
    velkfile::CPackageEdit edit(file.Path());
    edit.SetPropertyList(generations[round++ % 2]);
    if (!edit.Commit()) state.SkipWithError("commit failed");
  }
  SetBytes(state, file);
}

// A handful of changes of every kind, a list one name shorter than the
// file's included, so that one stale name key goes and one comes back.
void BM_EditEveryKind(benchmark::State& state) {
  const unsigned count = CountOf(state);
  const CPackageFile file(count);
  std::vector<std::string> shorter = Names(count, 0);
  shorter.pop_back();
  const std::vector<std::string> lists[] = {shorter, Names(count, 0)};
  const std::string firstName = lists[1].front();
  unsigned round = 0;
  for (auto _ : state) {
    const unsigned which = round++ % 2;
    velkfile::CPackageEdit edit(file.Path());
    edit.Set(layout::kDetailsSection, layout::kPackageNameKey, "Round " + std::to_string(which))
        .RemoveKey(layout::kDetailsSection, layout::kPackageDescriptionKey)
        .RemoveSection(firstName)
        .SetPropertyList(lists[which])
        .EmbedBackup({"backup of round " + std::to_string(which)});
    if (!edit.Commit()) state.SkipWithError("commit failed");
  }
  SetBytes(state, file);
}

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WriteFloor)->Apply(Sizes);
BENCHMARK(BM_EditPropertyList)->Apply(Sizes);
BENCHMARK(BM_EditEveryKind)->Apply(Sizes);

}  // namespace
