/*
 * Keeps a string's text in one std::string, m_text, behind an interface that counts in int and
 * answers a failed search with -1. The constructors and copy assignment store their text through
 * SetString, and a null pointer gives an empty string. Left, Right and Mid clamp what they are
 * asked for to the text at hand and return new strings. Format builds its text aside and moves it
 * in last.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "types/memory_failure.h"
#include "velkfile/Types.h"

// Every member that allocates runs inside RaisingMemoryException, so that
// hosts see the library's own exception when memory runs out; std::string
// leaves the string as it was when an allocation fails.

using velkfile::detail::RaisingMemoryException;

CStringT<char>::CStringT(const char* text) {
  if (text != nullptr) SetString(text);
}

CStringT<char>::CStringT(const char* text, int length) {
  if (text != nullptr && length > 0) SetString({text, static_cast<size_t>(length)});
}

CStringT<char>::CStringT(std::string_view text) {
  SetString(text);
}

CStringT<char>::CStringT(const CStringT& other) {
  SetString(other.m_text);
}

CStringT<char>& CStringT<char>::operator=(const CStringT& other) {
  if (this != &other) SetString(other.m_text);
  return *this;
}

void CStringT<char>::SetString(std::string_view text) {
  RaisingMemoryException([&] { m_text.assign(text); });
}

int CStringT<char>::ReverseFind(char ch) const {
  const size_t at = m_text.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStringT<char>::Find(char ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t at = m_text.find(ch, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CStringT<char> CStringT<char>::Left(int count) const {
  if (count <= 0) return {};
  return CStringT(std::string_view(m_text).substr(0, static_cast<size_t>(count)));
}

CStringT<char> CStringT<char>::Right(int count) const {
  if (count <= 0) return {};
  // Without the minimum, a count beyond the length would wrap the unsigned subtraction below. For
  // "abc" and 5, keep is 3 and the text starts at 0.
  const size_t keep = std::min(m_text.size(), static_cast<size_t>(count));
  return CStringT(std::string_view(m_text).substr(m_text.size() - keep));
}

CStringT<char> CStringT<char>::Mid(int first) const {
  if (first < 0) first = 0;
  if (first >= GetLength()) return {};
  return CStringT(std::string_view(m_text).substr(static_cast<size_t>(first)));
}

void CStringT<char>::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // vsnprintf uses up the va_list it is given, so the measuring pass runs on a copy and args stays
  // fresh for the writing pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    AfxThrowInvalidArgException();
  }
  std::string text;
  try {
    text.resize(static_cast<size_t>(length));
  } catch (...) {
    va_end(args);
    velkfile::detail::RethrowAsLibraryException();
  }
  // The measured length leaves out the terminator: 42 under "%d" measures 2, and a size of 3 lets
  // the final zero land on the one std::string already keeps.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // Replaced only now, because an argument may point into this string's own text.
  m_text = std::move(text);
}

int CStringT<char>::Compare(const char* other) const {
  return std::strcmp(m_text.c_str(), other != nullptr ? other : "");
}

CStringT<char>& CStringT<char>::operator+=(const CStringT& tail) {
  RaisingMemoryException([&] { m_text += tail.m_text; });
  return *this;
}

CStringT<char>& CStringT<char>::operator+=(const char* tail) {
  if (tail != nullptr) RaisingMemoryException([&] { m_text += tail; });
  return *this;
}

CStringT<char>& CStringT<char>::operator+=(char ch) {
  RaisingMemoryException([&] { m_text += ch; });
  return *this;
}
