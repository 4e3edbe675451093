#ifndef VELKFILE_PROFILE_NAME_TABLE_H_
#define VELKFILE_PROFILE_NAME_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace velkfile::profile {

// No item: what a lookup returns when nothing matches.
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A hash table of items that live elsewhere: each slot holds a name's hash
// and the index of its item, and the caller confirms a match by comparing
// the names. Open addressing over one flat array, so a lookup is a probe or
// two in one block of memory rather than a walk through separately
// allocated nodes.
class CNameTable {
 public:
  // The item whose hash is `hash` and for which `matches(item)` holds, or
  // kNone.
  template <typename Matches>
  std::size_t Find(std::uint64_t hash, const Matches& matches) const {
    if (m_slots.empty()) return kNone;
    const auto tag = static_cast<std::uint32_t>(hash);
    for (std::size_t at = tag & Mask();; at = (at + 1) & Mask()) {
      const CSlot& slot = m_slots[at];
      if (slot.item == 0) return kNone;
      if (slot.tag == tag && matches(std::size_t{slot.item} - 1)) return slot.item - 1;
    }
  }

  // Starts fetching the slot where a lookup of `hash` begins, so that the
  // lookups of a batch of names wait for memory together rather than one
  // after another: in a table larger than the cache, each lookup's first
  // slot is a wait of its own.
  void Prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
    if (!m_slots.empty()) __builtin_prefetch(&m_slots[static_cast<std::uint32_t>(hash) & Mask()]);
#else
    static_cast<void>(hash);
#endif
  }

  // Makes room for `count` items at once, so that they are placed once
  // rather than again at every growth.
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (!Holds(count, size)) size *= 2;
    if (size > m_slots.size()) Resize(size);
  }

  // Adds `item` under `hash`; the caller has found no match for it.
  void Add(std::uint64_t hash, std::size_t item) {
    // The whole file's lines would have to be indexed to get here.
    if (item >= kMaxItems) throw std::length_error("too many names to index");
    if (!Holds(m_count + 1, m_slots.size())) Resize(std::max<std::size_t>(16, 2 * m_slots.size()));
    Place({static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(item + 1)});
    ++m_count;
  }

 private:
  struct CSlot {
    std::uint32_t tag = 0;   // the hash's low half; its low bits pick the first slot
    std::uint32_t item = 0;  // the item's index plus one; 0 for a free slot
  };
  static constexpr std::size_t kMaxItems = std::numeric_limits<std::uint32_t>::max() - 1;

  std::size_t Mask() const {
    return m_slots.size() - 1;
  }

  void Place(CSlot slot) {
    std::size_t at = slot.tag & Mask();
    while (m_slots[at].item != 0) at = (at + 1) & Mask();
    m_slots[at] = slot;
  }

  // At most three quarters full: probes stay within a cache line or two.
  static bool Holds(std::size_t count, std::size_t size) {
    return 4 * count <= 3 * size;
  }

  // An item's first slot depends on its tag alone, so the slots hold all it
  // takes to place every item again.
  void Resize(std::size_t size) {
    std::vector<CSlot> old(size);
    old.swap(m_slots);
    for (const CSlot& slot : old) {
      if (slot.item != 0) Place(slot);
    }
  }

  std::vector<CSlot> m_slots;
  std::size_t m_count = 0;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_NAME_TABLE_H_
