// A write that cannot see, lock or check its target must not happen. Each
// case makes one step of a write fail for real (an injected system-call
// failure, another user's rights, a planted link, a killed writer) and checks
// that the file is left exactly as it was: same bytes, mode, owner and inode.
// The writes run in a process of their own (the package_probe helper), so
// that they can run under strace or as another user; those cases need a
// POSIX system. The removal of dead writers' temporary files runs everywhere.

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/file_system.h"
#include "profile/profile_store.h"
#include "stream/stdio_file.h"
#include "velkfile/Failure.h"
#include "velkfile/Package.h"
#endif

namespace {

using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::WriteBytes;

const char kPackage[] =
    "[Property Package Details]\r\n"
    "Property Package Name=Water\r\n"
    "[Begin BKP File]\r\n"
    "old line\r\n"
    "[End BKP File]";

// Only what has exactly the form of this library's temporary files for the
// file written, and is a plain file, is taken for a dead writer's leftover.
TEST(LeftoverTest, OnlyTheWrittenFilesOwnTemporaryFilesAreRemoved) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {".Water.pkg.0123456789abcdef.tmp", true},
      {".Water.pkg.fedcba9876543210.tmp", true},
      {".Water.pkg.0123456789abcde.tmp", false},
      {".Water.pkg.0123456789abcdef0.tmp", false},
      // Upper case, and unlike the others in any case, as Windows ignores it.
      {".Water.pkg.0123456789ABCDEE.tmp", false},
      {".Water.pkg.0123456789abcdeg.tmp", false},
      {".Water.pkg.0123456789abcdef.tmp.keep", false},
      {"Water.pkg.0123456789abcdef.tmp", false},
      {".Other.pkg.0123456789abcdef.tmp", false},
      {".Water.pkg.velkfile-0123456789abcdef.tmp", false},
  };
  const std::function<int(CVELKFile&)> writes[] = {
      [](CVELKFile& file) { return file.WritePropPkgName("Steam"); },
      [](CVELKFile& file) {
        CStringArray lines;
        lines.Add("new line");
        return file.WriteBKPContents(lines);
      },
  };
  for (const auto& write : writes) {
    velkfile::testing::TempDir dir;
    const std::string package = dir.File("Water.pkg");
    WriteBytes(package, kPackage);
    for (const Case& c : cases) WriteBytes(dir.File(c.name), "someone's bytes");
    // Not a plain file, though named like one of them: never removed.
    const std::string directory = dir.File(".Water.pkg.aaaaaaaaaaaaaaaa.tmp");
    ASSERT_TRUE(std::filesystem::create_directory(directory));

    CVELKFile file(package.c_str());
    EXPECT_EQ(write(file), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(velkfile::testing::Exists(dir.File(c.name)), !c.removed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory));
  }
}

#if !defined(_WIN32)

using velkfile::profile::CProfileEditor;
using velkfile::stream::CStdioFile;
using velkfile::testing::ReadBytes;

constexpr unsigned kRewrite = CStdioFile::typeText | CStdioFile::modeCreate | CStdioFile::modeWrite;
constexpr unsigned kUpdate = CStdioFile::typeText | CStdioFile::modeNoTruncate |
                             CStdioFile::modeCreate | CStdioFile::modeReadWrite;

// The unprivileged user the tests borrow, since root passes every
// permission check.
struct User {
  uid_t uid;
  gid_t gid;
};

User Nobody() {
  const passwd* user = getpwnam("nobody");
  const group* grp = getgrnam("nogroup");
  return {user != nullptr ? user->pw_uid : 65534, grp != nullptr ? grp->gr_gid : 65534};
}

// Everything about a file that a refused write must leave alone.
struct FileState {
  bool exists = false;
  std::string bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;

  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  if (!state.exists) return out << "(missing)";
  return out << "mode " << std::oct << state.mode << std::dec << ", owner " << state.owner << ":"
             << state.group << ", inode " << state.inode << ", bytes \"" << state.bytes << "\"";
}

FileState StateOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {true, ReadBytes(path), info.st_mode & 07777, info.st_uid, info.st_gid, info.st_ino};
}

// What a probe run gave: the write's result and the failure it recorded.
struct ProbeRun {
  int result = -1;
  std::string cause;
};

std::string ProbeProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "package_probe";
}

// The strace options that fail the `nth` call of `calls` on `path` with
// `error` (an errno name), logging to `log`.
std::vector<std::string> InjectFailure(const std::string& calls, const std::string& error, int nth,
                                       const std::string& path, const std::string& log) {
  return {"strace",
          "-f",
          "-qq",
          "-o",
          log,
          "-P",
          path,
          "-e",
          "trace=" + calls,
          "-e",
          "inject=" + calls + ":error=" + error + ":when=" + std::to_string(nth)};
}

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups"};

class FailClosedTest : public FileTest {
 protected:
  void SetUp() override {
    // Other users reach the files only through the test's directory.
    ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
  }

  // Runs the probe's `write` on `path` behind the command `prefix` (strace,
  // setpriv, or nothing).
  ProbeRun Probe(const std::vector<std::string>& prefix, const std::string& write,
                 const std::string& path) const {
    std::vector<std::string> command = prefix;
    command.insert(command.end(), {ProbeProgram(), write, path});
    int output[2];
    if (pipe(output) != 0) return {};
    const std::string errors = File("probe-errors");
    const pid_t child = fork();
    if (child == 0) {
      dup2(output[1], STDOUT_FILENO);
      const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (errorFile >= 0) dup2(errorFile, STDERR_FILENO);
      close(output[0]);
      close(output[1]);
      // Leak checking cannot work in a traced process, and would fail it.
      const char* sanitizer = std::getenv("ASAN_OPTIONS");
      const std::string options = std::string(sanitizer != nullptr ? sanitizer : "");
      setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "detect_leaks=0").c_str(),
             1);
      std::vector<char*> argv;
      for (std::string& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(output[1]);
    std::string printed;
    char chunk[256];
    for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;)
      printed.append(chunk, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::istringstream words(printed);
    ProbeRun run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(words >> run.result >> run.cause)) {
      ADD_FAILURE() << "the probe failed (" << status << "): " << ReadBytes(errors);
      return {};
    }
    return run;
  }

  std::string Package() const { return File("Water.pkg"); }

  // The package file at `path` (the test's own by default), as the given
  // user's own.
  void MakePackage(mode_t mode, User owner = {0, 0}, std::string path = {}) const {
    if (path.empty()) path = Package();
    WriteBytes(path, kPackage);
    ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // A directory of the test, as the given user's own.
  std::string MakeDirectory(const std::string& name, mode_t mode, User owner = {0, 0}) const {
    const std::string path = File(name);
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

bool HaveStrace() {
  return access("/usr/bin/strace", X_OK) == 0;
}

const char* const kWrites[] = {"block", "field"};

// Only ENOENT says that a file is missing. Every look at the package (stat,
// lstat, fstat, open) is failed in turn, each in a run of its own, and the
// write must then fail without touching the file: neither replace it with
// what it would write into an empty one, nor give it default permissions and
// the writer as owner.
TEST_F(FailClosedTest, AWriteThatCannotLookAtTheFileLeavesItAlone) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  struct Case {
    const char* calls;
    const char* error;
  };
  const Case cases[] = {
      {"%%stat", "EIO"}, {"%%stat", "EACCES"}, {"%%stat", "ELOOP"},
      {"openat", "EIO"}, {"openat", "EACCES"},
  };
  for (const char* write : kWrites) {
    for (const Case& c : cases) {
      int injected = 0;
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(write) + " write, " + c.calls + " call " + std::to_string(nth) +
                     " failing with " + c.error);
        MakePackage(0600, Nobody());
        const FileState before = StateOf(Package());
        const std::string log = File("strace.log");
        const ProbeRun run =
            Probe(InjectFailure(c.calls, c.error, nth, Package(), log), write, Package());
        if (ReadBytes(log).find("(INJECTED)") == std::string::npos) {
          // Past the last such call: the write went through untouched.
          EXPECT_EQ(run.result, 1);
          break;
        }
        ++injected;
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(StateOf(Package()), before);
      }
      EXPECT_GT(injected, 0) << write << " write never made a " << c.calls << " call";
    }
  }
}

// The update lock is what keeps concurrent writers from losing each other's
// updates, so a write that cannot take it does not happen: it returns 0 with
// the file untouched and says why.
TEST_F(FailClosedTest, NoWriteWithoutTheUpdateLock) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  const User nobody = Nobody();
  struct Case {
    const char* name;
    mode_t directoryMode;
    User owner;
    bool asNobody;  // else the lock's flock fails with ENOLCK
  };
  const Case cases[] = {
      {"a system without locks", 0755, {0, 0}, false},
      {"a directory its writer may not read", 0300, nobody, true},
  };
  for (const char* write : kWrites) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(write) + " write, " + c.name);
      const std::string directory = MakeDirectory(std::string(c.name), c.directoryMode, c.owner);
      const std::string path = directory + "/Water.pkg";
      MakePackage(0644, c.owner, path);
      const FileState before = StateOf(path);
      const ProbeRun run =
          Probe(c.asNobody ? kAsNobody
                           : InjectFailure("flock", "ENOLCK", 1, directory, File("strace.log")),
                write, path);
      EXPECT_EQ(run.result, 0);
      EXPECT_EQ(run.cause, "lock-not-taken");
      EXPECT_EQ(StateOf(path), before);
      std::filesystem::remove_all(directory);
    }
  }
}

// A rename needs only the directory's permission, yet a file that its writer
// may not write stays as it is.
TEST_F(FailClosedTest, AWriteProtectedFileIsNotReplaced) {
  const User nobody = Nobody();
  struct Case {
    const char* name;
    mode_t fileMode;
    User fileOwner;
  };
  const Case cases[] = {
      {"its own read-only file", 0444, nobody},
      {"another user's file in its own directory", 0644, {0, 0}},
  };
  for (const char* write : kWrites) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(write) + " write, " + c.name);
      const std::string directory = MakeDirectory("own", 0755, nobody);
      const std::string path = directory + "/Water.pkg";
      MakePackage(c.fileMode, c.fileOwner, path);
      const FileState before = StateOf(path);
      const ProbeRun run = Probe(kAsNobody, write, path);
      EXPECT_EQ(run.result, 0);
      EXPECT_EQ(run.cause, "permission-denied");
      EXPECT_EQ(StateOf(path), before);
      std::filesystem::remove_all(directory);
    }
  }
}

// A host that forks while a write holds the update lock gives the child a
// copy of the lock's descriptor. The lock must end with the write all the
// same, not with the child.
TEST_F(FailClosedTest, TheLockEndsWithTheWriteEvenWhenAForkedChildLivesOn) {
  MakePackage(0644);
  const std::function<void(const std::function<void()>&)> holders[] = {
      [&](const std::function<void()>& whileHeld) {
        CProfileEditor editor(Package());
        whileHeld();
      },
      [&](const std::function<void()>& whileHeld) {
        CStdioFile stream;
        ASSERT_TRUE(stream.Open(Package().c_str(), kUpdate));
        whileHeld();
      },
  };
  for (std::size_t i = 0; i < std::size(holders); ++i) {
    SCOPED_TRACE(i == 0 ? "profile editor" : "text stream");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t child = -1;
    holders[i]([&] {
      child = fork();
      if (child == 0) {
        // Lives on, holding the copies, until the test closes the gate.
        close(gate[1]);
        char byte = 0;
        _exit(read(gate[0], &byte, 1) == 0 ? 0 : 1);
      }
    });
    close(gate[0]);
    ASSERT_GT(child, 0);
    const int directory = open(Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(flock(directory, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    close(directory);
    close(gate[1]);
    int status = 0;
    waitpid(child, &status, 0);
  }
}

// Anyone may plant a link in a sticky directory that everyone may write;
// the writer (root here) follows one only when it is its own or the
// directory owner's, at every hop.
TEST_F(FailClosedTest, ALinkPlantedInASharedDirectoryIsNotFollowed) {
  const User root = {0, 0};
  const User nobody = Nobody();
  struct Case {
    const char* name;
    mode_t directoryMode;
    User directoryOwner;
    User linkOwner;
    bool throughAnotherLink;  // reached through a link of the writer's own
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared sticky directory", 01777, root, nobody, false, false},
      {"the same, reached through a link of the writer's", 01777, root, nobody, true, false},
      {"the writer's own link there", 01777, root, root, false, true},
      {"the directory owner's link there", 01777, nobody, nobody, false, true},
      {"another user's link where nobody else may write", 01775, root, nobody, false, true},
      {"another user's link in a directory that is not sticky", 0777, root, nobody, false, true},
  };
  for (const char* write : kWrites) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(write) + " write, " + c.name);
      const std::string target = File("target.pkg");
      MakePackage(0644, root, target);
      const std::string shared = MakeDirectory("shared", c.directoryMode, c.directoryOwner);
      const std::string planted = shared + "/Water.pkg";
      ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
      ASSERT_EQ(lchown(planted.c_str(), c.linkOwner.uid, c.linkOwner.gid), 0);
      const std::string entry = File("entry.pkg");
      if (c.throughAnotherLink) {
        ASSERT_EQ(symlink(planted.c_str(), entry.c_str()), 0);
      }
      const FileState before = StateOf(target);

      const ProbeRun run = Probe({}, write, c.throughAnotherLink ? entry : planted);
      if (c.followed) {
        EXPECT_EQ(run.result, 1) << run.cause;
        EXPECT_NE(ReadBytes(target), kPackage);
      } else {
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.cause, "link-refused");
        EXPECT_EQ(StateOf(target), before);
      }
      struct stat link {};
      EXPECT_EQ(lstat(planted.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode));
      std::filesystem::remove_all(shared);
      std::filesystem::remove(entry);
    }
  }
}

// A planted link to a directory on the way to the file leads the writer
// just as far, so it is checked the same way, also where another link leads
// through it.
TEST_F(FailClosedTest, ALinkPlantedOnTheWayToTheFileIsNotFollowed) {
  const User root = {0, 0};
  const User nobody = Nobody();
  struct Case {
    const char* name;
    User linkOwner;
    bool throughAnotherLink;  // the writer's own link, in a private directory, leads to it
    bool followed;
  };
  const Case cases[] = {
      {"another user's link to a directory", nobody, false, false},
      {"the same, reached through a link of the writer's", nobody, true, false},
      {"the writer's own link to a directory", root, false, true},
  };
  for (const char* write : kWrites) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(write) + " write, " + c.name);
      const std::string victims = MakeDirectory("victims", 0755);
      MakePackage(0644, root, victims + "/Water.pkg");
      const std::string shared = MakeDirectory("shared", 01777);
      const std::string planted = shared + "/work";
      ASSERT_EQ(symlink(victims.c_str(), planted.c_str()), 0);
      ASSERT_EQ(lchown(planted.c_str(), c.linkOwner.uid, c.linkOwner.gid), 0);
      const std::string own = File("own");
      if (c.throughAnotherLink) {
        ASSERT_EQ(symlink((planted + "/.").c_str(), own.c_str()), 0);
      }
      const std::string way = c.throughAnotherLink ? own : planted;
      const FileState before = StateOf(victims + "/Water.pkg");

      const ProbeRun existing = Probe({}, write, way + "/Water.pkg");
      const ProbeRun created = Probe({}, write, way + "/New.pkg");
      if (c.followed) {
        EXPECT_EQ(existing.result, 1) << existing.cause;
        EXPECT_EQ(created.result, 1) << created.cause;
        EXPECT_TRUE(Exists(victims + "/New.pkg"));
      } else {
        EXPECT_EQ(existing.result, 0);
        EXPECT_EQ(existing.cause, "link-refused");
        EXPECT_EQ(created.cause, "link-refused");
        EXPECT_EQ(StateOf(victims + "/Water.pkg"), before);
        EXPECT_FALSE(Exists(victims + "/New.pkg"));
      }
      std::filesystem::remove_all(shared);
      std::filesystem::remove_all(victims);
      std::filesystem::remove(own);
    }
  }
}

// A FIFO or device is written in place, not replaced; a link planted to one
// is refused all the same.
TEST_F(FailClosedTest, ALinkPlantedToAFifoIsNotFollowedEither) {
  const std::string fifo = File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // A reader, so that a write that wrongly went ahead would not block.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string shared = MakeDirectory("shared", 01777);
  const std::string planted = shared + "/backup.bkp";
  ASSERT_EQ(symlink(fifo.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), Nobody().uid, Nobody().gid), 0);

  CStdioFile stream;
  EXPECT_FALSE(stream.Open(planted.c_str(), kRewrite));
  EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kLinkRefused);
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);
}

// The refusal of a planted link says what it is: "Permission denied" would
// send the user looking for a mode bit that no chmod could mend.
TEST_F(FailClosedTest, ARefusedLinkIsNamedAsSuch) {
  const std::string target = File("target.pkg");
  MakePackage(0644, {0, 0}, target);
  const std::string shared = MakeDirectory("shared", 01777);
  const std::string planted = shared + "/Water.pkg";
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), Nobody().uid, Nobody().gid), 0);
  CVELKFile package(planted.c_str());
  const std::pair<const char*, std::function<bool()>> writes[] = {
      {"field", [&] { return package.WritePropPkgName("Steam") != 0; }},
      {"block", [&] { return package.WriteBKPContents(CStringArray()) != 0; }},
      {"transaction", [&] { return velkfile::CPackageEdit(planted).ClearBackup().Commit(); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(write());
    const velkfile::Failure& failure = velkfile::LastFailure();
    EXPECT_EQ(failure.code, velkfile::ErrorCode::kLinkRefused);
    EXPECT_NE(failure.message.find(planted + ": a symbolic link that another user made"),
              std::string::npos)
        << failure.message;
    EXPECT_EQ(ReadBytes(target), kPackage);
  }
}

// The temporary files of `path`'s replacements beside it.
std::vector<std::string> LeftoversOf(const std::string& path) {
  const std::filesystem::path file(path);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (velkfile::platform::detail::IsTemporaryNameFor(name, file.filename().string()))
      names.push_back(name);
  }
  return names;
}

// Under the update lock no live writer owns a temporary file of the file, so
// a writer removes those it finds: the leftovers of writers killed mid-save.
// However many are killed, one leftover at most lies beside the file.
TEST_F(FailClosedTest, AWriteRemovesTheTemporaryFilesOfKilledWriters) {
  for (const char* write : kWrites) {
    SCOPED_TRACE(write);
    MakePackage(0644);
    for (int killed = 0; killed < 3; ++killed) {
      const int died = velkfile::testing::RunInChild([&] {
        CStdioFile stream;
        if (!stream.Open(Package().c_str(), kUpdate)) return 1;
        stream.SeekToEnd();
        stream.WriteString("\nwritten by a writer that is killed before it closes");
        stream.Flush();
        raise(SIGKILL);
        return 2;
      });
      ASSERT_EQ(died, 128 + SIGKILL);
      ASSERT_EQ(LeftoversOf(Package()).size(), 1u) << "after " << killed + 1 << " killed";
    }
    EXPECT_EQ(ReadBytes(Package()), kPackage);

    const ProbeRun run = Probe({}, write, Package());
    EXPECT_EQ(run.result, 1) << run.cause;
    EXPECT_TRUE(LeftoversOf(Package()).empty());
  }
}

// The owner goes back first, then the mode, since a change of owner clears
// the setuid and setgid bits.
TEST_F(FailClosedTest, AReplacedFileKeepsItsOwnerAndEveryModeBit) {
  const User nobody = Nobody();
  const mode_t modes[] = {04644, 02755, 06755, 01640, 0600};
  for (const char* write : kWrites) {
    for (const mode_t mode : modes) {
      SCOPED_TRACE(std::string(write) + " write, mode " + std::to_string(mode));
      MakePackage(mode, nobody);
      const ProbeRun run = Probe({}, write, Package());
      ASSERT_EQ(run.result, 1) << run.cause;
      const FileState after = StateOf(Package());
      EXPECT_NE(after.bytes, kPackage);
      EXPECT_EQ(after.mode, mode);
      EXPECT_EQ(after.owner, nobody.uid);
      EXPECT_EQ(after.group, nobody.gid);
    }
  }
}

// A writer that may change a setuid file but cannot give it back to its
// owner leaves it as its own: it must not be setuid or setgid to the writer.
TEST_F(FailClosedTest, AWriterThatCannotRestoreTheOwnerDropsSetuidAndSetgid) {
  const User nobody = Nobody();
  for (const char* write : kWrites) {
    SCOPED_TRACE(write);
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    MakePackage(06666);
    const ProbeRun run = Probe(kAsNobody, write, Package());
    ASSERT_EQ(run.result, 1) << run.cause;
    const FileState after = StateOf(Package());
    EXPECT_NE(after.bytes, kPackage);
    EXPECT_EQ(after.mode, 0666u);
    EXPECT_EQ(after.owner, nobody.uid);
  }
}

#endif  // !defined(_WIN32)

}  // namespace
