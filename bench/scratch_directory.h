#ifndef VELKFILE_BENCH_SCRATCH_DIRECTORY_H_
#define VELKFILE_BENCH_SCRATCH_DIRECTORY_H_

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velkfile::bench {

// A fresh directory in the system's temporary directory (TMPDIR on POSIX
// systems, the user's temporary folder on Windows), removed with everything
// in it when the object goes. Saves into it pay that file system's real sync
// cost.
class CScratchDirectory {
 public:
  explicit CScratchDirectory(const std::string& prefix = "velkfile-bench") {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device source;
    for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt) {
      const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(source()));
      if (std::filesystem::create_directory(candidate)) m_path = candidate.string();
    }
    if (m_path.empty()) throw std::runtime_error("cannot create a scratch directory");
  }
  ~CScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CScratchDirectory(const CScratchDirectory&) = delete;
  CScratchDirectory& operator=(const CScratchDirectory&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

}  // namespace velkfile::bench

#endif  // VELKFILE_BENCH_SCRATCH_DIRECTORY_H_
