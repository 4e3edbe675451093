#include "profile/profile_text.h"

#include <string>
#include <utility>

#include "profile/entry_scan.h"
#include "profile/names.h"
#include "profile/profile_index.h"
#include "profile/splicer.h"

namespace velkfile::profile {

// An edit found by one scan: the place it changes, and the trimmed names.
struct CProfileText::CPendingEdit {
  std::string section;
  std::string key;
  std::string value;
  CPlace place;

  bool Sets(std::string_view sectionName, std::string_view keyName) const {
    return SameName(sectionName, section) && SameName(keyName, key);
  }

  // What CProfileIndex::Serialise gives for this one edit.
  bool Apply(std::string_view bytes, const Writer& write) const {
    CSplicer out(bytes, LineEndStyleOf(bytes), write);
    if (place.found) {
      out.CopyUpTo(place.valueBegin, place.valueEnd);
      if (place.keyOnly) {
        out.AppendAssignment(value);
      } else {
        out.AppendValue(value);
      }
    } else {
      out.CopyUpTo(place.section.insertAt, place.section.insertAt);
      out.StartLine();
      if (!place.section.found) out.AppendHeaderLine(section);
      out.AppendEntryLine(key, value);
    }
    return out.Finish();
  }
};

CProfileText::CProfileText(std::string bytes) : m_bytes(std::move(bytes)) {}

CProfileText::~CProfileText() = default;

CProfileIndex& CProfileText::Indexed() const {
  if (!m_index) {
    m_index = std::make_unique<CProfileIndex>(m_bytes);
    if (m_pending) m_index->Set(m_pending->section, m_pending->key, m_pending->value);
    m_pending.reset();
  }
  return *m_index;
}

std::optional<std::string_view> CProfileText::Find(std::string_view section,
                                                   std::string_view key) const {
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  if (m_index) return m_index->Find(sectionName, keyName);
  // One edit changes one entry's value, so every other entry reads as the
  // bytes hold it.
  if (m_pending && m_pending->Sets(sectionName, keyName)) return m_pending->value;
  if (m_lookupScanned) return Indexed().Find(sectionName, keyName);
  m_lookupScanned = true;
  return FindProfileValue(m_bytes, sectionName, keyName);
}

EditResult CProfileText::Set(std::string_view section, std::string_view key,
                             std::string_view value) {
  if (!IsStorableEntry(section, key, value)) return EditResult::kRefused;
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  if (m_index || m_pending || m_editScanned) return Indexed().Set(sectionName, keyName, value);
  // An edit that changes nothing leaves no pending edit behind, but its scan
  // counts all the same: a run of them must not scan the bytes once each.
  m_editScanned = true;
  const CPlace place = Locate(m_bytes, sectionName, keyName);
  if (place.found && !place.keyOnly &&
      Unquote(m_bytes.substr(place.valueBegin, place.valueEnd - place.valueBegin)) == value) {
    return EditResult::kUnchanged;
  }
  m_pending = std::make_unique<CPendingEdit>(
      CPendingEdit{std::string(sectionName), std::string(keyName), std::string(value), place});
  return EditResult::kChanged;
}

bool CProfileText::Serialise(const Writer& write) const {
  if (m_index) return m_index->Serialise(write);
  if (m_pending) return m_pending->Apply(m_bytes, write);
  return m_bytes.empty() || write(m_bytes);
}

std::string CProfileText::Serialise() const {
  if (!m_index && !m_pending) return m_bytes;
  std::string out;
  out.reserve(m_bytes.size() + m_bytes.size() / 8 + 64);
  Serialise([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

}  // namespace velkfile::profile
