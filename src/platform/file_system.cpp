// The parts of the file-system seam that need nothing but the seam itself.

#include "platform/file_system.h"

#include <random>

namespace velkfile::platform {

CInputFile::~CInputFile() {
  Close();
}

COutputFile::~COutputFile() {
  Close();
}

CReplacement::~CReplacement() {
  Abandon();
}

IoStatus ReadWholeFile(const std::string& path, std::string& contents) {
  CInputFile file;
  IoStatus status = file.Open(path);
  if (!status.ok()) return status;
  // Straight into the string, sized for the whole file, so that a file takes
  // two calls to read (the last one finding its end), however large it is.
  // The file may grow meanwhile; the string grows with it.
  constexpr std::size_t kLeastRoom = 4096;
  contents.assign(static_cast<std::size_t>(file.Size()) + kLeastRoom, '\0');
  std::size_t filled = 0;
  std::size_t got = 0;
  while ((status = file.Read(contents.data() + filled, contents.size() - filled, got)).ok() &&
         got > 0) {
    filled += got;
    if (filled == contents.size()) contents.resize(contents.size() * 2);
  }
  contents.resize(filled);
  return status;
}

IoStatus ReplaceFile(const std::string& path, std::string_view contents) {
  CReplacement replacement;
  if (IoStatus status = replacement.Begin(path); !status.ok()) return status;
  if (IoStatus status = replacement.Write(contents); !status.ok()) return status;
  return replacement.Commit();
}

namespace detail {

std::string RandomNameSuffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device source;
  std::string suffix;
  for (int i = 0; i < 4; ++i) {
    unsigned bits = source();
    for (int nibble = 0; nibble < 4; ++nibble, bits >>= 4) suffix += kDigits[bits & 0xFu];
  }
  return suffix;
}

}  // namespace detail

}  // namespace velkfile::platform
