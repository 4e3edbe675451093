#include <new>

#include "velkfile/Types.h"

CException::~CException() = default;

CStringA CInvalidArgException::GetErrorMessage() const {
  return "Invalid argument";
}

CStringA CMemoryException::GetErrorMessage() const {
  return "Out of memory";
}

CFileException::CFileException(int cause, CStringA fileName)
    : m_cause(cause), m_strFileName(std::move(fileName)) {}

CStringA CFileException::GetErrorMessage() const {
  CStringA message;
  message.Format("File error %d on %s", m_cause, m_strFileName.GetString());
  return message;
}

// Each thrower builds its exception on the heap; if even that fails, the
// allocation's own std::bad_alloc is what the caller sees.
void AfxThrowInvalidArgException() {
  throw new CInvalidArgException();
}

void AfxThrowMemoryException() {
  throw new CMemoryException();
}

void AfxThrowFileException(int cause, const char* fileName) {
  throw new CFileException(cause, CStringA(fileName));
}
