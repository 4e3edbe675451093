// The transcript through the library's own C++ interface (CVELKFile and
// Package.h), built with the library's compiler; also writes the packages
// and the inputs of the writes that the header hosts repeat, from the model
// tests' generator.
//   class_host DIR COUNT   writes DIR/inputs/<n>.pkg(.values), DIR/class.txt

#include <string>
#include <vector>

#include "support/package_generator.h"
#include "support/test_support.h"
#include "transcript.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"
// Both faces in one program: velkfile.hpp names nothing that Package.h does.
#include "velkfile/velkfile.hpp"

namespace {

using velkfile::testing::WriteInputs;

// Supplies the class-interface side of a comparison between two C++ faces of one library. The
// program first writes numbered packages and their write inputs, then runs the shared transcript
// over copies of them, with this struct adapting types and calls. The inputs must be on disk
// before the transcript starts, since it reads them back from there.
struct ClassFace {
  using File = CVELKFile;
  using Text = CStringA;
  using List = CStringArray;
  using Contents = velkfile::PackageContents;
  using Findings = std::vector<velkfile::Finding>;
  using Edit = velkfile::CPackageEdit;

  static File Open(const std::string& path) { return CVELKFile(CStringA(path)); }
  static Text MakeText(const std::string& text) { return CStringA(text); }
  static std::string View(const Text& text) { return std::string(text.View()); }
  static List MakeList(const std::vector<std::string>& items) {
    return velkfile::testing::ToArray(items);
  }
  static std::vector<std::string> Items(const List& list) {
    return velkfile::testing::FromArray(list);
  }
  static bool Read(const std::string& path, Contents& contents) {
    return velkfile::ReadPackage(path, contents);
  }
  static bool Check(const std::string& path, Findings& findings) {
    return velkfile::CheckPackage(path, findings);
  }
  // The transcript asks for this after a successful commit too, so the text must match the header
  // host's in both cases.
  static std::string CommitFailure(const Edit& edit) {
    const velkfile::Failure& failure = edit.CommitFailure();
    return std::string(velkfile::ErrorCodeName(failure.code)) + " " + failure.message;
  }
};

static_assert(!std::is_same_v<velkfile::PackageContents, velkfile::c::PackageContents>);

// The order of the draws decides which value each member gets, so reordering these statements
// changes the inputs.
WriteInputs Generated(velkfile::testing::CPackageGenerator& generator) {
  WriteInputs in;
  // The cast comes before the subtraction to keep it signed: a draw of 400 gives -600.
  in.objectType = std::to_string(static_cast<int>(generator.Below(2000)) - 1000);
  in.name = generator.Value();
  in.description = generator.Value();
  // Drawn apart from the names, so the count written may disagree with the three properties
  // listed.
  in.count = std::to_string(generator.Below(6));
  for (int p = 0; p < WriteInputs::kProperties; ++p)
    in.properties.push_back(generator.PropertyName());
  in.routine = generator.Value();
  in.display = generator.Value();
  in.flashRoutine = generator.Value();
  in.flashDisplay = generator.Value();
  for (int l = 0; l < WriteInputs::kLines; ++l) in.lines.push_back(generator.Value());
  return in;
}

}  // namespace

// DIR/inputs and DIR/class must already exist, because the file writes create no directories and
// report no failure.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  const int count = std::stoi(argv[2]);
  for (int n = 1; n <= count; ++n) {
    // Seeding with n keeps package n independent of COUNT.
    velkfile::testing::CPackageGenerator generator(static_cast<std::uint32_t>(n));
    const std::string path = dir + "/inputs/" + std::to_string(n) + ".pkg";
    velkfile::testing::WriteFileBytes(path, generator.Package());
    std::string values;
    // The zero byte ends each value, so an empty one still counts among the 14 that FromValues
    // takes.
    for (const std::string& value : Generated(generator).Values()) values += value + '\0';
    velkfile::testing::WriteFileBytes(path + ".values", values);
  }
  // Must exist before the transcript runs, as its texts are collected afterwards.
  const velkfile::testing::MessageBoxRecorder boxes;
  const std::string outputs = dir + "/class";
  std::string text = velkfile::testing::TranscribeAll<ClassFace>(dir + "/inputs", outputs, count);
  text += velkfile::testing::MessageLines(boxes.texts(), outputs);
  velkfile::testing::WriteFileBytes(dir + "/class.txt", text);
  return 0;
}
