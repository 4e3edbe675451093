// The edit transaction: changes recorded one by one, checked all together,
// then applied in one locked load and saved once through the profile
// store's editor, the write path every other write of the library takes.

#include <charconv>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/backup_layout.h"
#include "package/operation.h"
#include "platform/file_system.h"
#include "profile/names.h"
#include "profile/profile_store.h"
#include "profile/store_failures.h"
#include "types/failure_record.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using detail::LibraryFailure;

struct Change {
  enum class Kind { kSet, kRemoveKey, kRemoveSection, kSetList, kEmbedBackup, kClearBackup };
  Kind kind;
  std::string section;
  std::string key;
  std::string value;
  std::vector<std::string> texts;  // the property names, or the block's lines
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

bool IsObjectType(std::string_view section, std::string_view key) {
  return profile::SameName(profile::Trim(section), layout::kDetailsSection) &&
         profile::SameName(profile::Trim(key), layout::kObjectTypeKey);
}

// Reads give the object type as the integer its text starts with, so only
// the text that integer prints as (what WriteObjectType stores) reads back
// unchanged: no sign but a minus, no leading zero, blank or trailing text,
// and within the range of an int.
bool IsWholeNumberText(std::string_view text) {
  int number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end && std::to_string(number) == text;
}

// Why `value` would not read back from `key` as it is, or nothing. The
// store's own refusals (line ends, zero bytes, names that can never be
// found) are recorded by the store and come back as they are.
std::optional<Failure> RefusalOfEntry(const std::string& path, std::string_view section,
                                      std::string_view key, std::string_view value) {
  if (!profile::IsStorableEntry(section, key, value)) {
    profile::RecordRefusedEntry(section, key, value, path);
    return LastFailure();
  }
  if (value.size() > profile::kLongestReadValue) {
    return LibraryFailure(ErrorCode::kValueRefused, path,
                          "cannot store the value of " + Quoted(key) + ": it is " +
                              std::to_string(value.size()) + " characters long, and reads return " +
                              std::to_string(profile::kLongestReadValue) + " at the most");
  }
  if (value == layout::kAbsentSentinel) {
    return LibraryFailure(ErrorCode::kValueRefused, path,
                          "cannot store the value of " + Quoted(key) + ": " +
                              Quoted(layout::kAbsentSentinel) + " reads as no value at all");
  }
  if (IsObjectType(section, key) && !IsWholeNumberText(value)) {
    return LibraryFailure(ErrorCode::kValueRefused, path,
                          "cannot store the value of " + Quoted(key) + ": " + Quoted(value) +
                              " is not a whole number written plainly (such as 7 or -12), so "
                              "reads would not give it back as stored");
  }
  return std::nullopt;
}

std::optional<Failure> RefusalOfList(const std::string& path,
                                     const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string key = layout::PropertyKey(static_cast<std::uint32_t>(i + 1));
    if (names[i].empty()) {
      return LibraryFailure(ErrorCode::kValueRefused, path,
                            "cannot store an empty " + key + ": the list ends there for readers");
    }
    if (auto refusal = RefusalOfEntry(path, layout::kPropertiesSection, key, names[i])) {
      return refusal;
    }
    // A property's bindings live in the section of its name.
    if (!profile::IsStorableSection(names[i])) {
      return LibraryFailure(ErrorCode::kNameRefused, path,
                            "cannot store " + key + " = " + Quoted(names[i]) +
                                ": no section can be named so, so it could have no bindings");
    }
  }
  return std::nullopt;
}

std::optional<Failure> RefusalOfBlock(const std::string& path,
                                      const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto refusal = backup::RefusalOfEarlyEnd(path, i + 1, lines[i])) return refusal;
    if (lines[i].find_first_of(std::string_view("\n\0", 2)) != std::string::npos) {
      return LibraryFailure(ErrorCode::kValueRefused, path,
                            "cannot store backup line " + std::to_string(i + 1) +
                                ": it holds a line feed or zero byte, so it would not read back "
                                "as one line");
    }
  }
  return std::nullopt;
}

std::optional<Failure> RefusalOf(const std::string& path, const Change& change) {
  switch (change.kind) {
    case Change::Kind::kSet:
      return RefusalOfEntry(path, change.section, change.key, change.value);
    case Change::Kind::kSetList:
      return RefusalOfList(path, change.texts);
    case Change::Kind::kEmbedBackup:
      return RefusalOfBlock(path, change.texts);
    default:
      // Taking out what is not there changes nothing, so removals are never
      // refused.
      return std::nullopt;
  }
}

// The count goes first, so that a new list reads in the file as the
// layout shows it.
bool SetList(profile::CProfileEditor& editor, const std::vector<std::string>& names) {
  const auto count = static_cast<std::uint32_t>(names.size());
  if (!editor.WritePrivateProfileStringA(layout::kPropertiesSection, layout::kPropertyCountKey,
                                         std::to_string(count))) {
    return false;
  }
  for (std::uint32_t position = 1; position <= count; ++position) {
    const layout::CPropertyKey key(position);
    if (!editor.WritePrivateProfileStringA(layout::kPropertiesSection, key.View(),
                                           names[position - 1])) {
      return false;
    }
  }
  return editor.RemoveKeys(layout::kPropertiesSection, [count](std::string_view key) {
    return layout::PropertyPosition(key) > count;
  });
}

// Whether nothing is at `path`; records why not otherwise.
bool IsMissing(const std::string& path) {
  platform::FileKind kind = platform::FileKind::kMissing;
  if (const platform::IoStatus looked = platform::Inspect(path, kind); !looked.ok()) {
    detail::RecordFailure(detail::SystemFailure(looked, ErrorCode::kReadError, "cannot look at"));
    return false;
  }
  if (kind == platform::FileKind::kMissing) return true;
  detail::RecordFailure(LibraryFailure(ErrorCode::kAlreadyExists, path,
                                       "exists already, and the edit was to create it"));
  return false;
}

// Whether something is at `path`; records why not otherwise.
bool Exists(const std::string& path) {
  platform::FileKind kind = platform::FileKind::kMissing;
  if (const platform::IoStatus looked = platform::Inspect(path, kind); !looked.ok()) {
    detail::RecordFailure(detail::SystemFailure(looked, ErrorCode::kReadError, "cannot look at"));
    return false;
  }
  if (kind != platform::FileKind::kMissing) return true;
  detail::RecordFailure(
      LibraryFailure(ErrorCode::kNotFound, path, "no such file, and the edit was to change one"));
  return false;
}

bool Apply(profile::CProfileEditor& editor, const Change& change) {
  switch (change.kind) {
    case Change::Kind::kSet:
      return editor.WritePrivateProfileStringA(change.section, change.key, change.value);
    case Change::Kind::kRemoveKey: {
      const std::string key(profile::Trim(change.key));
      return editor.RemoveKeys(change.section, [key](std::string_view stored) {
        return profile::SameName(stored, key);
      });
    }
    case Change::Kind::kRemoveSection:
      return editor.RemoveSection(change.section);
    case Change::Kind::kSetList:
      return SetList(editor, change.texts);
    case Change::Kind::kEmbedBackup:
      return editor.SetBlock(backup::BlockBytes(change.texts));
    case Change::Kind::kClearBackup:
      return editor.RemoveBlock();
  }
  return false;
}

}  // namespace

struct CPackageEdit::State {
  std::string path;
  std::vector<Change> changes;
  bool startEmpty = false;
  bool requireNew = false;
  bool requireExisting = false;
  velkfile::Failure failure;

  CPackageEdit& Add(CPackageEdit& edit, Change change) {
    changes.push_back(std::move(change));
    return edit;
  }

  bool Run();
  bool Fail();
};

bool CPackageEdit::State::Run() {
  if (RefusesPath(path)) return false;
  for (const Change& change : changes) {
    if (std::optional<velkfile::Failure> refusal = RefusalOf(path, change)) {
      detail::RecordFailure(std::move(*refusal));
      return false;
    }
  }
  // The editor holds the file's update lock from its load to its end, so
  // no other write of the library comes between the load and the save.
  profile::CProfileEditor editor(path);
  if (!editor.IsLoaded()) return false;
  if (requireNew && !IsMissing(path)) return false;
  if (requireExisting && !Exists(path)) return false;
  if (startEmpty && !editor.StartEmpty()) return false;
  for (const Change& change : changes) {
    if (!Apply(editor, change)) return false;
  }
  return editor.Save();
}

bool CPackageEdit::State::Fail() {
  failure = LastFailure();
  if (!failure) {
    failure = LibraryFailure(ErrorCode::kWriteError, path, "the edit could not be saved");
    detail::RecordFailure(failure);
  }
  return false;
}

CPackageEdit::CPackageEdit(std::string path) : m_state(std::make_unique<State>()) {
  m_state->path = std::move(path);
}

CPackageEdit::~CPackageEdit() = default;

CPackageEdit& CPackageEdit::StartEmpty() {
  m_state->startEmpty = true;
  return *this;
}

CPackageEdit& CPackageEdit::RequireNew() {
  m_state->requireNew = true;
  return *this;
}

CPackageEdit& CPackageEdit::RequireExisting() {
  m_state->requireExisting = true;
  return *this;
}

CPackageEdit& CPackageEdit::Set(std::string section, std::string key, std::string value) {
  return m_state->Add(
      *this, {Change::Kind::kSet, std::move(section), std::move(key), std::move(value), {}});
}

CPackageEdit& CPackageEdit::RemoveKey(std::string section, std::string key) {
  return m_state->Add(*this,
                      {Change::Kind::kRemoveKey, std::move(section), std::move(key), {}, {}});
}

CPackageEdit& CPackageEdit::RemoveSection(std::string section) {
  return m_state->Add(*this, {Change::Kind::kRemoveSection, std::move(section), {}, {}, {}});
}

CPackageEdit& CPackageEdit::SetPropertyList(std::vector<std::string> names) {
  return m_state->Add(*this, {Change::Kind::kSetList, {}, {}, {}, std::move(names)});
}

CPackageEdit& CPackageEdit::EmbedBackup(std::vector<std::string> lines) {
  return m_state->Add(*this, {Change::Kind::kEmbedBackup, {}, {}, {}, std::move(lines)});
}

CPackageEdit& CPackageEdit::ClearBackup() {
  return m_state->Add(*this, {Change::Kind::kClearBackup, {}, {}, {}, {}});
}

bool CPackageEdit::Commit() {
  detail::ClearLastFailure();
  m_state->failure = {};
  try {
    if (!m_state->Run()) return m_state->Fail();
  } catch (const std::bad_alloc&) {
    RecordOutOfMemory();
    return m_state->Fail();
  }
  m_state->changes.clear();
  m_state->startEmpty = false;
  m_state->requireNew = false;
  m_state->requireExisting = false;
  return true;
}

const velkfile::Failure& CPackageEdit::CommitFailure() const {
  return m_state->failure;
}

}  // namespace velkfile
