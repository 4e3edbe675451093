// The velkfile tool, run as a user runs it, on copies of the bundled example.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A value looked up under a key it lacks, or taken as a type it is not,
// fails the test rather than the process.
#define RAPIDJSON_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : throw std::logic_error("JSON: " #condition))
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "support/package_generator.h"
#include "support/power_loss.h"
#include "support/test_support.h"
#include "velkfile/VELKFile.h"
#include "velkfile/Version.h"

namespace velkfile::testing {
namespace {

using Json = rapidjson::Document;

// Parse copies the strings it keeps, so the returned document does not depend on the text passed
// in. A parse error throws instead of returning an empty document, which ends the calling test
// with the offending output in the message.
Json ParseJson(const std::string& text) {
  Json document;
  document.Parse(text.data(), text.size());
  if (document.HasParseError()) throw std::runtime_error("not JSON: " + text);
  return document;
}

// Compared as the tool's types: RapidJSON's own comparisons of a value with
// a number or string recurse without end under C++20's rewritten operators.
std::string Text(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// `value` as compact JSON, to compare whole objects with the text expected.
std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  value.Accept(writer);
  return std::string(text.GetString(), text.GetSize());
}

// exitCode is what RunInChild gives: the program's own code, or 128 plus the signal that ended it.
// The helpers below add 120 when the child could not set up its descriptors and 121 when the
// program could not be executed. No test expects those two, so a broken setup shows as a mismatch.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ExamplePath() {
  return SourceDir() + "/examples/water.pkg";
}

// directory_iterator gives names in no set order, so they are sorted to be compared with a sorted
// list. Subdirectories are listed by name but not entered.
std::vector<std::string> FileNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Splits text at line feeds, for comparing whole lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // With no further line feed, end is npos and the length exceeds what is left, which substr
    // cuts to the end of the text. A line feed ends a line and starts none: "a\n\nb\n" gives "a",
    // "" and "b", and an empty text gives no lines.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A pipe from the tool to the test.
class CPipe {
 public:
  // Made in the parent before the fork, so both processes hold both ends afterwards. A reader sees
  // the end of the data only when the parent's write end is closed as well as the child's.
  CPipe() {
    if (pipe(m_fds) != 0) throw std::runtime_error("pipe failed");
  }
  ~CPipe() {
    CloseWriteEnd();
    CloseReadEnd();
  }
  CPipe(const CPipe&) = delete;
  CPipe& operator=(const CPipe&) = delete;

  // In the child: makes the write end its `target` descriptor.
  bool AttachTo(int target) const { return dup2(m_fds[1], target) >= 0; }
  // Marks the descriptor as gone, so that a second call, such as the destructor's after an
  // explicit close, does not close a number that something else may have been given meanwhile.
  void CloseWriteEnd() {
    if (m_fds[1] >= 0) close(m_fds[1]);
    m_fds[1] = -1;
  }
  // With no reader left, every write fails with EPIPE (or SIGPIPE).
  void CloseReadEnd() {
    if (m_fds[0] >= 0) close(m_fds[0]);
    m_fds[0] = -1;
  }
  // Everything written until every write end is closed.
  std::string Drain() const {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // read gives 0 once no write end is open and -1 on an error; both end the loop, and what has
    // come so far is returned.
    while ((got = read(m_fds[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int m_fds[2] = {-1, -1};
};

class ToolTest : public FileTest {
 protected:
  // The harness keeps its own files, such as standard input and logs, in "capture", apart from the
  // package. ExpectOnlyFiles can then list the test directory and take any further name for
  // something the tool left behind.
  void SetUp() override {
    m_package = File("water.pkg");
    m_original = ReadBytes(ExamplePath());
    WriteBytes(m_package, m_original);
    std::filesystem::create_directory(File("capture"));
  }

  // Runs the tool with `args`, feeding `input` on standard input; with
  // `fileSizeLimit` >= 0 no file it writes may grow beyond that many bytes.
  // Output comes through pipes, which the limit does not cover, drained
  // while the tool runs so that it never waits on a full pipe.
  ToolRun Run(const std::vector<std::string>& args, const std::string& input = "",
              long long fileSizeLimit = -1) const {
    // Standard input is the file capture/in, empty unless the test gives some input, so a command
    // that reads it unasked gets the end of the file and does not wait.
    std::vector<std::string> command{VELKFILE_TOOL_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, input, fileSizeLimit, "capture/in");
  }

  // Runs the program command[0] with the arguments that follow it, as Run
  // runs the tool; `inputName` names the file of its standard input, which
  // runs at the same time must not share.
  ToolRun RunProgram(const std::vector<std::string>& command, const std::string& input,
                     long long fileSizeLimit, const std::string& inputName) const {
    // The input goes through a file and not a pipe, so all of it is there before the program
    // starts and no thread has to feed it.
    const std::string in = File(inputName);
    WriteBytes(in, input);
    // Built before the fork: the child only redirects and executes.
    std::vector<char*> argv;
    // These pointers lead into the strings of command, which the caller keeps alive and unchanged
    // until the run is over. execv takes pointers to non-const char, hence the cast.
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    CPipe out, err;
    ToolRun run;
    // The readers start before the child and run until the last write end closes. The parent's own
    // write ends must therefore be closed before the joins; without that, Drain would wait
    // forever. The texts in run may be read only after both joins, as the threads write into them.
    std::thread outReader([&] { run.out = out.Drain(); });
    std::thread errReader([&] { run.err = err.Drain(); });
    run.exitCode = RunInChild(
        [&] {
          const int stdinFd = open(in.c_str(), O_RDONLY);
          if (stdinFd < 0 || dup2(stdinFd, STDIN_FILENO) < 0 || !out.AttachTo(STDOUT_FILENO) ||
              !err.AttachTo(STDERR_FILENO)) {
            return 120;
          }
          // execv returns only when it fails. The file-size limit and the signal settings made
          // after the fork stay in force in the program it starts.
          execv(argv[0], argv.data());
          return 121;
        },
        fileSizeLimit);
    out.CloseWriteEnd();
    err.CloseWriteEnd();
    outReader.join();
    errReader.join();
    return run;
  }

  // How standard output fails the tool in RunWithFailingOutput.
  enum class Output {
    kClosed,           // no descriptor 1 at all
    kFull,             // a file at the size limit, as on a full disk
    kBrokenPipe,       // a pipe nobody reads, with SIGPIPE ignored
    kBrokenPipeSignal  // the same with SIGPIPE's default action, as in a shell pipeline
  };

  // Works as RunProgram does, except that standard output is arranged to fail in the way the
  // second argument names. Standard error still comes through a pipe, since the message about the
  // failure is what the tests look at. The out text of the result stays empty.
  ToolRun RunWithFailingOutput(const std::vector<std::string>& args, Output output) const {
    const std::string in = File("capture/in");
    WriteBytes(in, "");
    const std::string sink = File("capture/out");
    std::vector<std::string> command{VELKFILE_TOOL_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    CPipe out, err;
    // Closed before the fork, so neither process holds a read end when the tool writes, and its
    // first write to the pipe fails.
    out.CloseReadEnd();
    ToolRun run;
    std::thread errReader([&] { run.err = err.Drain(); });
    run.exitCode = RunInChild(
        [&] {
          const int stdinFd = open(in.c_str(), O_RDONLY);
          if (stdinFd < 0 || dup2(stdinFd, STDIN_FILENO) < 0 || !err.AttachTo(STDERR_FILENO)) {
            return 120;
          }
          // Done after the input file is opened: open takes the lowest free number, and an earlier
          // close could let that file become descriptor 1.
          if (output == Output::kClosed) close(STDOUT_FILENO);
          // The limit of zero bytes set for this case lets the file be made but not grow, so the
          // first byte written fails with EFBIG. Standard error is a pipe, which the limit does
          // not touch.
          if (output == Output::kFull) {
            const int sinkFd = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (sinkFd < 0 || dup2(sinkFd, STDOUT_FILENO) < 0) return 120;
          }
          if (output == Output::kBrokenPipe || output == Output::kBrokenPipeSignal) {
            // Set explicitly in both cases, since the child inherits whatever the test process
            // had, and both an ignored signal and a default action last through execv.
            signal(SIGPIPE, output == Output::kBrokenPipe ? SIG_IGN : SIG_DFL);
            if (!out.AttachTo(STDOUT_FILENO)) return 120;
          }
          execv(argv[0], argv.data());
          return 121;
        },
        output == Output::kFull ? 0 : -1);
    err.CloseWriteEnd();
    errReader.join();
    return run;
  }

  // Runs the tool with its standard output on a terminal (one that passes
  // bytes through as written) and returns what reached it.
  ToolRun RunOnTerminal(const std::vector<std::string>& args) const {
    int terminal = -1;
    int device = -1;
    termios raw{};
    // Raw mode turns off output processing, so a line feed written by the tool reaches the test as
    // one byte and not as CR LF.
    cfmakeraw(&raw);
    if (openpty(&terminal, &device, nullptr, &raw, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    std::vector<std::string> command{VELKFILE_TOOL_PATH};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    CPipe err;
    ToolRun run;
    std::thread errReader([&] { run.err = err.Drain(); });
    std::thread outReader([&] {
      char buffer[4096];
      ssize_t got = 0;
      // Ends with EIO once the tool has closed its side.
      while ((got = read(terminal, buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, static_cast<std::size_t>(got));
      }
    });
    run.exitCode = RunInChild(
        [&] {
          // Only output and errors are redirected. Standard input stays the test's own, so this
          // helper suits commands that do not read it.
          if (dup2(device, STDOUT_FILENO) < 0 || !err.AttachTo(STDERR_FILENO)) return 120;
          execv(argv[0], argv.data());
          return 121;
        },
        -1);
    // The parent's copy of the device has to close too: the read on the terminal side ends only
    // when no process has the device open. The terminal side itself is closed after its reader has
    // been joined.
    close(device);
    err.CloseWriteEnd();
    errReader.join();
    outReader.join();
    close(terminal);
    return run;
  }

  Json ShowJson(const std::string& path) const {
    // A non-zero exit is recorded with the tool's message but does not stop the helper; output
    // that is not JSON then makes ParseJson throw, which ends the test.
    const ToolRun run = Run({"show", "--json", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ParseJson(run.out);
  }

  // show --json of `path` without the file's name, to compare two packages.
  std::string ShownWithoutFile(const std::string& path) const {
    Json shown = ShowJson(path);
    // The file's name necessarily differs between packages at different paths. The compact text of
    // the rest compares values, member order and missing members all at once.
    shown.EraseMember("file");
    return Compact(shown);
  }

  // The package and the files a test made, with no scratch copy left over.
  void ExpectOnlyFiles(std::vector<std::string> names) const {
    // Takes the list by value to add the harness's own folder and to sort it, so callers may name
    // files in any order. The exact comparison also catches a temporary file that a write should
    // have removed.
    names.push_back("capture");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FileNames(Dir()), names);
  }

  std::string m_package;
  std::string m_original;
};

// The text form names no path: a run of show on standard input is compared with the same golden
// file further down.
TEST_F(ToolTest, ShowPrintsTheExampleAsTheGoldenFileHasIt) {
  const ToolRun run = Run({"show", m_package});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ReadBytes(SourceDir() + "/tests/golden/show_water.txt"));
  EXPECT_EQ(run.err, "");
}

TEST_F(ToolTest, ShowJsonCarriesEveryFieldUnderStableKeys) {
  const Json package = ShowJson(m_package);
  EXPECT_EQ(Text(package["file"]), m_package);
  EXPECT_EQ(Text(package["name"]), "Water");
  EXPECT_FALSE(package["name_derived"].GetBool());
  EXPECT_EQ(Text(package["description"]), "Liquid water and steam, 0.01 to 800 C, up to 100 MPa");
  EXPECT_EQ(package["object_type"].GetInt64(), 2);
  EXPECT_EQ(package["property_count"].GetInt64(), 4);
  ASSERT_EQ(package["properties"].Size(), 4U);
  // Comparing compact text pins the order of the members and shows that there are none beyond
  // those expected, which looking up single keys would not.
  EXPECT_EQ(Compact(package["properties"][3]),
            R"({"position":4,"name":"Thermal Conductivity","routine":"WaterConductivityPT",)"
            R"("display":"Transport property server"})");
  EXPECT_TRUE(package["property_list_stops_at"].IsNull());
  EXPECT_EQ(Compact(package["flash"]),
            R"({"routine":"WaterFlashPH","display":"Water flash server"})");
  EXPECT_EQ(Compact(package["backup"]),
            R"({"present":true,"lines":5,"end_marker":true,"texts":[)"
            R"("# Water package backup, saved by the package editor","Format 3",)"
            R"("Components 1","H2O  18.01528  647.096  22.064  0.3443",)"
            R"("Reference Liquid 273.16 611.657"]})");
}

// Three outcomes are kept apart: a key with a value, a key with an empty value, and no key at all.
// Section A stores CalcRoutine= and no ObjectDisplayName, so its routine is an empty string and
// its display is null.
TEST_F(ToolTest, ShowTellsAbsentEmptyAndDerivedFieldsApart) {
  const std::string path = File("Ethanol.pkg");
  // The description is not UTF-8; the JSON must still parse.
  WriteBytes(path,
             "[Property Package Details]\r\nProperty Package Description=caf\xE9\r\n"
             "Object Type=\r\n[Properties]\r\nNumber of Properties=3\r\nProperty1=A\r\n"
             "Property2=\r\nProperty3=C\r\n[A]\r\nCalcRoutine=\r\n[Flash]\r\n"
             "ObjectDisplayName=\r\n[Begin BKP File]\r\nonly line\r\n");
  const Json package = ShowJson(path);
  EXPECT_EQ(Text(package["name"]), "Ethanol");
  EXPECT_TRUE(package["name_derived"].GetBool());
  // The lone byte E9 is not a valid UTF-8 sequence and comes out as U+FFFD, the three bytes EF BF
  // BD.
  EXPECT_EQ(Text(package["description"]), "caf\xEF\xBF\xBD");
  // An empty number has no numeric form, so the JSON gives null; the text form checked below still
  // tells it apart as (empty).
  EXPECT_TRUE(package["object_type"].IsNull());
  EXPECT_EQ(package["property_count"].GetInt64(), 3);
  EXPECT_EQ(Text(package["properties"][0]["routine"]), "");
  EXPECT_TRUE(package["properties"][0]["display"].IsNull());
  EXPECT_EQ(Text(package["properties"][1]["name"]), "");
  // Property3=C is in the file, yet the list ends at the empty Property2, so position 3 has no
  // name, while property_count still says 3.
  EXPECT_TRUE(package["properties"][2]["name"].IsNull());
  EXPECT_EQ(package["property_list_stops_at"].GetInt64(), 2);
  EXPECT_TRUE(package["flash"]["routine"].IsNull());
  EXPECT_EQ(Text(package["flash"]["display"]), "");
  EXPECT_EQ(Compact(package["backup"]),
            R"({"present":true,"lines":1,"end_marker":false,"texts":["only line"]})");

  const ToolRun text = Run({"show", path});
  EXPECT_NE(text.out.find("name:          Ethanol (absent; derived from the file name)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("object type:   (empty)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  3. (not read)\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("flash routine: (absent)\n"), std::string::npos) << text.out;
}

TEST_F(ToolTest, ShowTellsAStoredNameFromADerivedOneOfTheSameLength) {
  // Seven characters: the library's result for a stored name equals the one
  // for an absent name derived from the path.
  const std::string path = File("Ethanol.pkg");
  WriteBytes(path, "[Property Package Details]\r\nProperty Package Name=Ethanol\r\n");
  EXPECT_FALSE(ShowJson(path)["name_derived"].GetBool());
  // The library reads the stored word Invalid as no value, so the name comes from the path again.
  // Ethanol has seven letters in both runs, so its length alone could not tell the stored name
  // from the derived one.
  WriteBytes(path, "[Property Package Details]\r\nProperty Package Name=Invalid\r\n");
  EXPECT_TRUE(ShowJson(path)["name_derived"].GetBool());
}

// Each field is asked for in a run of its own and must come out bare: the value and one line feed,
// with no label or quotes.
TEST_F(ToolTest, GetPrintsEachField) {
  const struct {
    const char* field;
    const char* printed;
  } cases[] = {
      {"name", "Water\n"},
      {"description", "Liquid water and steam, 0.01 to 800 C, up to 100 MPa\n"},
      {"object-type", "2\n"},
      {"flash-routine", "WaterFlashPH\n"},
      {"flash-display", "Water flash server\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Run({"get", m_package, c.field});
    EXPECT_EQ(run.exitCode, 0) << c.field << ": " << run.err;
    EXPECT_EQ(run.out, c.printed) << c.field;
  }
}

// The cases run one after the other on one package, so each set also works on what the earlier
// ones stored. The empty description reads back as a lone line feed, which differs from an absent
// field, for which get fails.
TEST_F(ToolTest, SetStoresEachFieldAndGetReadsItBack) {
  const struct {
    const char* field;
    const char* value;
    const char* printed;
  } cases[] = {
      {"name", "Heavy water", "Heavy water\n"},
      {"description", "", "\n"},
      {"object-type", "-5", "-5\n"},
      {"flash-routine", "HeavyFlashPH", "HeavyFlashPH\n"},
      {"flash-display", "Heavy water flash", "Heavy water flash\n"},
  };
  for (const auto& c : cases) {
    const ToolRun set = Run({"set", m_package, c.field, c.value});
    EXPECT_EQ(set.exitCode, 0) << c.field << ": " << set.err;
    const ToolRun get = Run({"get", m_package, c.field});
    EXPECT_EQ(get.out, c.printed) << c.field;
  }
}

TEST_F(ToolTest, SetChangesOnlyTheLineOfItsField) {
  ASSERT_EQ(Run({"set", m_package, "description", "Steam only"}).exitCode, 0);
  // The expected bytes are the original with one value exchanged, so a changed line end, key order
  // or space anywhere else would show. The old value must be in the example exactly as written
  // here; otherwise find gives npos and replace throws.
  std::string expected = m_original;
  const std::string old = "Liquid water and steam, 0.01 to 800 C, up to 100 MPa";
  expected.replace(expected.find(old), old.size(), "Steam only");
  EXPECT_EQ(ReadBytes(m_package), expected);
}

TEST_F(ToolTest, SetBindingStoresEitherHalfOfABinding) {
  const ToolRun listed = Run({"set-binding", m_package, "Density", "--routine", "SteamDensity"});
  ASSERT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.err, "");
  // A property outside the list is bound all the same, with a warning.
  const ToolRun unlisted =
      Run({"set-binding", m_package, "Cp", "--display", "Heat capacity server"});
  ASSERT_EQ(unlisted.exitCode, 0);
  EXPECT_EQ(unlisted.err, "velkfile: " + m_package +
                              ": warning: property \"Cp\" is not in the property list, so hosts "
                              "that read the list do not reach its binding\n");
  const Json package = ShowJson(m_package);
  // Only the routine was given for Density, so its display half must still be the example's.
  EXPECT_EQ(Text(package["properties"][0]["routine"]), "SteamDensity");
  EXPECT_EQ(Text(package["properties"][0]["display"]), "Water density server");
  // A binding does not add its property to the list.
  EXPECT_EQ(package["property_count"].GetInt64(), 4);
  EXPECT_NE(ReadBytes(m_package).find("[Cp]\r\nObjectDisplayName=Heat capacity server\r\n"),
            std::string::npos);
}

TEST_F(ToolTest, SetBindingStoresBothHalvesTogetherOrNeither) {
  const ToolRun both = Run({"set-binding", m_package, "Density", "--routine", "SteamDensity",
                            "--display", "Steam density server"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  const Json package = ShowJson(m_package);
  EXPECT_EQ(Compact(package["properties"][0]),
            R"({"position":1,"name":"Density","routine":"SteamDensity",)"
            R"("display":"Steam density server"})");
  const std::string bound = ReadBytes(m_package);
  // The routine alone would be accepted; the line feed in the display name is not. The unchanged
  // bytes show that a refused half keeps the other from being stored as well.
  const ToolRun refused =
      Run({"set-binding", m_package, "Density", "--routine", "Other", "--display", "two\nlines"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(ReadBytes(m_package), bound);
}

TEST_F(ToolTest, SetPropsWritesTheNamesAndTheirNumberTogether) {
  const ToolRun run = Run({"set-props", m_package, "Density", "Entropy"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json package = ShowJson(m_package);
  EXPECT_EQ(package["property_count"].GetInt64(), 2);
  EXPECT_EQ(Text(package["properties"][1]["name"]), "Entropy");
  // The old keys beyond the new number go with the old list.
  const std::string bytes = ReadBytes(m_package);
  EXPECT_EQ(bytes.find("Property3="), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("Property4="), std::string::npos) << bytes;
  const ToolRun check = Run({"check", "--json", m_package});
  const Json findings = ParseJson(check.out);
  for (const rapidjson::Value& finding : findings.GetArray()) {
    // Entropy has no binding, so check has other findings to report here. The test therefore looks
    // for this one kind instead of expecting an empty list.
    EXPECT_NE(Text(finding["kind"]), "name-beyond-count") << Compact(finding);
  }
  ExpectOnlyFiles({"water.pkg"});
}

// Without names the command is a usage error that exits with 2 and leaves the file alone. With
// --clear the count is stored as 0 and the list reads as empty.
TEST_F(ToolTest, SetPropsEmptiesTheListOnlyWhenToldTo) {
  const ToolRun none = Run({"set-props", m_package});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, "velkfile: set-props: NAME: no names given (--clear empties the list)\n");
  EXPECT_EQ(ReadBytes(m_package), m_original);

  const ToolRun cleared = Run({"set-props", m_package, "--clear"});
  ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
  const Json package = ShowJson(m_package);
  EXPECT_EQ(package["property_count"].GetInt64(), 0);
  EXPECT_EQ(Compact(package["properties"]), "[]");
}

// A save that replaces the file by a rename gives the name a new inode. The same inode after
// naming the four properties the example already lists shows that no replacement took place, which
// equal bytes alone would not show.
TEST_F(ToolTest, SetPropsThatChangesNothingLeavesTheFileInPlace) {
  struct stat before {};
  ASSERT_EQ(stat(m_package.c_str(), &before), 0);
  const ToolRun run =
      Run({"set-props", m_package, "Density", "Enthalpy", "Viscosity", "Thermal Conductivity"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat after {};
  ASSERT_EQ(stat(m_package.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadBytes(m_package), m_original);
  ExpectOnlyFiles({"water.pkg"});
}

TEST_F(ToolTest, NewCreatesAPackageAndRefusesToReplaceOneUnlessForced) {
  const std::string path = File("ethanol.pkg");
  const ToolRun made =
      Run({"new", path, "--name", "Ethanol", "--description", "Liquid ethanol", "--object-type",
           "7", "--prop", "Density", "--prop", "Vapour Pressure"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(ReadBytes(path),
            "[Property Package Details]\r\nObject Type=7\r\nProperty Package Name=Ethanol\r\n"
            "Property Package Description=Liquid ethanol\r\n[Properties]\r\n"
            "Number of Properties=2\r\nProperty1=Density\r\nProperty2=Vapour Pressure\r\n");

  // Without --force the command fails as an operation, with 1, and not as a usage error, with 2.
  // The bytes already there have to stay.
  const std::string made_bytes = ReadBytes(path);
  const ToolRun again = Run({"new", path, "--name", "Other"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "velkfile: " + path + ": already exists (--force replaces it)\n");
  EXPECT_EQ(ReadBytes(path), made_bytes);

  ASSERT_EQ(Run({"new", path, "--name", "Other", "--force"}).exitCode, 0);
  EXPECT_EQ(Text(ShowJson(path)["name"]), "Other");
  // The count falls from 2 to 0, so --force starts from an empty package and does not edit the one
  // that was there.
  EXPECT_EQ(ShowJson(path)["property_count"].GetInt64(), 0);
  ExpectOnlyFiles({"ethanol.pkg", "water.pkg"});
}

TEST_F(ToolTest, NewBindsThePropertiesAndTheFlashWhileItCreates) {
  const std::string path = File("ethanol.pkg");
  const ToolRun made =
      Run({"new", path, "--name", "Ethanol", "--object-type", "7", "--prop", "Density", "--prop",
           "Vapour Pressure", "--bind", "Density=EthDensity,Density server, liquid", "--bind",
           "Vapour Pressure=EthVapour=PT,Vapour server", "--flash", "EthFlash,Flash server"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err, "");
  const Json package = ShowJson(path);
  // The property ends at the first '=', the routine at the next ','.
  EXPECT_EQ(Text(package["properties"][0]["routine"]), "EthDensity");
  EXPECT_EQ(Text(package["properties"][0]["display"]), "Density server, liquid");
  // Only the first '=' separates, so the second stays part of the routine: "Vapour
  // Pressure=EthVapour=PT,Vapour server" splits into "Vapour Pressure", "EthVapour=PT" and "Vapour
  // server". In the same way the second comma in Density's text stays in its display name.
  EXPECT_EQ(Text(package["properties"][1]["routine"]), "EthVapour=PT");
  EXPECT_EQ(Text(package["properties"][1]["display"]), "Vapour server");
  EXPECT_EQ(Compact(package["flash"]), R"({"routine":"EthFlash","display":"Flash server"})");
  // Both listed properties have both halves of a binding, so check has nothing to report.
  const ToolRun check = Run({"check", path});
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(check.out, "");

  // A routine alone; and a property outside the list is bound with a warning.
  const ToolRun partial =
      Run({"new", path, "--force", "--name", "E", "--bind", "Cp=CpRoutine", "--flash", "F"});
  ASSERT_EQ(partial.exitCode, 0) << partial.err;
  EXPECT_EQ(partial.err, "velkfile: " + path +
                             ": warning: property \"Cp\" is not in the property list, so hosts "
                             "that read the list do not reach its binding\n");
  // A display name that is not given is left out of the file, for the property as for the flash:
  // each of the two sections holds CalcRoutine alone.
  EXPECT_NE(ReadBytes(path).find("[Cp]\r\nCalcRoutine=CpRoutine\r\n[Flash]\r\nCalcRoutine=F\r\n"),
            std::string::npos)
      << ReadBytes(path);
}

TEST_F(ToolTest, BackupEmbedShowAndExtractCarryTheLinesVerbatim) {
  // The input mixes CR LF with a bare LF. Its three lines are "alpha", an empty one and "beta"
  // with two trailing spaces; the package stores each of them with CR LF, and the spaces stay.
  const ToolRun embed = Run({"backup", "embed", m_package, "-"}, "alpha\r\n\nbeta  \r\n");
  ASSERT_EQ(embed.exitCode, 0) << embed.err;
  const std::string bytes = ReadBytes(m_package);
  const std::string::size_type begin = m_original.find("[Begin BKP File]");
  // What comes before the begin marker must be the same byte for byte. The block is the last thing
  // in the file, with no line end after its end marker.
  EXPECT_EQ(bytes.substr(0, begin), m_original.substr(0, begin));
  EXPECT_EQ(bytes.substr(begin), "[Begin BKP File]\r\nalpha\r\n\r\nbeta  \r\n[End BKP File]");

  // show ends each line with LF alone, while extract gives CR LF, to a file and to standard output
  // alike.
  EXPECT_EQ(Run({"backup", "show", m_package}).out, "alpha\n\nbeta  \n");
  const std::string backup = File("water.bkp");
  ASSERT_EQ(Run({"backup", "extract", m_package, backup}).exitCode, 0);
  EXPECT_EQ(ReadBytes(backup), "alpha\r\n\r\nbeta  \r\n");
  const ToolRun toStandardOutput = Run({"backup", "extract", m_package, "-"});
  EXPECT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
  EXPECT_EQ(toStandardOutput.out, "alpha\r\n\r\nbeta  \r\n");
  EXPECT_FALSE(Exists(File("-")));
  EXPECT_EQ(ShowJson(m_package)["backup"]["lines"].GetInt64(), 3);
}

// Exit code 2 stands for a command line or a value that is refused, 1 for an operation that failed
// and 3 for a file that check could not read. A path that is not a regular file thus gives 1 with
// show but 3 with check.
TEST_F(ToolTest, ExitCodesSayWhetherTheUsageOrTheOperationFailed) {
  const std::string missing = File("missing.pkg");
  // Reading a FIFO would wait for a writer that never comes.
  const std::string fifo = File("fifo.pkg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;  // the start of standard error
  } cases[] = {
      {{}, 2, "velkfile: a command is required"},
      {{"show"}, 2, "velkfile: show: the argument FILE is missing"},
      {{"show", m_package, "--colour"}, 2, "velkfile: show: unknown option '--colour'"},
      {{"get", m_package, "colour"}, 2, "velkfile: get: FIELD 'colour' is not one of "},
      {{"set", m_package, "object-type", "12abc"},
       2,
       "velkfile: " + m_package + ": cannot store the value of \"Object Type\": \"12abc\" is not"},
      {{"new", File("n.pkg"), "--name", "x", "--object-type", "007"},
       2,
       "velkfile: " + File("n.pkg") + ": cannot store the value of \"Object Type\": \"007\""},
      {{"set-binding", m_package, "Density"},
       2,
       "velkfile: set-binding: give at least one of --routine, --display"},
      {{"set-props", m_package, "A", ""},
       2,
       "velkfile: " + m_package + ": cannot store an empty Property2: the list ends there"},
      {{"set-props", m_package, "Invalid"},
       2,
       "velkfile: " + m_package + ": cannot store the value of \"Property1\": \"Invalid\" reads"},
      {{"new", File("n.pkg")}, 2, "velkfile: new: the option --name is required"},
      {{"set-props", m_package, "--clear", "A"},
       2,
       "velkfile: set-props: --clear: empties the list, so it takes no names"},
      {{"new", File("n.pkg"), "--name", "x", "--bind", "Density"},
       2,
       "velkfile: new: --bind: expected PROPERTY=ROUTINE[,DISPLAY]: Density"},
      {{"new", File("n.pkg"), "--name", "x", "--bind", "=R"},
       2,
       "velkfile: new: --bind: expected PROPERTY=ROUTINE[,DISPLAY]: =R"},
      {{"new", File("n.pkg"), "--name", "x", "--bind", "Density=,D"},
       2,
       "velkfile: new: --bind: no routine in Density=,D"},
      {{"new", File("n.pkg"), "--name", "x", "--flash", ""},
       2,
       "velkfile: new: --flash: no routine"},
      {{"backup", m_package}, 2, "velkfile: unknown command 'backup " + m_package + "'"},
      {{"check", "--json", "--quiet", m_package},
       2,
       "velkfile: check: --json and --quiet cannot be given together"},
      {{"check"}, 2, "velkfile: check: the argument FILE is missing"},
      {{"show", "--help"}, 0, ""},
      {{"show", missing}, 1, "velkfile: cannot read " + missing + ": No such file"},
      {{"set", missing, "name", "x"}, 1, "velkfile: " + missing + ": no such file"},
      {{"show", Dir()}, 1, "velkfile: cannot read " + Dir() + ": not a regular file"},
      {{"check", fifo}, 3, "velkfile: cannot read " + fifo + ": not a regular file"},
      {{"new", m_package, "--name", "x"}, 1, "velkfile: " + m_package + ": already exists"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Run(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.err;
    // Only the start is compared, so a case can leave out the rest of a long message; an empty
    // errStart accepts whatever standard error holds.
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << shown;
    EXPECT_EQ(ReadBytes(m_package), m_original) << shown;
  }
  EXPECT_FALSE(Exists(missing));
}

// Runs each kind of output against each way it can fail. The reasons are the system's texts for
// EBADF, EFBIG and EPIPE; the limit of zero bytes stands in for a full disk and gives "File too
// large".
TEST_F(ToolTest, OutputThatCannotBeWrittenFailsWithOneLine) {
  // check prints no text for a package without findings, so this one gets a section after its
  // backup block to make it write a line.
  WriteBytes(File("finding.pkg"), m_original + "\r\n[Late]\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"get", m_package, "name"},
      {"show", m_package},
      {"show", "--json", m_package},
      {"backup", "show", m_package},
      {"backup", "extract", m_package, "-"},
      {"check", "--json", m_package},
      {"check", File("finding.pkg")},
      {"--version"},
      {"show", "--help"},
      {"--help-all"},
      {"help", "backup"},
  };
  const struct {
    Output output;
    const char* reason;
  } outputs[] = {
      {Output::kClosed, "Bad file descriptor"},
      {Output::kFull, "File too large"},
      {Output::kBrokenPipe, "Broken pipe"},
  };
  for (const std::vector<std::string>& args : commands) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(args) << ": " << output.reason);
      const ToolRun run = RunWithFailingOutput(args, output.output);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err,
                std::string("velkfile: cannot write standard output: ") + output.reason + "\n");
    }
    // In a pipeline whose reader has gone, the tool just ends, as other
    // filters do.
    const ToolRun piped = RunWithFailingOutput(args, Output::kBrokenPipeSignal);
    // SIGPIPE is 13, so RunInChild gives 141. The signal ends the tool, which therefore writes no
    // message of its own.
    EXPECT_EQ(piped.exitCode, 128 + SIGPIPE);
    EXPECT_EQ(piped.err, "");
  }
  EXPECT_EQ(ReadBytes(m_package), m_original);
}

// Each message must be the whole of standard error, in one line, with nothing on standard output.
// The hint about '--' comes with a word like '-x.pkg' after a command that takes a file, not with
// '--bogus' where no command was given.
TEST_F(ToolTest, ParserErrorsNameWhatIsAtFaultInOneLine) {
  const std::string hint = "(a file name that begins with '-' goes after '--', as in ";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "velkfile: unknown option '--bogus'"},
      {{"show", "-x.pkg"},
       "velkfile: show: unknown option '-x.pkg' " + hint + "'velkfile show -- -x.pkg')"},
      {{"set", "-x.pkg", "description", "v"},
       "velkfile: set: unknown option '-x.pkg' " + hint + "'velkfile set -- -x.pkg')"},
      {{"backup"}, "velkfile: backup: a command is required"},
      {{"set-binding", m_package, "Density", "--routine"},
       "velkfile: set-binding: --routine needs a value"},
      {{"show", m_package, "extra"}, "velkfile: show: unexpected argument 'extra'"},
      {{"get", m_package, "colour"},
       "velkfile: get: FIELD 'colour' is not one of object-type, name, description, "
       "flash-routine, flash-display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadBytes(m_package), m_original);
}

// The lines of `text` that start with `prefix`, from the line `from` on up to
// the next line that starts with `until`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix,
                                           const std::string& from, const std::string& until) {
  // The line given as from must match whole, until only at its start. The closing line is looked
  // for before the prefix, so it is not collected even if both fit. Without a starting line the
  // result is empty; without a closing line the search runs to the end of the text.
  std::vector<std::string> found;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (line == from) {
      inside = true;
    } else if (inside && line.rfind(until, 0) == 0) {
      break;
    } else if (inside && line.rfind(prefix, 0) == 0) {
      found.push_back(line);
    }
  }
  return found;
}

// Roff text as a reader of the page sees it.
std::string Unescaped(std::string roff) {
  // The pairs are applied in turn, and the backslash comes last: otherwise the text \e- would
  // first become \- and then lose its backslash as well. Each search goes on behind the
  // replacement, so a backslash just written is not looked at again.
  for (const auto& [escape, character] :
       {std::pair<std::string, std::string>{"\\&", ""}, {"\\-", "-"}, {"\\e", "\\"}}) {
    for (std::size_t at = roff.find(escape); at != std::string::npos;
         at = roff.find(escape, at + character.size())) {
      roff.replace(at, escape.size(), character);
    }
  }
  return roff;
}

TEST_F(ToolTest, TheManualPageIsVelkfilesWithItsExitStatusAndTheToursExamples) {
  const std::string page = ReadBytes(VELKFILE_MANUAL_PATH);
  EXPECT_EQ(page.find(".TH VELKFILE \"1\""), page.find(".TH ")) << page.substr(0, 200);
  EXPECT_NE(page.find(".SH NAME\nvelkfile \\- "), std::string::npos);
  for (const char* section : {".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n", ".SH \"SEE ALSO\"\n"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  const std::vector<std::string> tour = LinesStartingWith(
      ReadBytes(SourceDir() + "/README.md"), "$ velkfile ", "## A tour of the tool", "## ");
  // Guards the loop below, which would pass without checking anything if the heading or the form
  // of the commands in the README changed.
  ASSERT_GT(tour.size(), 10U);
  // Unescaped first, since roff text can hold a hyphen as \- and a command copied from the README
  // would not be found in that form.
  const std::string examples = Unescaped(page.substr(page.find(".SH EXAMPLES")));
  for (const std::string& command : tour)
    EXPECT_NE(examples.find(command), std::string::npos) << command;
}

TEST_F(ToolTest, VersionNamesTheToolAndTheLoadedLibrary) {
  const ToolRun run = Run({"--version"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The first line is compared with the version this test was compiled with, the second with what
  // the library reports to this process, so a tool that loaded a library of another version would
  // fail here.
  EXPECT_EQ(run.out, std::string("velkfile ") + VELKFILE_VERSION_STRING + "\nlibrary " +
                         velkfile::GetVersion() + "\n");
}

// A suggestion is given for a word close to a known name and left out for one like 'frobnicate'.
// Within the group backup both the complaint and the suggestion have two words. With '--version'
// in front, the mistyped command still decides the outcome, and no version is printed.
TEST_F(ToolTest, AMistypedCommandIsNamedWithTheNearestOne) {
  const std::string backup = File("water.bkp");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"shwo", m_package}, "unknown command 'shwo' (did you mean 'show'?)"},
      {{"chekc", m_package}, "unknown command 'chekc' (did you mean 'check'?)"},
      {{"set-prop", m_package, "A"}, "unknown command 'set-prop' (did you mean 'set-props'?)"},
      {{"--version", "nwe", m_package}, "unknown command 'nwe' (did you mean 'new'?)"},
      {{"backup", "extrct", m_package, backup},
       "unknown command 'backup extrct' (did you mean 'backup extract'?)"},
      {{"help", "bakup"}, "unknown command 'bakup' (did you mean 'backup'?)"},
      {{"frobnicate", m_package},
       "unknown command 'frobnicate'; 'velkfile help' lists the commands"},
      {{"backup", "x", m_package},
       "unknown command 'backup x'; 'velkfile help backup' lists the commands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "velkfile: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(m_package), m_original);
  }
  // The mistyped 'backup extrct' has all the arguments of a real extract, so this shows that the
  // suggested command is only named and not carried out.
  EXPECT_FALSE(Exists(backup));
}

TEST_F(ToolTest, HelpShowsTheHelpOfTheToolOrOfACommand) {
  const ToolRun all = Run({"--help-all"});
  EXPECT_EQ(all.exitCode, 0);
  // The empty entry stands for the tool's own help: 'help' alone against '--help'. The commands
  // are written out here, so a new one needs an entry to be covered.
  const std::vector<std::vector<std::string>> commands = {{},
                                                          {"show"},
                                                          {"get"},
                                                          {"set"},
                                                          {"unset"},
                                                          {"set-binding"},
                                                          {"unbind"},
                                                          {"set-props"},
                                                          {"backup"},
                                                          {"backup", "embed"},
                                                          {"backup", "extract"},
                                                          {"backup", "show"},
                                                          {"backup", "clear"},
                                                          {"check"},
                                                          {"new"},
                                                          {"apply"},
                                                          {"help"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> help{"help"};
    help.insert(help.end(), command.begin(), command.end());
    std::vector<std::string> flag = command;
    flag.push_back("--help");
    SCOPED_TRACE(flag.size() == 1 ? "velkfile" : flag[0]);
    const ToolRun byCommand = Run(help);
    const ToolRun byFlag = Run(flag);
    EXPECT_EQ(byCommand.exitCode, 0) << byCommand.err;
    EXPECT_EQ(byCommand.out, byFlag.out);
    // Fatal on failure, as the next step cuts the text at this position and substr would throw on
    // npos.
    ASSERT_NE(byFlag.out.find("Usage: "), std::string::npos) << byFlag.out;
    // Every command's help, from its usage line on, is part of --help-all,
    // which the manual page is made from.
    EXPECT_NE(all.out.find(byFlag.out.substr(byFlag.out.find("Usage: "))), std::string::npos);
  }
}

TEST_F(ToolTest, ARefusedChangeExitsTwoWithTheReasonAndLeavesThePackageIntact) {
  WriteBytes(File("source.txt"), "first\r\n[End BKP File]\r\nlast\r\n");
  // The length is given because a zero byte would otherwise end the literal: 7 + 8 + 13 = 28
  // bytes, with the zero byte in the third line.
  WriteBytes(File("zero.txt"), std::string("first\r\nsecond\r\nzero \0 byte\r\n", 28));
  // One character above the 254 named in the expected message, so the case sits right at the
  // limit.
  const std::string tooLong(255, 'x');
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"set", m_package, "description", "two\nlines"},
       "cannot store the value of \"Property Package Description\": it holds a line feed"},
      {{"set", m_package, "name", "carriage\rreturn"},
       "cannot store the value of \"Property Package Name\": it holds a carriage return"},
      {{"set", m_package, "name", tooLong},
       "cannot store the value of \"Property Package Name\": it is 255 characters long, and "
       "reads return 254 at the most"},
      {{"set", m_package, "flash-routine", "Invalid"},
       "cannot store the value of \"CalcRoutine\": \"Invalid\" reads as no value at all"},
      {{"set-binding", m_package, "Bad]Name", "--routine", "R"},
       "cannot store the section name \"Bad]Name\": it holds ']'"},
      {{"set-binding", m_package, "Density", "--display", "a\nb"},
       "cannot store the value of \"ObjectDisplayName\": it holds a line feed"},
      {{"set-props", m_package, "Density", "Two\nLines"},
       "cannot store the value of \"Property2\": it holds a line feed"},
      {{"new", m_package, "--force", "--name", "x", "--prop", "A\nB"},
       "cannot store the value of \"Property1\": it holds a line feed"},
      {{"backup", "embed", m_package, File("source.txt")},
       "cannot store backup line 2: it would read as the block's end marker \"[End BKP "
       "File]\" (the block's lines are those of " +
           File("source.txt") + ", in order)"},
      {{"backup", "embed", m_package, File("zero.txt")},
       "cannot store backup line 3: it holds a line feed or zero byte, so it would not read back "
       "as one line (the block's lines are those of " +
           File("zero.txt") + ", in order)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "velkfile: " + m_package + ": " + c.err + "\n");
    EXPECT_EQ(ReadBytes(m_package), m_original);
  }
  ExpectOnlyFiles({"source.txt", "water.pkg", "zero.txt"});
}

// The file is looked for before the edit and again under the lock; a link
// whose target is missing passes the first look, never the second.
TEST_F(ToolTest, EditsOfAnExistingPackageMakeNoFileThroughADanglingLink) {
  const std::string target = File("gone.pkg");
  const std::string link = File("dangling.pkg");
  std::filesystem::create_symlink(target, link);
  WriteBytes(File("source.txt"), "line\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"set", link, "name", "x"},
      {"backup", "embed", link, File("source.txt")},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(Run(args).exitCode, 1);
    // Opening the link for writing and creating would make its target, so a target that is still
    // missing shows that the refused edit wrote nothing through the link.
    EXPECT_FALSE(Exists(target));
  }
}

TEST_F(ToolTest, EveryWritingCommandRefusesATargetThatIsNoRegularFile) {
  const std::string directory = File("in-the-way");
  std::filesystem::create_directory(directory);
  WriteBytes(directory + "/inside", "kept");
  const std::string fifo = File("fifo.pkg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToFifo = File("link.pkg");
  std::filesystem::create_symlink(fifo, linkToFifo);
  WriteBytes(File("source.txt"), "line\r\n");
  // TARGET is a placeholder that the loop replaces with a directory, a FIFO and a link to the
  // FIFO. A save by rename would put a regular file in the place of the FIFO or the link, and
  // opening the FIFO could wait for its other end, so the refusal has to come before either.
  const std::vector<std::vector<std::string>> commands = {
      {"set", "TARGET", "name", "x"},
      {"unset", "TARGET", "description"},
      {"set-binding", "TARGET", "Density", "--routine", "R"},
      {"unbind", "TARGET", "Density"},
      {"set-props", "TARGET", "A"},
      {"new", "TARGET", "--name", "x", "--force"},
      {"backup", "embed", "TARGET", File("source.txt")},
      {"backup", "clear", "TARGET"},
  };
  for (const std::string& target : {directory, fifo, linkToFifo}) {
    // Taken by copy, as the placeholder has to be there again for the next target.
    for (std::vector<std::string> args : commands) {
      std::replace(args.begin(), args.end(), std::string("TARGET"), target);
      SCOPED_TRACE(args[0] + " " + target);
      const ToolRun run = Run(args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "velkfile: " + target +
                             ": not a regular file, so a write cannot "
                             "replace it\n");
      EXPECT_EQ(FileNames(directory), std::vector<std::string>{"inside"});
      EXPECT_EQ(ReadBytes(directory + "/inside"), "kept");
      struct stat status {};
      // lstat looks at the name itself; for the link below, stat would follow it and report the
      // FIFO behind it.
      ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
      EXPECT_TRUE(S_ISFIFO(status.st_mode));
      ASSERT_EQ(lstat(linkToFifo.c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
  }
  // extract is tried apart from the table: it may write into a FIFO, as a later test shows, and on
  // a directory it fails with the system's own reason.
  const ToolRun extract = Run({"backup", "extract", m_package, directory});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err, "velkfile: cannot open for writing " + directory + ": Is a directory\n");
  ExpectOnlyFiles({"fifo.pkg", "in-the-way", "link.pkg", "source.txt", "water.pkg"});
}

TEST_F(ToolTest, EveryWritingCommandKeepsThePackagesPermissionsAndOwner) {
  WriteBytes(File("source.txt"), "line\r\n");
  // Tests run as root, who may give the package to another user.
  const uid_t owner = 65534;
  const gid_t group = 65534;
  const std::vector<std::vector<std::string>> commands = {
      {"set", m_package, "name", "Steam"},
      {"unset", m_package, "description"},
      {"set-binding", m_package, "Density", "--routine", "R"},
      {"unbind", m_package, "Enthalpy"},
      {"set-props", m_package, "Density", "Entropy"},
      {"backup", "embed", m_package, File("source.txt")},
      {"backup", "clear", m_package},
      {"new", m_package, "--name", "Fresh", "--force"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // Each command starts from the same bytes, mode and owner, whatever the one before it did to
    // the file.
    WriteBytes(m_package, m_original);
    ASSERT_EQ(chmod(m_package.c_str(), 0640), 0);
    ASSERT_EQ(chown(m_package.c_str(), owner, group), 0);
    const ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The command must have changed the file; otherwise one that was not written at all would pass
    // the checks on mode and owner.
    EXPECT_NE(ReadBytes(m_package), m_original);
    struct stat status {};
    ASSERT_EQ(stat(m_package.c_str(), &status), 0);
    // The mask 07777 takes in the set-id and sticky bits, so one of those turning up would show
    // too.
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
  }
}

// The three names are 14 characters longer each, 42 in all, and the dropped Property4 line gives
// back 32 bytes, so the new content would be 10 bytes over the limit.
TEST_F(ToolTest, SetPropsLeavesThePackageIntactWhenItsSaveFails) {
  // The longer names outgrow a size limit of the file as it is now.
  const ToolRun run = Run({"set-props", m_package, "Density at saturation",
                           "Enthalpy at saturation", "Viscosity at saturation"},
                          "", static_cast<long long>(m_original.size()));
  EXPECT_EQ(run.exitCode, 1);
  // The path in the message is the package's own, whatever file the save was writing when it
  // failed; the reason is the text for EFBIG.
  EXPECT_EQ(run.err, "velkfile: cannot write " + m_package + ": File too large\n");
  EXPECT_EQ(ReadBytes(m_package), m_original);
  ExpectOnlyFiles({"water.pkg"});
}

TEST_F(ToolTest, NewThatCannotWriteLeavesNothingBehind) {
  const std::string path = File("ethanol.pkg");
  const ToolRun run = Run({"new", path, "--name", "Ethanol", "--prop", "Density"}, "", 40);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "velkfile: cannot write " + path + ": File too large\n");
  ExpectOnlyFiles({"water.pkg"});
}

// The limit of 16 bytes is less than the first line of the backup. The failure gives two lines:
// the library's message, whose cause code must be there but is not pinned, and then the tool's own
// line with the file and the reason. The destination must not be left behind half written.
TEST_F(ToolTest, TheLibrarysMessagesReachStandardErrorOneLineEach) {
  const std::string backup = File("water.bkp");
  const ToolRun run = Run({"backup", "extract", m_package, backup}, "", 16);
  EXPECT_EQ(run.exitCode, 1);
  const std::string message = "velkfile: Exception at bkpFile.WriteString : ";
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 2U) << run.err;
  EXPECT_EQ(lines[0].substr(0, message.size()), message) << run.err;
  EXPECT_GT(lines[0].size(), message.size()) << "no cause code: " << run.err;
  EXPECT_EQ(lines[1], "velkfile: cannot write " + backup + ": File too large") << run.err;
  EXPECT_EQ(ReadBytes(m_package), m_original);
  EXPECT_FALSE(Exists(backup));
}

TEST_F(ToolTest, EmbedThatCannotWriteSaysWhyInOneLine) {
  const ToolRun run = Run({"backup", "embed", m_package, "-"}, std::string(200, 'x'),
                          static_cast<long long>(m_original.size()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "velkfile: cannot write " + m_package + ": File too large\n");
  EXPECT_EQ(ReadBytes(m_package), m_original);
  ExpectOnlyFiles({"water.pkg"});
}

// Each removal is first tried alone on a fresh copy, then all four on one package, which shows
// that they do not undo each other.
TEST_F(ToolTest, UnsetUnbindAndBackupClearRemoveWhatCheckPointsAt) {
  const struct {
    std::vector<std::string> args;
    std::string gone;  // text the package held before and must not hold after
  } cases[] = {
      {{"unset", m_package, "description"}, "Property Package Description="},
      {{"unset", m_package, "flash-routine"}, "CalcRoutine=WaterFlashPH"},
      {{"unbind", m_package, "Density"}, "[Density]"},
      {{"backup", "clear", m_package}, "[Begin BKP File]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    WriteBytes(m_package, m_original);
    // The text must be in the original, or its absence after the command would prove nothing.
    ASSERT_NE(m_original.find(c.gone), std::string::npos);
    const ToolRun run = Run(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(m_package).find(c.gone), std::string::npos) << ReadBytes(m_package);
  }
  // What each removed reads as absent, and the rest is still there.
  WriteBytes(m_package, m_original);
  for (const auto& c : cases) ASSERT_EQ(Run(c.args).exitCode, 0);
  const Json package = ShowJson(m_package);
  EXPECT_TRUE(package["description"].IsNull());
  EXPECT_TRUE(package["flash"]["routine"].IsNull());
  // Unsetting the flash routine leaves the display name, which is stored in the same section.
  EXPECT_EQ(Text(package["flash"]["display"]), "Water flash server");
  EXPECT_TRUE(package["properties"][0]["routine"].IsNull());
  // unbind removes the section [Density] but not the name from the property list.
  EXPECT_EQ(Text(package["properties"][0]["name"]), "Density");
  EXPECT_EQ(Text(package["properties"][1]["routine"]), "WaterEnthalpyPT");
  EXPECT_EQ(Compact(package["backup"]),
            R"({"present":false,"lines":0,"end_marker":false,"texts":[]})");
  // An absent field makes get fail, whereas an empty one is printed as an empty line.
  EXPECT_EQ(Run({"get", m_package, "description"}).exitCode, 1);
}

// The three names reach one file: its path, a symbolic link and a hard link. A hard link is a name
// in its own right that resolves to no other, so comparing resolved paths would miss it; the
// refusal has to rest on which file a name leads to.
TEST_F(ToolTest, ExtractRefusesThePackageItselfUnderAnyName) {
  const std::string symbolic = File("symbolic.pkg");
  std::filesystem::create_symlink(m_package, symbolic);
  const std::string hard = File("hard.pkg");
  std::filesystem::create_hard_link(m_package, hard);
  for (const std::string& destination : std::vector<std::string>{m_package, symbolic, hard}) {
    SCOPED_TRACE(destination);
    const ToolRun run = Run({"backup", "extract", m_package, destination});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "velkfile: " + destination +
                           ": is the package itself; extracting would replace it\n");
    EXPECT_EQ(ReadBytes(m_package), m_original);
  }
  // A copy is another file, and gets the block.
  const std::string copy = File("copy.pkg");
  WriteBytes(copy, m_original);
  ASSERT_EQ(Run({"backup", "extract", m_package, copy}).exitCode, 0);
  EXPECT_EQ(ReadBytes(copy), Run({"backup", "extract", m_package, "-"}).out);
}

TEST_F(ToolTest, ExtractThatFailsNamesTheFileAndWhatFailedOnIt) {
  // Grown below to 4 << 30 = 4294967296 bytes, one more than an unsigned 32-bit size can hold. It
  // starts with a whole valid package, so its size is what stands in the way of reading it.
  const std::string huge = File("huge.pkg");
  WriteBytes(huge, m_original);
  // Sparse, and larger than any package the library loads.
  std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);
  const std::string directory = File("folder.pkg");
  std::filesystem::create_directory(directory);
  const std::string backup = File("water.bkp");
  const std::string missingDirectory = File("missing") + "/water.bkp";
  struct Case {
    const char* what;
    std::string package;
    std::string destination;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"package too large to read", huge, backup,
       "velkfile: cannot read " + huge + ": File too large\n"},
      {"package is a directory", directory, backup,
       "velkfile: cannot read " + directory + ": Is a directory\n"},
      {"destination's directory missing", m_package, missingDirectory,
       "velkfile: cannot open for writing " + missingDirectory + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Run({"backup", "extract", c.package, c.destination});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.err);
    // Where the package cannot be read, the destination must not have been made, so that no empty
    // backup is left.
    EXPECT_FALSE(Exists(backup));
  }
  EXPECT_EQ(ReadBytes(m_package), m_original);
}

TEST_F(ToolTest, ExtractToAFifoWritesIntoIt) {
  const std::string fifo = File("backup.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The reader opens its end first; the tool's open waits for it.
  std::thread reader([&] { received = ReadBytes(fifo); });
  const ToolRun run = Run({"backup", "extract", m_package, fifo});
  // The received text belongs to the reader thread until this join. ReadBytes returns once the
  // tool has closed the FIFO.
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(received, Run({"backup", "extract", m_package, "-"}).out);
  EXPECT_NE(received.find("\r\n"), std::string::npos);
  struct stat status {};
  // Had extract written a new file and renamed it over this name, the FIFO would be gone, so lstat
  // must still find one here.
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(ToolTest, ShowEscapesControlBytesAndGetPrintsThemAsStored) {
  const std::string value = "red \x1b[31malert\x1b[0m\tend\x7f";
  // ESC, tab and DEL are accepted in a value, unlike a line feed or carriage return, which would
  // break the line the value is stored on.
  ASSERT_EQ(Run({"set", m_package, "description", value}).exitCode, 0);
  const ToolRun show = Run({"show", m_package});
  EXPECT_NE(show.out.find("description:   red \\x1B[31malert\\x1B[0m\\x09end\\x7F\n"),
            std::string::npos)
      << show.out;
  // Not one raw ESC may be in the output, since a terminal would act on it; show writes it as the
  // four characters \x1B.
  EXPECT_EQ(show.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(Run({"get", m_package, "description"}).out, value + "\n");
  EXPECT_EQ(Text(ShowJson(m_package)["description"]), value);
}

TEST_F(ToolTest, CheckEscapesControlBytesInItsTextAsShowDoes) {
  const std::string path = File("sneaky.pkg");
  WriteBytes(path,
             "[Property Package Details]\r\nProperty Package Name=n\r\n[Properties]\r\n"
             "Number of Properties=1\r\nProperty1=Density\x1b[8m\x1b]0;T\x07\r\n");
  const ToolRun text = Run({"check", path});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(Lines(text.out),
            (std::vector<std::string>{
                path + ":5: property \"Density\\x1B[8m\\x1B]0;T\\x07\" has no CalcRoutine binding",
                path + ":5: property \"Density\\x1B[8m\\x1B]0;T\\x07\" has no ObjectDisplayName "
                       "binding"}));
  // JSON carries the bytes themselves, escaped the JSON way.
  const ToolRun json = Run({"check", "--json", path});
  EXPECT_NE(json.out.find("Density\\u001B[8m\\u001B]0;T\\u0007"), std::string::npos) << json.out;
}

TEST_F(ToolTest, BackupShowEscapesControlBytesOnATerminalOnly) {
  const std::string lines = "plain\r\nbell\x07 and \x1b[2J\r\n";
  ASSERT_EQ(Run({"backup", "embed", m_package, "-"}, lines).exitCode, 0);
  EXPECT_EQ(Run({"backup", "show", m_package}).out, "plain\nbell\x07 and \x1b[2J\n");
  // The run before this one wrote to a pipe and gave the bytes as stored. Here standard output is
  // a terminal, and BEL and ESC come out as \x07 and \x1B.
  const ToolRun terminal = RunOnTerminal({"backup", "show", m_package});
  EXPECT_EQ(terminal.exitCode, 0) << terminal.err;
  EXPECT_EQ(terminal.out, "plain\nbell\\x07 and \\x1B[2J\n");
}

TEST_F(ToolTest, CheckJsonListsAFileItCouldNotRead) {
  const std::string missing = File("missing.pkg");
  // The clean package between the two unreadable paths adds no entry, so the entries and the error
  // lines run in step: entry i belongs to error i.
  const ToolRun run = Run({"check", "--json", missing, m_package, Dir()});
  EXPECT_EQ(run.exitCode, 3);
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 2U) << run.err;
  const std::string prefix = "velkfile: ";
  const Json entries = ParseJson(run.out);
  ASSERT_EQ(entries.Size(), 2U) << run.out;
  const struct {
    std::string file;
    const char* code;
  } expected[] = {{missing, "not-found"}, {Dir(), "not-regular-file"}};
  for (rapidjson::SizeType i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].file);
    // The JSON message is the line from standard error without its "velkfile: " prefix, so both
    // forms say the same.
    EXPECT_EQ(Compact(entries[i]), R"({"file":")" + expected[i].file +
                                       R"(","line":null,"kind":"unreadable","code":")" +
                                       expected[i].code + R"(","message":")" +
                                       errors[i].substr(prefix.size()) + R"("})");
  }
}

TEST_F(ToolTest, ReadingCommandsTakeThePackageFromStandardInput) {
  const std::string scratch = File("tmp");
  std::filesystem::create_directory(scratch);
  // The tool inherits this process's environment, so a scratch copy made in the temporary
  // directory would land in this folder, which must be empty at the end.
  setenv("TMPDIR", scratch.c_str(), 1);
  std::string shownFromFile = ReadBytes(SourceDir() + "/tests/golden/show_water.txt");
  EXPECT_EQ(Run({"show", "-"}, m_original).out, shownFromFile);
  EXPECT_EQ(ParseJson(Run({"show", "--json", "-"}, m_original).out)["file"].GetString(),
            std::string("-"));
  EXPECT_EQ(Run({"get", "-", "flash-routine"}, m_original).out, "WaterFlashPH\n");
  EXPECT_EQ(Run({"backup", "show", "-"}, m_original).out, Run({"backup", "show", m_package}).out);
  EXPECT_EQ(Run({"backup", "extract", "-", "-"}, m_original).out,
            Run({"backup", "extract", m_package, "-"}).out);
  // No name is derived from the copy's file name.
  const std::string nameless = "[Properties]\r\nNumber of Properties=0\r\n";
  const ToolRun get = Run({"get", "-", "name"}, nameless);
  EXPECT_EQ(get.exitCode, 1);
  EXPECT_EQ(get.err, "velkfile: -: the package name is absent\n");
  EXPECT_TRUE(ParseJson(Run({"show", "--json", "-"}, nameless).out)["name"].IsNull());
  const ToolRun check = Run({"check", "-"}, nameless + "Property1=A\r\n");
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(Lines(check.out)[1],
            "-:3: Property1 lies beyond Number of Properties (0); readers "
            "ignore it");
  // Cleared so that later tests in this process do not look for a directory that is removed with
  // this one.
  unsetenv("TMPDIR");
  EXPECT_EQ(FileNames(scratch), std::vector<std::string>{});
}

TEST_F(ToolTest, WritingCommandsRefuseStandardInput) {
  WriteBytes(File("source.txt"), "line\r\n");
  const std::vector<std::vector<std::string>> commands = {
      {"set", "-", "name", "x"},
      {"unset", "-", "name"},
      {"set-binding", "-", "Density", "--routine", "R"},
      {"unbind", "-", "Density"},
      {"set-props", "-", "A"},
      {"new", "-", "--name", "x"},
      {"backup", "embed", "-", File("source.txt")},
      {"backup", "clear", "-"},
      {"apply", "-", "--from", File("source.txt")},
  };
  for (const std::vector<std::string>& args : commands) {
    // The message names a backup command by both its words; for the others the first argument is
    // the whole name.
    const std::string command = args[0] == "backup" ? args[0] + " " + args[1] : args[0];
    SCOPED_TRACE(command);
    // A valid package is fed on standard input, so the refusal comes from the '-' and not from
    // missing content.
    const ToolRun run = Run(args, m_original);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "velkfile: " + command +
                           ": FILE: standard input cannot be changed; name the package file\n");
  }
  // A relative name: the tool runs in this process's working directory, where a file called "-"
  // would show that the dash was taken for a path.
  EXPECT_FALSE(Exists("-"));
}

TEST_F(ToolTest, ApplyMakesThePackageHoldWhatTheDocumentSays) {
  const std::string document = R"({
    "name": "Steam", "description": null, "object_type": 9,
    "properties": [{"position": 7, "name": "Density", "routine": "SteamDensity"},
                   {"name": "Cp", "routine": "SteamCp", "display": "Heat capacity server"}],
    "flash": {"display": null},
    "backup": {"present": true, "lines": 99, "end_marker": false, "texts": ["one", "two"]},
    "file": "elsewhere.pkg", "name_derived": false, "property_count_absurd": true,
    "property_list_stops_at": 1})";
  const ToolRun run = Run({"apply", m_package}, document);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ShownWithoutFile(m_package),
            R"({"name":"Steam","name_derived":false,"description":null,"object_type":9,)"
            R"("property_count":2,"property_count_absurd":false,"properties":[)"
            // A binding's key that the document leaves out stays as it was.
            R"({"position":1,"name":"Density","routine":"SteamDensity",)"
            R"("display":"Water density server"},)"
            R"({"position":2,"name":"Cp","routine":"SteamCp","display":"Heat capacity server"}],)"
            R"("property_list_stops_at":null,"flash":{"routine":"WaterFlashPH","display":null},)"
            R"("backup":{"present":true,"lines":2,"end_marker":true,"texts":["one","two"]}})");
  // Names beyond the new list go, as with set-props.
  EXPECT_EQ(ReadBytes(m_package).find("Property3="), std::string::npos);

  // From a file, removing the block and the count of an empty list.
  const std::string from = File("changes.json");
  WriteBytes(from, R"({"properties": [], "property_count": null, "backup": {"present": false,)"
                   R"( "texts": []}})");
  ASSERT_EQ(Run({"apply", m_package, "--from", from}).exitCode, 0);
  const Json after = ShowJson(m_package);
  // The null takes the count key out altogether, which differs from the 0 that set-props --clear
  // stores.
  EXPECT_TRUE(after["property_count"].IsNull());
  EXPECT_EQ(Compact(after["backup"]),
            R"({"present":false,"lines":0,"end_marker":false,"texts":[]})");
  ExpectOnlyFiles({"changes.json", "water.pkg"});
}

// Some documents fail as JSON or by their shape, others only because a value cannot be stored. The
// message starts with "standard input" for the first kind and with the package's path for the
// second. Both exit with 2 and leave the package as it was.
TEST_F(ToolTest, ApplyRefusesADocumentItCannotApplyAndLeavesTheFileAsItWas) {
  const struct {
    std::string document;
    std::string err;
  } cases[] = {
      {R"({"colour": "red", "flash": {"size": 1}, "properties": [{"name": "A", "x": 0}]})",
       "velkfile: standard input: unknown keys 'colour', 'flash.size', 'properties[0].x'; apply "
       "takes the keys show --json prints"},
      {R"({"name": )", "velkfile: standard input: not a JSON document: "},
      {"[1]", "velkfile: standard input: the document is not a JSON object"},
      {R"({"name": 5})", "velkfile: standard input: name must be a string or null"},
      {R"({"object_type": "7"})",
       "velkfile: standard input: object_type must be a whole number a host can read, or null"},
      {R"({"object_type": 1.5})",
       "velkfile: standard input: object_type must be a whole number a host can read, or null"},
      {R"({"properties": [{"name": null}]})",
       "velkfile: standard input: properties[0].name must be a string"},
      {R"({"properties": [{"name": "A"}], "property_count": 2})",
       "velkfile: standard input: property_count must be the number of properties listed (1)"},
      {R"({"property_count": 2})",
       "velkfile: standard input: property_count is stored with properties, which is missing"},
      {R"({"backup": {"texts": ["a", 1]}})",
       "velkfile: standard input: backup.texts[1] must be a string"},
      {"{\"name\": \"caf\xE9\"}", "velkfile: standard input: not a JSON document: "},
      {R"({"description": "two\nlines"})",
       "velkfile: " + m_package +
           ": cannot store the value of \"Property Package Description\": it holds a line feed"},
      {R"({"properties": [{"name": "A]B", "routine": "R"}]})",
       "velkfile: " + m_package +
           ": cannot store Property1 = \"A]B\": no section can be named "
           "so"},
      {R"({"backup": {"texts": ["[End BKP File]"]}})",
       "velkfile: " + m_package + ": cannot store backup line 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const ToolRun run = Run({"apply", m_package}, c.document);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    // Several faults of one kind share a line: the first document has three unknown keys, each
    // named by its path, as in 'properties[0].x'.
    EXPECT_EQ(Lines(run.err).size(), 1U) << run.err;
    EXPECT_EQ(ReadBytes(m_package), m_original);
  }
  ExpectOnlyFiles({"water.pkg"});
}

TEST_F(ToolTest, ApplyCreatesAMissingPackageOnlyWhenAsked) {
  const std::string path = File("steam.pkg");
  const ToolRun refused = Run({"apply", path}, R"({"name": "Steam"})");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_FALSE(Exists(path));
  const ToolRun made = Run({"apply", "--create", path}, R"({"name": "Steam"})");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // A created package holds just what the document gives: no object type, no property section and
  // no count.
  EXPECT_EQ(ReadBytes(path), "[Property Package Details]\r\nProperty Package Name=Steam\r\n");
}

// What show --json prints, applied to another package, makes it show the
// same: on the random packages of the model tests whose count matches
// their names.
TEST_F(ToolTest, ShowJsonAppliedElsewhereShowsTheSame) {
  std::filesystem::create_directory(File("from"));
  std::filesystem::create_directory(File("to"));
  // A fixed seed gives the same packages at every run, so one that fails can be had again; the
  // trace below also shows its bytes.
  CPackageGenerator generator(21);
  int compared = 0;
  for (int i = 0; i < 200; ++i) {
    // The same file name in both folders, so that a derived name is the same.
    const std::string name = "/package" + std::to_string(i) + ".pkg";
    const std::string source = File("from") + name;
    const std::string copy = File("to") + name;
    WriteBytes(source, generator.Package());
    const ToolRun shown = Run({"show", "--json", source});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const Json package = ParseJson(shown.out);
    const rapidjson::Value& properties = package["properties"];
    // apply wants property_count to equal the number of names, each of them a string, so a package
    // whose list is cut short or lacks a proper count cannot come back the same and is skipped.
    // IsInt64 is asked first, because GetInt64 on a null would throw through the assertion macro
    // defined above.
    bool countMatches =
        package["property_count"].IsInt64() &&
        package["property_count"].GetInt64() == static_cast<std::int64_t>(properties.Size()) &&
        package["property_list_stops_at"].IsNull();
    for (const rapidjson::Value& property : properties.GetArray()) {
      countMatches = countMatches && property["name"].IsString();
    }
    if (!countMatches) continue;
    SCOPED_TRACE(ReadBytes(source));
    const ToolRun applied = Run({"apply", "--create", copy}, shown.out);
    // The library stores no list name that no section could be named
    // after (so that it could have no binding), and then makes nothing.
    if (applied.err.find(": no section can be named so") != std::string::npos) {
      EXPECT_EQ(applied.exitCode, 2);
      // The refusal must leave nothing, although --create allows the file to be made.
      EXPECT_FALSE(Exists(copy));
      continue;
    }
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    std::string expected = ShownWithoutFile(source);
    // The library ends every block it writes with an end marker.
    const std::string unended = R"("end_marker":false)";
    // A block without an end marker in the source gets one when it is written again. The
    // expectation is changed for that one difference, and the result is compared as it is.
    if (package["backup"]["present"].GetBool() && !package["backup"]["end_marker"].GetBool()) {
      expected.replace(expected.find(unended), unended.size(), R"("end_marker":true)");
    }
    EXPECT_EQ(ShownWithoutFile(copy), expected);
    ++compared;
  }
  // More than 20 of the 200 packages must have been compared; otherwise the filters above would
  // leave the test checking next to nothing.
  EXPECT_GT(compared, 20);
}

class CompletionTest : public ToolTest {
 protected:
  // What the completion offers for the command line `words`, the last of
  // which is the word being completed, as bash asks it.
  std::vector<std::string> Complete(const std::vector<std::string>& words) const {
    // bash -c takes the first argument after the script as $0, here the completion file, and the
    // others as $@. COMP_CWORD is the index of the last word: for velkfile se there are two words,
    // so it is 1.
    const std::string script =
        "source \"$0\" && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _velkfile && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::vector<std::string> command{"/bin/bash", "-c", script,
                                     SourceDir() + "/tools/velkfile/completion.bash"};
    command.insert(command.end(), words.begin(), words.end());
    const ToolRun run = RunProgram(command, "", -1, "capture/bash-in");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> offered = Lines(run.out);
    // With nothing offered, printf still prints one empty line, which is not a word.
    offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
    std::sort(offered.begin(), offered.end());
    return offered;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
  }

  // The tool's own names: its commands from its help, its fields from the
  // message that lists them.
  std::vector<std::string> ToolCommands() const {
    std::vector<std::string> commands;
    for (const std::string& line :
         LinesStartingWith(Run({"--help"}).out, "  ", "Subcommands:", "Exit codes")) {
      // A command stands after two spaces and ends at the next one: in "  get  ..." that space is
      // at 5, so substr(2, 3) gives "get".
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return Sorted(commands);
  }

  std::vector<std::string> ToolFields() const {
    // The word '?' is not a field, and the message that refuses it lists those there are.
    const std::string err = Run({"get", m_package, "?"}).err;
    const std::string listed = "is not one of ";
    std::string list = err.substr(err.find(listed) + listed.size());
    list.pop_back();  // the line feed
    std::vector<std::string> fields;
    // Takes the pieces between the ", " separators. After the last one find gives npos, so substr
    // takes the rest and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = list.find(", ", start);
      fields.push_back(list.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    return Sorted(fields);
  }
};

TEST_F(CompletionTest, OffersTheToolsCommandsOptionsFieldsAndFiles) {
  const std::vector<std::string> commands = ToolCommands();
  // Keeps the comparison below from passing with two empty lists if the layout of the help
  // changes.
  ASSERT_GT(commands.size(), 10U);
  EXPECT_EQ(Complete({"velkfile", ""}), commands);
  EXPECT_EQ(Complete({"velkfile", "get", m_package, ""}), ToolFields());
  // The option in front of the command must not shift the place at which a field is expected.
  EXPECT_EQ(Complete({"velkfile", "--version", "get", m_package, "flash-"}),
            (std::vector<std::string>{"flash-display", "flash-routine"}));
  EXPECT_EQ(Complete({"velkfile", "se"}),
            (std::vector<std::string>{"set", "set-binding", "set-props"}));
  EXPECT_EQ(Complete({"velkfile", "show", "--j"}), std::vector<std::string>{"--json"});
  EXPECT_EQ(Complete({"velkfile", "apply", m_package, "--c"}),
            std::vector<std::string>{"--create"});
  EXPECT_EQ(Complete({"velkfile", "backup", "ex"}), std::vector<std::string>{"extract"});
  EXPECT_EQ(Complete({"velkfile", "help", "backup", ""}),
            (std::vector<std::string>{"clear", "embed", "extract", "show"}));
  // water.pkg is the one name in the test directory that begins with wa, so a completed path can
  // only be that one. The packages named new.pkg and x.pkg in the command lines need not exist.
  const std::string start = Dir() + "/wa";
  EXPECT_EQ(Complete({"velkfile", "show", start}), std::vector<std::string>{m_package});
  EXPECT_EQ(Complete({"velkfile", "backup", "extract", m_package, start}),
            std::vector<std::string>{m_package});
  EXPECT_EQ(Complete({"velkfile", "apply", "new.pkg", "--from", start}),
            std::vector<std::string>{m_package});
  // An option's value is not a file, and the word after it is FILE again.
  EXPECT_EQ(Complete({"velkfile", "new", "x.pkg", "--name", start}), std::vector<std::string>{});
  EXPECT_EQ(Complete({"velkfile", "set", "--", start}), std::vector<std::string>{m_package});
}

// velkfile show as git's text conversion, in a real repository: a diff of a
// package names the field that changed.
TEST_F(ToolTest, ShowServesGitDiffAsTheTextConversionOfPackages) {
  const std::string git = "/usr/bin/git";
  if (!Exists(git)) GTEST_SKIP() << "needs git";
  const std::string repository = File("repository");
  std::filesystem::create_directory(repository);
  const std::string package = repository + "/water.pkg";
  WriteBytes(package, m_original);
  WriteBytes(repository + "/.gitattributes", "*.pkg diff=velkfile\n");
  // The identity is given on the command line, so the commit does not depend on the user's git
  // configuration. The arguments are taken by copy, as the common ones go in front of them.
  const auto Git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {git, "-C", repository, "-c", "user.name=Test", "-c",
                               "user.email=test@example.invalid"});
    const ToolRun run = RunProgram(args, "", -1, "capture/git-in");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  };
  Git({"init", "-q"});
  // git runs this command with a file's path added and compares the outputs, so the diff is made
  // of the lines that show prints and not of the package's own.
  Git({"config", "diff.velkfile.textconv", std::string(VELKFILE_TOOL_PATH) + " show"});
  Git({"add", "."});
  Git({"commit", "-q", "-m", "water"});
  ASSERT_EQ(Run({"set", package, "description", "Steam tables"}).exitCode, 0);
  std::vector<std::string> removedAndAdded;
  for (const std::string& line : Lines(Git({"diff", "--no-color"}))) {
    // The diff's own header lines start with ---, +++ or diff and do not match. Of what show
    // prints, this keeps the changed lines whose label begins with d.
    if (line.rfind("-d", 0) == 0 || line.rfind("+d", 0) == 0) removedAndAdded.push_back(line);
  }
  EXPECT_EQ(removedAndAdded,
            (std::vector<std::string>{
                "-description:   Liquid water and steam, 0.01 to 800 C, up to 100 MPa",
                "+description:   Steam tables"}));
}

TEST_F(ToolTest, ShowOfAnAbsurdCountShowsTheRestAndSaysWhatIsWrong) {
  std::string text = m_original;
  const std::string count = "Number of Properties=4";
  // Two thousand million still fits into 32 bits, so the number itself is readable; it is absurd
  // only because the file has far fewer lines than that.
  text.replace(text.find(count), count.size(), "Number of Properties=2000000000");
  WriteBytes(m_package, text);
  const ToolRun show = Run({"show", m_package});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_NE(show.out.find("properties:    2000000000 (more names than the file has lines: no "
                          "host can read this list; only the names present are shown)\n"),
            std::string::npos)
      << show.out;
  // Everything else as in the package with its real count.
  std::string expected = ReadBytes(SourceDir() + "/tests/golden/show_water.txt");
  const std::string countLine = "properties:    4\n";
  // Cuts the count's line out of the output, whatever its length, and puts the usual one in its
  // place; all that remains must match the golden file.
  const std::size_t shownCount = show.out.find("properties:    ");
  const std::size_t shownEnd = show.out.find('\n', shownCount) + 1;
  EXPECT_EQ(show.out.substr(0, shownCount) + countLine + show.out.substr(shownEnd), expected);
  const Json package = ShowJson(m_package);
  EXPECT_EQ(package["property_count"].GetInt64(), 2000000000);
  EXPECT_TRUE(package["property_count_absurd"].GetBool());
  EXPECT_EQ(package["properties"].Size(), 4U);
}

constexpr char kStrace[] = "/usr/bin/strace";

// The tool run by strace with `options`, logging to `log`. The leak checker
// of a sanitized build stops the process's threads with ptrace at exit,
// which a process that strace traces cannot do, so it is turned off.
std::vector<std::string> UnderStrace(const std::string& log, std::vector<std::string> options,
                                     const std::vector<std::string>& args) {
  // A setting already in the environment is kept in front and the added one comes last, so that it
  // prevails: "a=1" becomes "ASAN_OPTIONS=a=1:detect_leaks=0".
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  std::string leaksOff = "ASAN_OPTIONS=";
  if (sanitizerOptions != nullptr && *sanitizerOptions != '\0') {
    leaksOff += std::string(sanitizerOptions) + ":";
  }
  leaksOff += "detect_leaks=0";
  // -f follows threads and child processes, -o keeps the log out of the tool's standard error,
  // which the tests read, and -E sets the variable for the traced program.
  std::vector<std::string> command = {kStrace, "-f", "-qq", "-o", log, "-E", leaksOff};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(VELKFILE_TOOL_PATH);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// A library write that comes while set-props holds the package is kept: the
// tool's whole load-modify-save runs under the package's update lock, so the
// library waits its turn and then changes what the tool saved.
TEST_F(ToolTest, ALibraryWriteDuringSetPropsIsKept) {
  if (!Exists(kStrace)) GTEST_SKIP() << "needs strace";
  // The tool's rename is held up, so that it holds the lock long enough to
  // be seen holding it.
  const std::vector<std::string> command =
      UnderStrace(File("strace.log"),
                  {"-e", "trace=rename,renameat,renameat2", "-e",
                   "inject=rename,renameat,renameat2:delay_enter=500000"},
                  {"set-props", m_package, "Density", "Entropy"});
  // Set by the tool's thread and polled by this one, so it has to be atomic. It ends the loop
  // below if the tool finishes without having been seen with the lock.
  std::atomic<bool> toolDone{false};
  ToolRun tool;
  std::thread toolThread([&] {
    tool = RunProgram(command, "", -1, "capture/tool-in");
    toolDone = true;
  });
  // The lock is taken on the package's directory.
  const int directory = open(Dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  bool sawToolHoldIt = false;
  // Polls until the lock is refused or the tool is done. The rename is delayed by 500000
  // microseconds, half a second, which gives these attempts ample time to run into the held lock.
  while (!sawToolHoldIt && !toolDone) {
    // The attempt does not wait, and EWOULDBLOCK means that someone else holds the lock. An
    // attempt that succeeds lets go at once, as the tool needs the lock to go on.
    if (flock(directory, LOCK_EX | LOCK_NB) != 0) {
      sawToolHoldIt = errno == EWOULDBLOCK;
    } else {
      flock(directory, LOCK_UN);
      std::this_thread::yield();
    }
  }
  close(directory);
  if (sawToolHoldIt) {
    CVELKFile package(m_package.c_str());
    EXPECT_NE(package.WritePropPkgDesc("Written while the tool worked"), 0);
  }
  // Joined before the fatal assertions: one that returned from the test earlier would destroy a
  // thread not yet joined, which ends the whole process.
  toolThread.join();
  ASSERT_TRUE(sawToolHoldIt) << "the tool finished before it was seen holding the lock";
  ASSERT_EQ(tool.exitCode, 0) << tool.err;
  const Json after = ShowJson(m_package);
  EXPECT_EQ(Text(after["description"]), "Written while the tool worked");
  EXPECT_EQ(after["property_count"].GetInt64(), 2);
  EXPECT_EQ(Text(after["properties"][1]["name"]), "Entropy");
}

// A set whose new content is in place but whose directory could not be
// flushed fails, with a message that says the write may be repeated.
TEST_F(ToolTest, ASetWhoseDirectoryCannotBeFlushedFailsAndSaysARetryIsSafe) {
  // strace makes the second fsync return EIO. By then the new content has taken the package's
  // name, so the command fails and yet get reads the new description.
  if (!Exists(kStrace)) GTEST_SKIP() << "needs strace";
  // The new content's fsync is the first, the directory's the second.
  const ToolRun run = RunProgram(
      UnderStrace(File("strace.log"), {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"},
                  {"set", m_package, "description", "Steam only"}),
      "", -1, "capture/in");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("writing it again is safe"), std::string::npos) << run.err;
  EXPECT_EQ(Run({"get", m_package, "description"}).out, "Steam only\n");
}

// A power cut at any step of new leaves the package as it was or as new made
// it, mode and owner included, both where it replaces a package and where
// there was none; and new run again clears what a cut one left behind.
TEST_F(ToolTest, NewLeavesTheOldOrTheNewPackageAtEveryStepOfAPowerCut) {
  using velkfile::testing::CStracePowerLossRecorder;
  using velkfile::testing::DirectoryState;
  using velkfile::testing::ReadDirectoryState;
  if (!Exists(kStrace)) GTEST_SKIP() << "needs strace";
  if (geteuid() != 0) GTEST_SKIP() << "giving the package to another user takes root";
  ASSERT_EQ(chown(m_package.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(m_package.c_str(), 0644), 0);
  // umask can be read only by setting it, so it is set to some value and put back at once. Replay
  // needs it to work out the mode of the files the tool creates.
  const mode_t umaskNow = umask(022);
  umask(umaskNow);
  const auto newArgs = [](const std::string& path) {
    return std::vector<std::string>{"new", path, "--name", "Steam", "--prop", "Density", "--force"};
  };
  // water.pkg is there and gets replaced; steam.pkg is not, so new creates it. The second round
  // starts with the package that the first one left.
  for (const std::string name : {"water.pkg", "steam.pkg"}) {
    SCOPED_TRACE(name);
    const DirectoryState before = ReadDirectoryState(Dir());
    // Built before the run: the recorder takes the files that are there now as its durable
    // starting state, to which Replay then applies the logged steps.
    CStracePowerLossRecorder recorder(Dir());
    // The log lies in capture, so it is not among the files of the directory being followed.
    const std::string log = File("capture/strace.log");
    const ToolRun run =
        RunProgram(UnderStrace(log, CStracePowerLossRecorder::Options(), newArgs(File(name))), "",
                   -1, "capture/in");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    recorder.Replay(log, umaskNow, geteuid(), getegid());
    // A log from which little or nothing was recorded would leave the check below with hardly a
    // state to look at, so a minimum of steps is asked for.
    ASSERT_GT(recorder.Steps(), 4u) << ReadBytes(log);
    const DirectoryState after = ReadDirectoryState(Dir());
    // Only a replaced package has an earlier mode and owner to keep; where there was none, there
    // is nothing to compare with.
    if (before.count(name) != 0) {
      EXPECT_EQ(after.at(name).mode, 0644u);
      EXPECT_EQ(after.at(name).owner, 65534u);
    }
    // An empty text means that nothing was wrong in any crash state. The callback runs new once
    // more in a directory made for one state and has to succeed whatever the cut write left there.
    EXPECT_EQ(velkfile::testing::CheckPowerLoss(
                  recorder, name, before, after,
                  [&](const std::string& directory) {
                    return Run(newArgs(directory + "/" + name)).exitCode == 0;
                  }),
              "");
  }
}

TEST_F(ToolTest, CheckFindsNothingInTheExample) {
  const ToolRun run = Run({"check", m_package});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(ToolTest, CheckReportsEachInconsistencyWithItsLine) {
  struct Expected {
    int line;  // 0: the file as a whole
    const char* kind;
    std::string message;
  };
  // All cases but the one that stores the name "Invalid" lack the header section, so this finding
  // comes first in them. It has no line, as it is about the file as a whole.
  const Expected noHeader{0, "no-header-section",
                          "no [Property Package Details] section; readers find no header fields"};
  // Each case expects all its findings, in the order of their lines. In the first, A and C have
  // both halves bound, so that only the missing names 2 and 4 are found. The count "-1" reads as
  // 4294967295, which is what -1 wraps to in 32 unsigned bits.
  const struct {
    const char* what;
    std::string text;  // lines end in CR LF, as hosts write them
    std::vector<Expected> findings;
  } cases[] = {
      {"names missing below the count",
       "[Properties]\r\nNumber of Properties=4\r\nProperty1=A\r\nProperty3=C\r\n[A]\r\n"
       "CalcRoutine=r\r\nObjectDisplayName=d\r\n[C]\r\nCalcRoutine=r\r\nObjectDisplayName=d\r\n",
       {noHeader,
        {2, "count-missing-names",
         "Number of Properties is 4, but the file has no Property2, Property4"}}},
      {"names beyond the count",
       "[Properties]\r\nNumber of Properties=0\r\nProperty1=A\r\n",
       {noHeader,
        {3, "name-beyond-count",
         "Property1 lies beyond Number of Properties (0); readers ignore it"}}},
      {"names without a count",
       "[Properties]\r\nProperty1=A\r\n",
       {noHeader,
        {2, "count-unreadable",
         "Property1 is present but Number of Properties is absent; readers list no properties"}}},
      {"a count that is not plain decimal",
       "[Properties]\r\nNumber of Properties=-1\r\n",
       {noHeader,
        {2, "count-unreadable", "Number of Properties \"-1\" reads as 4294967295"},
        {2, "count-missing-names",
         "Number of Properties is 4294967295, but the file has no Property1 to "
         "Property4294967295"}}},
      {"listed properties without bindings",
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=A\r\nProperty2=B\r\n[B]\r\n"
       "CalcRoutine=\r\nObjectDisplayName=d\r\n",
       {noHeader,
        {3, "missing-binding", "property \"A\" has no CalcRoutine binding"},
        {3, "missing-binding", "property \"A\" has no ObjectDisplayName binding"},
        {6, "missing-binding", "property \"B\" has an empty CalcRoutine"}}},
      {"an empty name that ends the list",
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=\r\nProperty2=B\r\n",
       {noHeader,
        {3, "name-empty", "Property1 is empty; readers stop there and get no property list"}}},
      {"repeated sections and keys",
       "[Flash]\r\nCalcRoutine=a\r\ncalcroutine = b\r\n[ flash ]\r\nObjectDisplayName=c\r\n",
       {noHeader,
        {3, "duplicate-key",
         "key calcroutine repeats the one on line 2; readers use only the first"},
        {4, "duplicate-section",
         "section [flash] repeats the one on line 1; readers use only the first"}}},
      {"lines readers skip",
       "stray=1\r\n[Flash]\r\n; a comment\r\n\r\njust words\r\n=no key\r\n",
       {noHeader,
        {1, "entry-outside-section", "entry before the first section; readers never find it"},
        {5, "key-without-value",
         "key just words has no '=' and no value; readers find it and read it as absent"},
        {6, "unreadable-line", "neither a section, an entry nor a comment; readers skip it"}}},
      {"a value that reads as absent",
       "[Property Package Details]\r\nProperty Package Name=Invalid\r\n",
       {{2, "sentinel-value", "Property Package Name holds \"Invalid\", which reads as absent"}}},
      {"a begin marker without an end marker",
       "[Flash]\r\n[Begin BKP File]\r\nraw\r\n[end bkp file]\r\n",
       {noHeader,
        {2, "block-not-ended",
         "the backup block has no end marker, so it runs to the end of the file"}}},
      {"text after the block",
       "[Begin BKP File]\r\nraw\r\n[End BKP File]\r\n\r\n[Late]\r\nkey=v\r\n",
       {noHeader, {5, "text-after-block", "text after the backup block's end marker"}}},
      {"a marker that is not exact",
       "[Flash]\r\n[Begin BKP File] \r\n",
       {noHeader,
        {2, "marker-lookalike",
         "not exactly [Begin BKP File], so readers take it for a section, not a backup block "
         "marker"}}},
      {"position keys no read asks for",
       "[Properties]\r\nNumber of Properties=0\r\nProperty01=A\r\nProperty0=B\r\n",
       {noHeader,
        {3, "position-never-read",
         "key Property01 is never read: positions count 1, 2, ... without leading zeros"},
        {4, "position-never-read",
         "key Property0 is never read: positions count 1, 2, ... without leading zeros"}}},
  };
  const std::string path = File("case.pkg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path, c.text);
    std::vector<std::string> lines;
    rapidjson::StringBuffer objects;
    rapidjson::Writer<rapidjson::StringBuffer> writer(objects);
    writer.StartArray();
    for (const Expected& finding : c.findings) {
      const std::string where = finding.line == 0 ? "" : ":" + std::to_string(finding.line);
      lines.push_back(path + where + ": " + finding.message);
      // The members are written in the order in which check prints them, since the comparison
      // below is one of text.
      writer.StartObject();
      writer.Key("file");
      writer.String(path);
      writer.Key("line");
      finding.line == 0 ? writer.Null() : writer.Int(finding.line);
      writer.Key("kind");
      writer.String(finding.kind);
      writer.Key("message");
      writer.String(finding.message);
      writer.EndObject();
    }
    writer.EndArray();
    const ToolRun text = Run({"check", path});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_EQ(Lines(text.out), lines);
    const ToolRun json = Run({"check", "--json", path});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    // Parsing the output and writing it again removes differences in spacing, so only content and
    // order count.
    EXPECT_EQ(Compact(ParseJson(json.out)), objects.GetString());
  }
}

TEST_F(ToolTest, CheckTakesSeveralFilesAndItsExitCodeSaysTheWorst) {
  const std::string clean = m_package;
  const std::string finding = File("finding.pkg");
  WriteBytes(finding, m_original + "\r\n[Late]\r\n");
  const std::string missing = File("missing.pkg");
  const std::string directory = File("capture");
  // The highest code wins: 0 for clean files, 1 for findings, 3 when a file could not be read. A
  // file named twice is checked twice, so its one finding counts as two.
  const struct {
    std::vector<std::string> files;
    int exitCode;
    std::size_t findings;
    std::vector<std::string> unreadable;  // named on standard error
  } cases[] = {
      {{clean}, 0, 0, {}},
      {{clean, finding}, 1, 1, {}},
      {{finding, clean, finding}, 1, 2, {}},
      {{clean, missing}, 3, 0, {missing}},
      // A file that cannot be read outweighs findings in the others.
      {{finding, directory, clean, missing}, 3, 1, {directory, missing}},
  };
  for (const auto& c : cases) {
    // The three modes must agree on the exit code and the error lines and differ only in what
    // standard output holds. The empty string stands for the plain text form, which takes no
    // option.
    for (const std::string mode : {"--json", "--quiet", ""}) {
      std::vector<std::string> args{"check"};
      if (!mode.empty()) args.push_back(mode);
      args.insert(args.end(), c.files.begin(), c.files.end());
      SCOPED_TRACE(::testing::Message() << mode << " " << c.files.size() << " files");
      const ToolRun run = Run(args);
      EXPECT_EQ(run.exitCode, c.exitCode);
      const std::vector<std::string> errors = Lines(run.err);
      // Fatal on failure, as the loop below uses one index for both lists.
      ASSERT_EQ(errors.size(), c.unreadable.size()) << run.err;
      for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].rfind("velkfile: cannot read " + c.unreadable[i] + ": ", 0), 0U)
            << errors[i];
      }
      if (mode == "--quiet") {
        EXPECT_EQ(run.out, "");
      } else if (mode == "--json") {
        const Json entries = ParseJson(run.out);
        std::size_t findings = 0;
        for (const rapidjson::Value& entry : entries.GetArray()) {
          // Entries for unreadable files are in the array as well but are not findings. The others
          // must come from finding.pkg, the one file here that has any.
          if (Text(entry["kind"]) == "unreadable") continue;
          EXPECT_EQ(Text(entry["file"]), finding);
          ++findings;
        }
        EXPECT_EQ(findings, c.findings);
      } else {
        EXPECT_EQ(Lines(run.out).size(), c.findings) << run.out;
      }
    }
  }
}

}  // namespace
}  // namespace velkfile::testing
