// The transcript through velkfile.hpp alone, which reaches the library
// through its C functions only: built with another compiler or standard
// library than the library's (clang with libc++, mingw-w64 under Wine), it
// must give what the class host gives.
//   header_host DIR COUNT NAME   reads DIR/inputs, writes DIR/NAME.txt

#include <string>
#include <utility>
#include <vector>

#include "transcript.h"
#include "velkfile/velkfile.hpp"

namespace {

struct HeaderFace {
  using File = velkfile::File;
  using Text = std::string;
  using List = std::vector<std::string>;
  using Contents = velkfile::c::PackageContents;
  using Findings = std::vector<velkfile::c::Finding>;
  using Edit = velkfile::c::CPackageEdit;

  static File Open(const std::string& path) { return File(path); }
  static Text MakeText(const std::string& text) { return text; }
  static std::string View(const Text& text) { return text; }
  static List MakeList(const std::vector<std::string>& items) { return items; }
  static std::vector<std::string> Items(const List& list) { return list; }
  static bool Read(const std::string& path, Contents& contents) {
    return velkfile::c::ReadPackage(path, contents);
  }
  static bool Check(const std::string& path, Findings& findings) {
    return velkfile::c::CheckPackage(path, findings);
  }
  static std::string CommitFailure(const Edit& edit) {
    const velkfile::Error& failure = edit.CommitFailure();
    return std::string(failure.codeName()) + " " + failure.what();
  }
};

// Records the messages, answering as the class host's recorder does.
int Record(void* texts, const char* text, unsigned int, unsigned int) {
  static_cast<std::vector<std::string>*>(texts)->emplace_back(text);
  return 1;
}

// Where the C function returns -1 the face throws velkfile::Error with the
// library's cause, the output as the call left it. A File moved from has
// no handle, which every C operation refuses with -1.
bool ThrowsWhereCFails() {
  velkfile::File file("unused.pkg");
  const velkfile::File taken(std::move(file));
  int type = 5;
  try {
    file.ReadObjectType(type);  // NOLINT(bugprone-use-after-move): the point of the check
  } catch (const velkfile::Error& error) {
    return error.code() == VELKFILE_INVALID_ARGUMENT && error.systemError() == 0 && type == 5 &&
           std::string(error.what()).find("no package handle") != std::string::npos &&
           taken.Path() == "unused.pkg";
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  if (!ThrowsWhereCFails()) return 3;
  const std::string dir = argv[1];
  const std::string name = argv[3];
  std::vector<std::string> messages;
  velkfile_set_message_handler(Record, &messages);
  const std::string outputs = dir + "/" + name;
  std::string text =
      velkfile::testing::TranscribeAll<HeaderFace>(dir + "/inputs", outputs, std::stoi(argv[2]));
  velkfile_set_message_handler(nullptr, nullptr);
  text += velkfile::testing::MessageLines(messages, outputs);
  velkfile::testing::WriteFileBytes(dir + "/" + name + ".txt", text);
  return 0;
}
