#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/memory.h"
#include "types/memory_failure.h"
#include "velkfile/Types.h"

using velkfile::detail::RaisingMemoryException;

namespace {

// Below this much new storage a resize is not worth a look at the system's
// memory figures: an allocation that small cannot endanger the machine, and
// if it fails the failure is reported all the same.
constexpr std::size_t kCheckedGrowthBytes = std::size_t{1} << 20;

// Whether `elements` strings could be had now. A resize needs fresh storage
// for all of them while the old storage is still held, and a new element
// takes its full size at once, so the whole of it is compared with what the
// process can still get.
bool CouldHold(std::size_t elements) {
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(
                                    velkfile::platform::AvailableMemoryBytes(), SIZE_MAX)) /
                                sizeof(CStringA);
  return elements <= available;
}

}  // namespace

CStringArray::CStringArray(const CStringArray& other) : m_growBy(other.m_growBy) {
  RaisingMemoryException([&] { m_elements = other.m_elements; });
}

CStringArray& CStringArray::operator=(const CStringArray& other) {
  if (this != &other) {
    // Built aside first, so that the array is unchanged when memory runs out.
    std::vector<CStringA> copy = RaisingMemoryException([&] { return other.m_elements; });
    m_elements.swap(copy);
    m_growBy = other.m_growBy;
  }
  return *this;
}

void CStringArray::CheckIndex(INT_PTR index) const {
  if (index < 0 || index >= GetSize()) {
    CStringA detail;
    detail.Format("index %lld outside the array's %lld elements", static_cast<long long>(index),
                  static_cast<long long>(GetSize()));
    AfxThrowInvalidArgException(detail);
  }
}

void CStringArray::SetSize(INT_PTR newSize, INT_PTR growBy) {
  if (newSize < 0) {
    CStringA detail;
    detail.Format("negative array size %lld", static_cast<long long>(newSize));
    AfxThrowInvalidArgException(detail);
  }
  const auto elements = static_cast<size_t>(newSize);
  // A stored count can ask for billions of elements. Refuse at once what the
  // process cannot get, before committing a single page of it.
  if (elements > m_elements.capacity()) {
    if (elements > m_elements.max_size()) AfxThrowMemoryException();
    if (elements * sizeof(CStringA) >= kCheckedGrowthBytes && !CouldHold(elements)) {
      AfxThrowMemoryException();
    }
  }
  RaisingMemoryException([&] { m_elements.resize(elements); });
  if (growBy >= 0) m_growBy = growBy;
}

const CStringA& CStringArray::GetAt(INT_PTR index) const {
  CheckIndex(index);
  return m_elements[static_cast<size_t>(index)];
}

CStringA& CStringArray::ElementAt(INT_PTR index) {
  CheckIndex(index);
  return m_elements[static_cast<size_t>(index)];
}

void CStringArray::SetAt(INT_PTR index, const CStringA& text) {
  ElementAt(index) = text;
}

INT_PTR CStringArray::Add(const CStringA& text) {
  RaisingMemoryException([&] {
    if (m_growBy > 0 && m_elements.size() == m_elements.capacity()) {
      m_elements.reserve(m_elements.size() + static_cast<size_t>(m_growBy));
    }
    m_elements.push_back(text);
  });
  return GetSize() - 1;
}
