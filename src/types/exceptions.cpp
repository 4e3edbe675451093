#include <new>

#include "platform/system_error.h"
#include "velkfile/Types.h"

CException::~CException() = default;

CInvalidArgException::CInvalidArgException(CStringA detail) : m_strDetail(std::move(detail)) {}

CStringA CInvalidArgException::GetErrorMessage() const {
  if (m_strDetail.IsEmpty()) return "Invalid argument";
  CStringA message;
  message.Format("Invalid argument: %s", m_strDetail.GetString());
  return message;
}

CStringA CMemoryException::GetErrorMessage() const {
  return "Out of memory";
}

CFileException::CFileException(int cause, CStringA fileName)
    : m_cause(cause), m_strFileName(std::move(fileName)) {}

CStringA CFileException::GetErrorMessage() const {
  CStringA message;
  message.Format("File error %d on %s: %s", m_cause, m_strFileName.GetString(),
                 velkfile::platform::SystemErrorText(m_cause).c_str());
  return message;
}

// Each thrower builds its exception on the heap; if even that fails, the
// allocation's own std::bad_alloc is what the caller sees.
void AfxThrowInvalidArgException() {
  throw new CInvalidArgException();
}

void AfxThrowInvalidArgException(CStringA detail) {
  throw new CInvalidArgException(std::move(detail));
}

void AfxThrowMemoryException() {
  throw new CMemoryException();
}

void AfxThrowFileException(int cause, const char* fileName) {
  throw new CFileException(cause, CStringA(fileName));
}
