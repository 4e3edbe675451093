#ifndef VELKFILE_TYPES_H_
#define VELKFILE_TYPES_H_

// The types at the library's boundary: an 8-bit string, a growable array of
// such strings, and the exceptions the library raises.
//
// Exceptions are heap objects thrown by pointer. Whoever catches one owns it
// and frees it with Delete() (which leaves alone the one CMemoryException kept
// for when memory has run out too far to allocate another):
//
//   try { names.GetAt(7); }
//   catch (CException* e) { e->Delete(); }

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "velkfile/cxx_standard.h"
#include "velkfile/export.h"

using INT_PTR = std::ptrdiff_t;
using BOOL = int;

// ---------------------------------------------------------------------------
// 8-bit string
// ---------------------------------------------------------------------------

template <typename BaseType>
class CStringT;

// An 8-bit string with value semantics. Text is a run of bytes in the
// system's code page; no operation interprets or converts it. Comparison is
// byte-wise and case-sensitive. An operation that cannot get the memory it
// needs raises CMemoryException and leaves the string as it was.
template <>
class VELKFILE_API CStringT<char> {
 public:
  CStringT() = default;
  // Takes the bytes up to the first zero; a null pointer gives an empty string.
  CStringT(const char* text);  // NOLINT(google-explicit-constructor)
  // Takes exactly `length` bytes, zero bytes included.
  CStringT(const char* text, int length);
  explicit CStringT(std::string_view text);
  CStringT(const CStringT& other);
  CStringT(CStringT&& other) noexcept = default;
  CStringT& operator=(const CStringT& other);
  CStringT& operator=(CStringT&& other) noexcept = default;
  ~CStringT() = default;

  // Replaces the content with exactly the bytes of `text`, zero bytes
  // included, reusing the string's own storage where it can.
  void SetString(std::string_view text);

  // Number of bytes.
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  // Zero-terminated text; valid until the string is next changed.
  const char* GetString() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }  // NOLINT
  std::string_view View() const { return m_text; }

  // Zero-based index of the last `ch`, or -1 when there is none.
  int ReverseFind(char ch) const;
  // Zero-based index of the first `ch` at or after `start`, or -1.
  int Find(char ch, int start = 0) const;
  // The first `count` bytes (all of them when count exceeds the length;
  // none when count is negative).
  CStringT Left(int count) const;
  // The last `count` bytes, clamped as Left is.
  CStringT Right(int count) const;
  // From `first` to the end, clamped to the string.
  CStringT Mid(int first) const;

  // Replaces the content with printf-style formatted text.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // Case-sensitive byte comparison: <0, 0 or >0.
  int Compare(const char* other) const;

  CStringT& operator+=(const CStringT& tail);
  CStringT& operator+=(const char* tail);
  CStringT& operator+=(char ch);

  friend CStringT operator+(CStringT head, const CStringT& tail) {
    return head += tail;
  }
  friend CStringT operator+(CStringT head, const char* tail) {
    return head += tail;
  }
  friend CStringT operator+(const char* head, const CStringT& tail) {
    return CStringT(head) += tail;
  }

  friend bool operator==(const CStringT& a, const CStringT& b) {
    return a.m_text == b.m_text;
  }
  friend bool operator==(const CStringT& a, const char* b) {
    return a.Compare(b) == 0;
  }
  friend bool operator!=(const CStringT& a, const CStringT& b) {
    return !(a == b);
  }
  friend bool operator!=(const CStringT& a, const char* b) {
    return !(a == b);
  }
  friend bool operator<(const CStringT& a, const CStringT& b) {
    return a.m_text < b.m_text;
  }

 private:
  std::string m_text;
};

using CStringA = CStringT<char>;
using CString = CStringA;

// ---------------------------------------------------------------------------
// Exceptions
// ---------------------------------------------------------------------------

class VELKFILE_API CException {
 public:
  virtual ~CException();
  // Frees an exception that was thrown by pointer, unless it was made to
  // outlive its handlers (see CMemoryException).
  void Delete();
  // A short description in English.
  virtual CStringA GetErrorMessage() const = 0;

 protected:
  CException() = default;
  // With `autoDelete` false, Delete() leaves the object alone.
  explicit CException(bool autoDelete);
  CException(const CException&) = default;
  CException& operator=(const CException&) = default;

 private:
  bool m_autoDelete = true;
};

// An index outside an array, or another argument out of its range.
// `m_strDetail` says which argument and why, such as "index 7 outside the
// array's 3 elements"; it is empty when nothing more is known.
class VELKFILE_API CInvalidArgException : public CException {
 public:
  CInvalidArgException() = default;
  explicit CInvalidArgException(CStringA detail);
  // "Invalid argument", followed by the detail when there is one.
  CStringA GetErrorMessage() const override;

  CStringA m_strDetail;
};

// Memory could not be had. When even this exception cannot be allocated, a
// static one is thrown instead; Delete() knows it and leaves it alone.
class VELKFILE_API CMemoryException : public CException {
 public:
  CMemoryException() = default;
  explicit CMemoryException(bool autoDelete);
  CStringA GetErrorMessage() const override;
};

// A file could not be read or written. `m_cause` is the system's error code
// for the failure (errno on POSIX systems, the last-error code on Windows), so
// causes tell failures apart; `m_strFileName` names the file.
class VELKFILE_API CFileException : public CException {
 public:
  CFileException(int cause, CStringA fileName);
  // "File error <cause> on <file>: <the system's words for the cause>".
  CStringA GetErrorMessage() const override;

  int m_cause;
  CStringA m_strFileName;
};

[[noreturn]] VELKFILE_API void AfxThrowInvalidArgException();
// Throws a CInvalidArgException that says which argument and why.
[[noreturn]] VELKFILE_API void AfxThrowInvalidArgException(CStringA detail);
[[noreturn]] VELKFILE_API void AfxThrowMemoryException();
[[noreturn]] VELKFILE_API void AfxThrowFileException(int cause, const char* fileName);

// ---------------------------------------------------------------------------
// Array of 8-bit strings
// ---------------------------------------------------------------------------

// A zero-based, growable array of CStringA. Every index is checked: one
// outside [0, GetSize()) raises CInvalidArgException. Growth that cannot be
// satisfied raises CMemoryException, and the array is then unchanged. Its
// members are exported one by one, so that its private check stays inside
// the library.
class CStringArray {
 public:
  CStringArray() = default;
  VELKFILE_API CStringArray(const CStringArray& other);
  CStringArray(CStringArray&& other) noexcept = default;
  VELKFILE_API CStringArray& operator=(const CStringArray& other);
  CStringArray& operator=(CStringArray&& other) noexcept = default;
  ~CStringArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_elements.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return m_elements.empty(); }

  // Makes the array exactly `newSize` long: elements below both sizes keep
  // their text, added elements are empty, elements from `newSize` on are
  // dropped. `growBy` is the growth step for later appends; -1 keeps the
  // current one. A negative size raises CInvalidArgException. A size whose
  // elements would need more memory than the process can get now (what the
  // system has available, within the process's own limits) raises
  // CMemoryException at once, before any of it is committed, so that a huge
  // request fails instead of dragging the machine into swapping or the
  // out-of-memory killer.
  VELKFILE_API void SetSize(INT_PTR newSize, INT_PTR growBy = -1);
  void RemoveAll() { m_elements.clear(); }

  VELKFILE_API const CStringA& GetAt(INT_PTR index) const;
  VELKFILE_API CStringA& ElementAt(INT_PTR index);
  VELKFILE_API void SetAt(INT_PTR index, const CStringA& text);
  const CStringA& operator[](INT_PTR index) const { return GetAt(index); }
  CStringA& operator[](INT_PTR index) { return ElementAt(index); }

  // Appends `text` and returns its index.
  VELKFILE_API INT_PTR Add(const CStringA& text);

 private:
  void CheckIndex(INT_PTR index) const;

  std::vector<CStringA> m_elements;
  INT_PTR m_growBy = 0;
};

#endif  // VELKFILE_TYPES_H_
