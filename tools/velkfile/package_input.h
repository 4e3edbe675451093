#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_INPUT_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_INPUT_H_

// The package a reading command reads: the file named, or for "-" the
// package on standard input. The library reads paths only, so standard
// input is copied to a private temporary file first; reports still call it
// "-", and no package name is derived from the copy's name.

#include <velkfile/Package.h>

#include <string>

#include "command.h"

namespace velkfile::tool {

inline constexpr const char* kStandardStream = "-";

class CPackageInput {
 public:
  // Copies standard input when `file` is "-"; raises CToolFailure when it
  // cannot.
  explicit CPackageInput(std::string file);
  ~CPackageInput();
  CPackageInput(const CPackageInput&) = delete;
  CPackageInput& operator=(const CPackageInput&) = delete;

  // What to hand the library.
  const std::string& Path() const { return m_path; }
  // What to call it in reports.
  const std::string& Name() const { return m_name; }
  bool IsStandardInput() const { return m_path != m_name; }
  // `message` (the library's) with the copy's path named as the input is.
  std::string Reported(std::string message) const;

 private:
  std::string m_name;
  std::string m_path;
};

// The package `input` holds, read in one load; raises CToolFailure with
// `exitCode` when it cannot be read. A package on standard input has no
// file name to derive a name from.
PackageContents ReadPackageOrFail(const CPackageInput& input, int exitCode = kExitFailure);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_INPUT_H_
