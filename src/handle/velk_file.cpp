#include "velkfile/VELKFile.h"

// The handle is a value holding its path and nothing else. A move copies
// rather than steals, so the source handle stays usable on the same file.

CVELKFile::CVELKFile(CStringA filePath) : m_strFilePath(std::move(filePath)) {}

CVELKFile::CVELKFile(const CVELKFile& other) = default;

CVELKFile::CVELKFile(CVELKFile&& other) : m_strFilePath(other.m_strFilePath) {}

CVELKFile::~CVELKFile() = default;

CVELKFile& CVELKFile::operator=(const CVELKFile& other) = default;

CVELKFile& CVELKFile::operator=(CVELKFile&& other) {
  m_strFilePath = other.m_strFilePath;
  return *this;
}
