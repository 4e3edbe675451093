#include <new>

#include "platform/memory.h"
#include "velkfile/Types.h"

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
  // A stored count can ask for billions of elements. Refuse at once what this
  // process could never hold, before committing a single page of it.
  if (elements > m_elements.max_size() ||
      elements > velkfile::platform::MemoryCeilingBytes() / sizeof(CStringA)) {
    AfxThrowMemoryException();
  }
  try {
    m_elements.resize(elements);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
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
  try {
    if (m_growBy > 0 && m_elements.size() == m_elements.capacity()) {
      m_elements.reserve(m_elements.size() + static_cast<size_t>(m_growBy));
    }
    m_elements.push_back(text);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  return GetSize() - 1;
}
