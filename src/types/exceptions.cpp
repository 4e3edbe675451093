#include <new>
#include <stdexcept>

#include "platform/system_error.h"
#include "types/memory_failure.h"
#include "velkfile/Types.h"

namespace {

// What is thrown when memory runs out so far that not even a new
// CMemoryException can be had. It lives as long as the library and its
// Delete() leaves it alone, so any number of threads may throw and free it.
CMemoryException g_reserveMemoryException(false);

template <typename Exception, typename... Arguments>
[[noreturn]] void ThrowNew(Arguments&&... arguments) {
  Exception* exception = new (std::nothrow) Exception(std::forward<Arguments>(arguments)...);
  if (exception == nullptr) AfxThrowMemoryException();
  throw exception;
}

}  // namespace

CException::CException(bool autoDelete) : m_autoDelete(autoDelete) {}

CException::~CException() = default;

void CException::Delete() {
  if (m_autoDelete) delete this;
}

CInvalidArgException::CInvalidArgException(CStringA detail) : m_strDetail(std::move(detail)) {}

CStringA CInvalidArgException::GetErrorMessage() const {
  if (m_strDetail.IsEmpty()) return "Invalid argument";
  CStringA message;
  message.Format("Invalid argument: %s", m_strDetail.GetString());
  return message;
}

CMemoryException::CMemoryException(bool autoDelete) : CException(autoDelete) {}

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

void AfxThrowInvalidArgException() {
  ThrowNew<CInvalidArgException>();
}

void AfxThrowInvalidArgException(CStringA detail) {
  ThrowNew<CInvalidArgException>(std::move(detail));
}

void AfxThrowMemoryException() {
  CMemoryException* exception = new (std::nothrow) CMemoryException();
  throw exception != nullptr ? exception : &g_reserveMemoryException;
}

void AfxThrowFileException(int cause, const char* fileName) {
  ThrowNew<CFileException>(cause, CStringA(fileName));
}

namespace velkfile::detail {

void RethrowAsLibraryException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  } catch (const std::length_error&) {
    AfxThrowMemoryException();
  }
}

}  // namespace velkfile::detail
