#ifndef VELKFILE_PROFILE_RUN_EDIT_H_
#define VELKFILE_PROFILE_RUN_EDIT_H_

// A run of keys of one section set in one pass over a file's bytes: what
// a list write costs without an index of every entry of the file.
//
// The pass takes the layout writers produce: the section holds the keys of
// the run in the order of the run, each once, maybe with other entries,
// comments and blank lines between them, and maybe lacking the keys from
// some point on. Anything else it leaves to the general edit (CProfileText),
// whose result it gives in every case it takes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkfile::profile {

// The views that `key` and `value` return need to last only until their
// next call.
struct CRun {
  std::string_view section;
  std::size_t count = 0;
  std::function<std::string_view(std::size_t)> key;    // trimmed keys, 0 to count - 1
  std::function<std::string_view(std::size_t)> value;  // their values
  // Which of the run's keys a stored (trimmed) key is: i when it is one name
  // with key(i) to a read, count or more for any other key. A key is told
  // this way without building key(i) for every line of a long run; entries
  // of other keys are passed by, and each of the run's must be its next one.
  std::function<std::size_t(std::string_view stored)> indexOf;
};

struct CRunResult {
  std::size_t stored = 0;  // keys set before the first that cannot be stored
  bool changed = false;    // whether `bytes` differ from the bytes edited
  std::string bytes;       // the edited bytes, when changed
};

// The result of setting keys 0, 1, ... of `run` in turn with
// CProfileText::Set on `bytes` until one is refused, or nullopt when the
// section's layout is not the one this pass takes.
std::optional<CRunResult> SetRunInOnePass(std::string_view bytes, const CRun& run);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_RUN_EDIT_H_
