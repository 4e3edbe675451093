// The parts of the file-system seam that need nothing but the seam itself.

#include "platform/file_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>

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

IoStatus ReadRestOfFile(CInputFile& file, std::string& contents) {
  IoStatus status;
  // Straight into the string, sized for the whole file and one byte more,
  // so that a file takes two calls to read (the last one finding its end),
  // however large it is. The file may grow meanwhile; the string grows with
  // it. A file that grows past the bound while it is read is refused as one
  // that was too large from the start.
  constexpr std::size_t kRoomToFindTheEnd = 1;
  constexpr auto kMostRoom = static_cast<std::size_t>(kLargestLoadableBytes + 1);
  contents.assign(std::min(static_cast<std::size_t>(file.Size()) + kRoomToFindTheEnd, kMostRoom),
                  '\0');
  std::size_t filled = 0;
  std::size_t got = 0;
  while ((status = file.Read(contents.data() + filled, contents.size() - filled, got)).ok() &&
         got > 0) {
    filled += got;
    if (filled > kLargestLoadableBytes) {
      status = IoStatus::Refuse(ErrorCode::kOutOfMemory, kFileTooLargeError, file.Path());
      break;
    }
    if (filled == contents.size()) contents.resize(std::min(contents.size() * 2, kMostRoom));
  }
  contents.resize(status.ok() ? filled : 0);
  return status;
}

IoStatus ReadWholeFile(const std::string& path, std::string& contents) {
  CInputFile file;
  const IoStatus status = file.Open(path);
  return status.ok() ? ReadRestOfFile(file, contents) : status;
}

IoStatus ReplaceFile(const std::string& path, std::string_view contents) {
  CReplacement replacement;
  if (IoStatus status = replacement.Begin(path); !status.ok()) return status;
  if (IoStatus status = replacement.Write(contents); !status.ok()) return status;
  return replacement.Commit();
}

namespace detail {

namespace {

// The system's random source can fail (no entropy device to open). The clock
// and a counter then still give every attempt a name of its own, and the
// exclusive creation of the file keeps a name that another program took
// first from being used.
std::uint64_t RandomBits() {
  try {
    std::random_device source;
    return (std::uint64_t{source()} << 32) ^ source();
  } catch (const std::system_error&) {
    static std::atomic<std::uint64_t> counter{0};
    std::mt19937_64 fallback(
        static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
        counter.fetch_add(1));
    return fallback();
  }
}

}  // namespace

std::string RandomNameSuffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = RandomBits();
  std::string suffix;
  for (int nibble = 0; nibble < 16; ++nibble, bits >>= 4) suffix += kDigits[bits & 0xFu];
  return suffix;
}

namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kSuffixDigits = 16;

bool IsLowerHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
}

}  // namespace

std::string TemporaryNameFor(std::string_view fileName) {
  return "." + std::string(fileName) + "." + RandomNameSuffix() + std::string(kTemporaryEnd);
}

bool IsTemporaryNameFor(std::string_view name, std::string_view fileName) {
  const std::size_t length = 1 + fileName.size() + 1 + kSuffixDigits + kTemporaryEnd.size();
  if (fileName.empty() || name.size() != length || name[0] != '.') return false;
  name.remove_prefix(1);
  if (name.substr(0, fileName.size()) != fileName || name[fileName.size()] != '.') return false;
  name.remove_prefix(fileName.size() + 1);
  const std::string_view digits = name.substr(0, kSuffixDigits);
  return std::all_of(digits.begin(), digits.end(), IsLowerHexDigit) &&
         name.substr(kSuffixDigits) == kTemporaryEnd;
}

}  // namespace detail

}  // namespace velkfile::platform
