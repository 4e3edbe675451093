#ifndef VELKFILE_TESTS_SUPPORT_POWER_LOSS_H_
#define VELKFILE_TESTS_SUPPORT_POWER_LOSS_H_

// What a power cut can leave of one directory, at every step of a write.
//
// The recorder follows the steps that change the directory's files (each
// file's content, mode and owner, each name made, renamed or removed) and
// what has been flushed to disk: a file's fsync makes its content and
// attributes durable, the directory's fsync its names. In the weakest model
// a file system allows, anything not yet made durable may be lost or kept,
// independently: a file's unsynced content, its unsynced attributes, and
// each change of a name since the directory's last sync (kept ones in their
// order). The crash states of a step are every such choice; every state is
// as a power cut right after that step could leave the directory.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace velkfile::testing {

// What a file is, as a power cut could leave it.
struct FileState {
  std::string bytes;
  unsigned mode = 0;  // permission bits
  unsigned owner = 0;
  unsigned group = 0;

  friend bool operator==(const FileState&, const FileState&) = default;
  friend auto operator<=>(const FileState&, const FileState&) = default;
};

// A directory after a power cut: its names and what each names.
using DirectoryState = std::map<std::string, FileState>;

class CPowerLossRecorder {
 public:
  // Starts from the directory's files as they are now, all durable.
  explicit CPowerLossRecorder(std::string directory);

  const std::string& Directory() const { return m_directory; }

  // The steps, by the file's identity (any number that tells one file from
  // another) and its name in the directory.
  void Created(const std::string& name, std::uint64_t file, const FileState& state);
  void Wrote(std::uint64_t file, const std::string& bytes);
  void SetAttributes(std::uint64_t file, unsigned mode, unsigned owner, unsigned group);
  void Synced(std::uint64_t file);
  void Renamed(const std::string& from, const std::string& to);
  void Removed(const std::string& name);
  void SyncedDirectory();
  // Whether `file` is one the recorder knows.
  bool Knows(std::uint64_t file) const { return m_points.back().files.count(file) != 0; }

  // Every step taken so far; the crash states after step k (0 for none).
  std::size_t Steps() const { return m_points.size() - 1; }
  std::set<DirectoryState> CrashStates(std::size_t step) const;

 protected:
  // The directory's names now, and the files they name.
  const std::map<std::string, std::uint64_t>& Names() const { return m_points.back().names; }

 private:
  struct File {
    FileState current;
    FileState durable;
  };
  struct NameChange {
    std::string name;  // the name that changes
    std::string from;  // a rename's old name; empty otherwise
    std::uint64_t file = 0;
    bool removes = false;
  };
  struct Model {
    std::map<std::string, std::uint64_t> names;
    std::map<std::string, std::uint64_t> durableNames;
    std::vector<NameChange> pending;  // since the directory's last sync
    std::map<std::uint64_t, File> files;
  };

  // A copy of the model as it is, for the next step to change.
  Model& NextStep() {
    m_points.push_back(m_points.back());
    return m_points.back();
  }

  std::string m_directory;
  std::vector<Model> m_points;  // the model before the first step, then after each
};

// Follows the platform seam's calls in the recorder's directory and records
// them, while it lives: the library's own writes, in this process.
class CSeamPowerLossRecorder : public CPowerLossRecorder {
 public:
  explicit CSeamPowerLossRecorder(std::string directory);
  ~CSeamPowerLossRecorder();
  CSeamPowerLossRecorder(const CSeamPowerLossRecorder&) = delete;
  CSeamPowerLossRecorder& operator=(const CSeamPowerLossRecorder&) = delete;

  // Each file synced from now on gets `mode` right after its sync, as a
  // write would that changed the mode after the fsync.
  void ChangeModeAfterSync(unsigned mode) { m_modeAfterSync = mode; }
  // Stops following the seam's calls before the recorder goes.
  void StopRecording();

 private:
  static void OnCall(const platform::faults::Event& event, void* recorder);
  void Record(const platform::faults::Event& event);
  bool InDirectory(std::string_view path) const;

  std::map<ino_t, std::uint64_t> m_live;  // the files there now, by inode
  std::uint64_t m_nextId = 0;
  unsigned m_modeAfterSync = 0;
};

// Follows the steps of a write in another process from strace's log of it
// (strace run with Options()): the tool's own writes.
class CStracePowerLossRecorder : public CPowerLossRecorder {
 public:
  using CPowerLossRecorder::CPowerLossRecorder;

  // What strace needs to log what Replay reads.
  static std::vector<std::string> Options();
  // Records the steps in the log at `log`. Files the process made start
  // with the mode it asked for less `umask`, and its owner and group.
  void Replay(const std::string& log, unsigned umask, unsigned owner, unsigned group);

 private:
  void ReplayCall(const std::string& call, const std::vector<std::string>& args,
                  const std::string& result, unsigned umask, unsigned owner, unsigned group);
  // The file open as `fd` (strace's "3</path>"), by its name in the
  // directory; 0 for any other.
  std::uint64_t FileOf(const std::string& fd) const;

  std::map<std::uint64_t, FileState> m_current;
};

// Checks every crash state of every step that `recorder` holds, for the
// write of `target` that took the directory from `before` to `after`; then
// makes each state afresh in a directory of its own and runs `writeAgain`
// there, which must succeed and leave that directory as `after`: nothing of
// the cut write stays. Returns the first thing wrong; empty when nothing is.
std::string CheckPowerLoss(const CPowerLossRecorder& recorder, const std::string& target,
                           const DirectoryState& before, const DirectoryState& after,
                           const std::function<bool(const std::string&)>& writeAgain);

// The directory's files now, read from the disk.
DirectoryState ReadDirectoryState(const std::string& directory);
// Makes `directory` (which must be empty) hold `state`.
void WriteDirectoryState(const std::string& directory, const DirectoryState& state);

// What is wrong with a crash state of the write of `target` in the
// directory: the target must be as it was before (`before`, missing when it
// had no entry) or as the write left it (`after`), and once the write has
// returned success (`durable`), only the latter; any other name must be one
// that was there before, as it was, or a temporary file of the target's.
// Empty when nothing is.
std::string CheckCrashState(const DirectoryState& state, const std::string& target,
                            const DirectoryState& before, const DirectoryState& after,
                            bool durable);

// A crash state in one line, for messages.
std::string Describe(const DirectoryState& state);

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_POWER_LOSS_H_
