#ifndef VELKFILE_PROFILE_TEXT_STORE_H_
#define VELKFILE_PROFILE_TEXT_STORE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace velkfile::profile {

// Text that edits add, kept in blocks that never move: views of it stay
// valid, and a list of many thousand values costs a few allocations, with
// nothing copied as it grows.
class CTextStore {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > m_free) StartBlock(text.size());
    std::memcpy(m_next, text.data(), text.size());
    const std::string_view kept(m_next, text.size());
    m_next += text.size();
    m_free -= text.size();
    return kept;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  void StartBlock(std::size_t atLeast) {
    const std::size_t size = std::max(kBlockSize, atLeast);
    m_blocks.emplace_back(new char[size]);
    m_next = m_blocks.back().get();
    m_free = size;
  }

  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_next = nullptr;
  std::size_t m_free = 0;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_TEXT_STORE_H_
