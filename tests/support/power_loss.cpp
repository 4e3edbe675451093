/*
 * Works out what a directory could hold if the power failed after any step of a write, and checks
 * each such state. CPowerLossRecorder keeps one model per step, in which files have a durable and
 * a current state and name changes stay pending until the directory is synced.
 * CSeamPowerLossRecorder feeds it from calls observed in this process, CStracePowerLossRecorder
 * from an strace log. CheckPowerLoss then goes through the crash states of every step and repeats
 * the write on each of them.
 */
#include "support/power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/test_support.h"

namespace velkfile::testing {
namespace {

namespace faults = platform::faults;

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Works on the text alone, so "/a/./b" becomes "/a/b" but symbolic links are not resolved.
std::string Normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

// The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes
// 0644. The bytes stay empty for the caller to fill.
FileState AttributesOf(const struct stat& info) {
  return {{},
          static_cast<unsigned>(info.st_mode & 07777u),
          static_cast<unsigned>(info.st_uid),
          static_cast<unsigned>(info.st_gid)};
}

// The whole content of the open file `fd`, whatever it was opened for.
std::string ContentOf(int fd) {
  // Opening the entry under /proc gives a new open file with its own offset, so this reads from
  // the start, works for a descriptor opened for writing only and does not move the position of
  // `fd`.
  return ReadBytes("/proc/self/fd/" + std::to_string(fd));
}

// Every choice of one element from each of `options`, each completing `base`.
void Combine(const std::vector<std::pair<std::string, std::vector<FileState>>>& options,
             std::size_t at, DirectoryState& base, std::set<DirectoryState>& out) {
  // One element has been chosen for each name. With no options at all this adds `base` as it came,
  // which is how an empty directory becomes a state.
  if (at == options.size()) {
    out.insert(base);
    return;
  }
  for (const FileState& choice : options[at].second) {
    // Nothing has to be undone after the recursion, because each level overwrites its own name
    // before going deeper. Two names with 2 and 4 choices give 8 states.
    base[options[at].first] = choice;
    Combine(options, at + 1, base, out);
  }
}

// A file's possible states after a power cut: its content and its
// attributes, each durable or as last set.
std::vector<FileState> Choices(const FileState& durable, const FileState& current) {
  // The set drops equal combinations: a fully synced file has one state, one with only new content
  // has two, and one with new content and new attributes has four. Mode, owner and group change
  // together.
  std::set<FileState> choices;
  for (const std::string* bytes : {&durable.bytes, &current.bytes}) {
    for (const FileState* attributes : {&durable, &current}) {
      choices.insert({*bytes, attributes->mode, attributes->owner, attributes->group});
    }
  }
  return {choices.begin(), choices.end()};
}

}  // namespace

// Step 0 is the directory as found, with all its files and names taken as durable. Numbers start
// at 1, which leaves 0 free for FileOf to mean no file. The directory has to be given without a
// trailing slash, since it is compared with parent paths, which have none.
CPowerLossRecorder::CPowerLossRecorder(std::string directory) : m_directory(Normal(directory)) {
  Model start;
  std::uint64_t id = 0;
  for (const auto& [name, state] : ReadDirectoryState(m_directory)) {
    start.files[++id] = {state, state};
    start.names[name] = id;
  }
  start.durableNames = start.names;
  m_points.push_back(std::move(start));
}

// Durable and current start out equal, so if the name survives a cut before the first sync, the
// file has the state given here. The name itself is only pending.
void CPowerLossRecorder::Created(const std::string& name, std::uint64_t file,
                                 const FileState& state) {
  Model& next = NextStep();
  next.files[file] = {state, state};
  next.names[name] = file;
  next.pending.push_back({name, {}, file, false});
}

// `bytes` is the file's whole content, not the piece just written. It stays out of the durable
// state until Synced.
void CPowerLossRecorder::Wrote(std::uint64_t file, const std::string& bytes) {
  NextStep().files[file].current.bytes = bytes;
}

void CPowerLossRecorder::SetAttributes(std::uint64_t file, unsigned mode, unsigned owner,
                                       unsigned group) {
  FileState& current = NextStep().files[file].current;
  current.mode = mode;
  current.owner = owner;
  current.group = group;
}

// Makes content and attributes durable but not the file's name, which waits for SyncedDirectory.
void CPowerLossRecorder::Synced(std::uint64_t file) {
  File& synced = NextStep().files[file];
  synced.durable = synced.current;
}

void CPowerLossRecorder::Renamed(const std::string& from, const std::string& to) {
  // Checked before NextStep, so that a rename of an unknown name adds no step.
  if (Names().count(from) == 0) return;
  Model& next = NextStep();
  const std::uint64_t file = next.names.at(from);
  // A file that `to` named before loses the name here but stays in `files`, because the durable
  // names may still lead to it.
  next.names[to] = file;
  next.names.erase(from);
  next.pending.push_back({to, from, file, false});
}

// Takes away the name alone; the file's record stays, as a cut before the directory sync can bring
// the name back.
void CPowerLossRecorder::Removed(const std::string& name) {
  if (Names().count(name) == 0) return;
  Model& next = NextStep();
  const std::uint64_t file = next.names.at(name);
  next.names.erase(name);
  next.pending.push_back({name, {}, file, true});
}

void CPowerLossRecorder::SyncedDirectory() {
  Model& next = NextStep();
  next.durableNames = next.names;
  next.pending.clear();
}

// Any subset of the pending name changes may have reached the disk. For each subset this replays
// the kept changes in order on the durable names, then combines the possible states of the files
// so named.
std::set<DirectoryState> CPowerLossRecorder::CrashStates(std::size_t step) const {
  const Model& model = m_points.at(step);
  const std::size_t changes = model.pending.size();
  // Each change doubles the subsets, so 12 already make 4096.
  if (changes > 12) throw std::runtime_error("too many unsynced name changes to try them all");
  std::set<DirectoryState> states;
  // Bit i of `kept` says whether change i survived. With "p" durable as file 1, file 2 created as
  // "t" and then renamed to "p", kept 0 leaves p=1, kept 1 leaves p=1 and t=2, and both 2 and 3
  // leave p=2 alone.
  for (std::size_t kept = 0; kept < (std::size_t{1} << changes); ++kept) {
    std::map<std::string, std::uint64_t> names = model.durableNames;
    for (std::size_t i = 0; i < changes; ++i) {
      if ((kept >> i & 1u) == 0) continue;
      const NameChange& change = model.pending[i];
      if (change.removes) {
        names.erase(change.name);
        continue;
      }
      names[change.name] = change.file;
      const auto old = names.find(change.from);
      // The old name goes only if it still leads to the renamed file. It may be absent, when the
      // creation was not kept, or belong to another file by now.
      if (!change.from.empty() && old != names.end() && old->second == change.file) {
        names.erase(old);
      }
    }
    std::vector<std::pair<std::string, std::vector<FileState>>> options;
    for (const auto& [name, file] : names) {
      const File& known = model.files.at(file);
      options.emplace_back(name, Choices(known.durable, known.current));
    }
    DirectoryState state;
    Combine(options, 0, state, states);
  }
  return states;
}

// Links the numbers given by the base class to inode numbers, by which later events find their
// file whatever its name. Observing starts last, when the tables are complete. The observer holds
// a pointer to this object, so it must stay in place until StopRecording.
CSeamPowerLossRecorder::CSeamPowerLossRecorder(std::string directory)
    : CPowerLossRecorder(std::move(directory)) {
  for (const auto& [name, id] : Names()) {
    struct stat info {};
    if (stat((Directory() + "/" + name).c_str(), &info) == 0) m_live[info.st_ino] = id;
    m_nextId = std::max(m_nextId, id + 1);
  }
  faults::Observe(&CSeamPowerLossRecorder::OnCall, this);
}

// Ends the observing, so that no later call reaches a destroyed object. It does no harm after an
// earlier StopRecording.
CSeamPowerLossRecorder::~CSeamPowerLossRecorder() {
  StopRecording();
}

void CSeamPowerLossRecorder::StopRecording() {
  faults::Observe(nullptr, nullptr);
}

void CSeamPowerLossRecorder::OnCall(const faults::Event& event, void* recorder) {
  static_cast<CSeamPowerLossRecorder*>(recorder)->Record(event);
}

// True for direct entries of the directory only, not for those of a subdirectory.
bool CSeamPowerLossRecorder::InDirectory(std::string_view path) const {
  return !path.empty() &&
         Normal(std::filesystem::path(std::string(path)).parent_path().string()) == Directory();
}

// Turns one observed call into a step of the model. Events about files or paths outside the
// directory fall through without adding a step.
void CSeamPowerLossRecorder::Record(const faults::Event& event) {
  using Op = faults::Op;
  const int fd = static_cast<int>(event.file);
  struct stat info {};
  // `info` holds valid data only when fstat succeeded, so `known` is looked up under this
  // condition alone.
  const bool onFile = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const auto known = onFile ? m_live.find(info.st_ino) : m_live.end();
  switch (event.op) {
    case Op::kOpen:
      // A name that the directory did not hold is a file made.
      if (onFile && InDirectory(event.path) &&
          Names().count(BaseName(std::string(event.path))) == 0) {
        const std::uint64_t id = m_nextId++;
        // Overwrites an older entry, so an inode number that the system uses again leads to the
        // new file.
        m_live[info.st_ino] = id;
        Created(BaseName(std::string(event.path)), id, AttributesOf(info));
      }
      return;
    case Op::kWrite:
      // Reads the whole file back instead of adding the written bytes, so the offset of the write
      // does not matter.
      if (known != m_live.end()) Wrote(known->second, ContentOf(fd));
      return;
    case Op::kSetOwner:
    case Op::kSetMode:
      if (known != m_live.end()) {
        // Takes owner and mode together from fstat, since a change of owner can also clear set-id
        // bits in the mode.
        const FileState attributes = AttributesOf(info);
        SetAttributes(known->second, attributes.mode, attributes.owner, attributes.group);
      }
      return;
    case Op::kSync:
      if (known == m_live.end()) return;
      Synced(known->second);
      // With m_modeAfterSync set, the mode changes right after the sync and is recorded as a step
      // of its own, which stays undurable until the file is synced again. 0 turns this off.
      if (m_modeAfterSync != 0 && fchmod(fd, m_modeAfterSync) == 0) {
        SetAttributes(known->second, m_modeAfterSync, static_cast<unsigned>(info.st_uid),
                      static_cast<unsigned>(info.st_gid));
      }
      return;
    case Op::kRename:
      if (InDirectory(event.path) && InDirectory(event.other)) {
        Renamed(BaseName(std::string(event.path)), BaseName(std::string(event.other)));
      }
      return;
    case Op::kRemove:
      if (InDirectory(event.path)) Removed(BaseName(std::string(event.path)));
      return;
    case Op::kSyncDirectory:
      if (Normal(std::string(event.path)) == Directory()) SyncedDirectory();
      return;
    default:
      return;
  }
}

namespace {

// The arguments of a call as strace prints it, split at the commas that
// stand outside strings and brackets.
std::vector<std::string> SplitArguments(const std::string& text) {
  // For example, 3</d/a,b>, "x, y", 5 gives three arguments: the first comma is inside angle
  // brackets and the second inside quotes.
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      current += ch;
      // Takes the escaped character along, so that \" does not end the string.
      if (ch == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (ch == '"') {
        quoted = false;
      }
      continue;
    }
    if (ch == '"') quoted = true;
    if (ch == '<' || ch == '[' || ch == '{') ++depth;
    if (ch == '>' || ch == ']' || ch == '}') --depth;
    if (ch == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    current += ch;
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

// Text that strace printed with every byte escaped ("\x5b\x50...").
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape such as \x5b takes four characters. The bound makes sure that both digits are
    // there, and the loop's own step adds the fourth.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      bytes += text[++i];
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// A string argument: its quotes off, its bytes unescaped.
std::string Unquote(const std::string& text) {
  // Fewer than two characters cannot hold a pair of quotes.
  return text.size() < 2 ? std::string() : Unescape(text.substr(1, text.size() - 2));
}

// The path in strace's "3</path>" or in a result "= 3</path>".
std::string PathIn(const std::string& text) {
  // From the first '<' to the last '>', so a '>' within the path does not cut it short. Without
  // such a pair the result is empty.
  const std::size_t open = text.find('<');
  const std::size_t close = text.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return Unescape(text.substr(open + 1, close - open - 1));
}

}  // namespace

// The parsing rests on these: -y prints the path behind each descriptor, -xx prints strings as hex
// escapes, and -s raises the length limit to 16 MiB so that written data is not cut off. The
// traced calls are the ones ReplayCall handles, so a call added there must be added here.
std::vector<std::string> CStracePowerLossRecorder::Options() {
  return {"-y",       "-xx", "-s",
          "16777216", "-e",  "trace=openat,write,fsync,fchmod,fchown,rename,unlink,unlinkat"};
}

// Finds the file by the path printed with the descriptor, under the names as they stand at this
// point of the log. 0 means not a known file of the directory.
std::uint64_t CStracePowerLossRecorder::FileOf(const std::string& fd) const {
  const std::string path = PathIn(fd);
  if (Normal(std::filesystem::path(path).parent_path().string()) != Directory()) return 0;
  const auto named = Names().find(BaseName(path));
  return named == Names().end() ? 0 : named->second;
}

// The umask, owner and group are those of the traced process; the log shows the requested mode of
// a new file but not these.
void CStracePowerLossRecorder::Replay(const std::string& log, unsigned umask, unsigned owner,
                                      unsigned group) {
  std::istringstream lines(ReadBytes(log));
  std::string line;
  while (std::getline(lines, line)) {
    // "1234  name(args) = result", the process's number first under -f.
    const std::size_t open = line.find('(');
    const std::size_t equals = line.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
    std::string call = line.substr(0, open);
    // Keeps what follows the last blank: "1234  write" gives "write".
    call =
        call.substr(call.find_last_of(' ') == std::string::npos ? 0 : call.find_last_of(' ') + 1);
    const std::string result = line.substr(equals + 4);
    if (result.empty() || result[0] == '-') continue;  // a failed call changed nothing
    ReplayCall(call, SplitArguments(line.substr(open + 1, equals - open - 1)), result, umask, owner,
               group);
  }
}

void CStracePowerLossRecorder::ReplayCall(const std::string& call,
                                          const std::vector<std::string>& args,
                                          const std::string& result, unsigned umask, unsigned owner,
                                          unsigned group) {
  const auto inDirectory = [&](const std::string& path) {
    return Normal(std::filesystem::path(path).parent_path().string()) == Directory();
  };
  if (call == "openat" && args.size() >= 4 && args[2].find("O_CREAT") != std::string::npos) {
    // The result names the opened file with its path, whereas the path argument may be relative to
    // a directory descriptor.
    const std::string path = PathIn(result);
    if (!inDirectory(path) || Names().count(BaseName(path)) != 0) return;
    std::uint64_t id = 1;
    for (const auto& named : Names()) id = std::max(id, named.second + 1);
    // m_current also holds files that have lost their names, so their numbers are not given out
    // again.
    for (const auto& made : m_current) id = std::max(id, made.first + 1);
    // The mode is printed in octal: 0666 under a umask of 022 gives 0644.
    const auto mode = static_cast<unsigned>(std::stoul(args[3], nullptr, 8)) & ~umask & 07777u;
    m_current[id] = {{}, mode, owner, group};
    Created(BaseName(path), id, m_current[id]);
  } else if (call == "write" && args.size() == 3) {
    if (const std::uint64_t id = FileOf(args[0]); id != 0) {
      // The log shows all bytes offered, the result how many were taken, so a short write adds
      // only its first part. Pieces are appended in the order of the log.
      m_current[id].bytes += Unquote(args[1]).substr(0, std::stoul(result));
      Wrote(id, m_current[id].bytes);
    }
  } else if ((call == "fchmod" || call == "fchown") && args.size() >= 2) {
    if (const std::uint64_t id = FileOf(args[0]); id != 0) {
      FileState& state = m_current[id];
      if (call == "fchmod") {
        state.mode = static_cast<unsigned>(std::stoul(args[1], nullptr, 8));
      } else {
        state.owner = static_cast<unsigned>(std::stoul(args[1]));
        state.group = static_cast<unsigned>(std::stoul(args[2]));
      }
      SetAttributes(id, state.mode, state.owner, state.group);
    }
  } else if (call == "fsync" && args.size() == 1) {
    // fsync serves both kinds, and the path behind the descriptor tells a sync of the directory
    // from one of a file.
    if (Normal(PathIn(args[0])) == Directory()) {
      SyncedDirectory();
    } else if (const std::uint64_t id = FileOf(args[0]); id != 0) {
      Synced(id);
    }
  } else if (call == "rename" && args.size() == 2) {
    const std::string from = Unquote(args[0]);
    const std::string to = Unquote(args[1]);
    if (inDirectory(from) && inDirectory(to)) Renamed(BaseName(from), BaseName(to));
  } else if (call == "unlink" && args.size() == 1) {
    if (const std::string path = Unquote(args[0]); inDirectory(path)) Removed(BaseName(path));
  } else if (call == "unlinkat" && args.size() == 3) {
    // The name is relative to the directory descriptor in the first argument, so it needs no
    // BaseName.
    if (Normal(PathIn(args[0])) == Directory()) Removed(Unquote(args[1]));
  }
}

// Returns an empty text when all is well, otherwise a description of the first state that fails.
// `writeAgain` gets the path of a directory that holds a crash state and repeats the write there.
std::string CheckPowerLoss(const CPowerLossRecorder& recorder, const std::string& target,
                           const DirectoryState& before, const DirectoryState& after,
                           const std::function<bool(const std::string&)>& writeAgain) {
  std::set<DirectoryState> states;
  for (std::size_t step = 0; step <= recorder.Steps(); ++step) {
    // After the last step the write has returned, so from here the old content no longer passes.
    const bool returned = step == recorder.Steps();
    for (const DirectoryState& state : recorder.CrashStates(step)) {
      if (const std::string wrong = CheckCrashState(state, target, before, after, returned);
          !wrong.empty()) {
        return "after step " + std::to_string(step) + ": " + wrong + ": " + Describe(state);
      }
      // Collected in a set, so a state that several steps share is written again only once.
      states.insert(state);
    }
  }
  for (const DirectoryState& state : states) {
    const TempDir again;
    WriteDirectoryState(again.path(), state);
    if (!writeAgain(again.path())) return "the next write failed after " + Describe(state);
    // The whole directory has to match, so a temporary file left from the interrupted write also
    // counts as a failure.
    if (const DirectoryState left = ReadDirectoryState(again.path()); left != after) {
      return "the next write left " + Describe(left) + " after " + Describe(state);
    }
  }
  return {};
}

DirectoryState ReadDirectoryState(const std::string& directory) {
  DirectoryState state;
  for (const std::string& name : DirectoryEntries(directory)) {
    const std::string path = directory + "/" + name;
    struct stat info {};
    // lstat does not follow symbolic links, so links are left out along with subdirectories.
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    FileState file = AttributesOf(info);
    file.bytes = ReadBytes(path);
    state[name] = std::move(file);
  }
  return state;
}

void WriteDirectoryState(const std::string& directory, const DirectoryState& state) {
  for (const auto& [name, file] : state) {
    const std::string path = directory + "/" + name;
    WriteBytes(path, file.bytes);
    // The order matters: the content goes first, as the final mode may forbid writing, and the
    // owner before the mode, as chown can clear set-id bits.
    if (chown(path.c_str(), file.owner, file.group) != 0 || chmod(path.c_str(), file.mode) != 0) {
      throw std::runtime_error("cannot give " + path + " its owner and mode");
    }
  }
}

std::string Describe(const DirectoryState& state) {
  std::ostringstream text;
  for (const auto& [name, file] : state) {
    text << name << ": " << file.bytes.size() << " bytes";
    if (!file.bytes.empty()) text << " \"" << file.bytes.substr(0, 24) << "...\"";
    // Only the mode is in octal; the stream is set back to decimal for the owner and later sizes.
    text << " mode " << std::oct << file.mode << std::dec << " owner " << file.owner << ":"
         << file.group << "; ";
  }
  return text.str();
}

std::string CheckCrashState(const DirectoryState& state, const std::string& target,
                            const DirectoryState& before, const DirectoryState& after,
                            bool durable) {
  const auto now = state.find(target);
  const auto old = before.find(target);
  const auto written = after.find(target);
  // A target missing now counts as old only if it was missing before; otherwise content, mode,
  // owner and group must all match.
  const bool isOld =
      now == state.end() ? old == before.end() : old != before.end() && now->second == old->second;
  const bool isNew = now != state.end() && written != after.end() && now->second == written->second;
  // Tested first, because with `durable` even the intact old file is a failure.
  if (durable && !isNew) return target + " lost what a write that returned had made durable";
  if (!isOld && !isNew) return target + " is neither as it was nor as the write left it";
  for (const auto& [name, file] : state) {
    // Temporary files for the target may be left behind with any content; another file found here
    // must be just as it was before.
    if (name == target || platform::detail::IsTemporaryNameFor(name, target)) continue;
    const auto was = before.find(name);
    if (was == before.end() || was->second != file) return name + " changed or appeared";
  }
  return {};
}

}  // namespace velkfile::testing
