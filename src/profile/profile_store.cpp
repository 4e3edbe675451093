#include "profile/profile_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "profile/parse_cache.h"
#include "profile/profile_text.h"
#include "profile/store_failures.h"
#include "profile/wide_text.h"
#include "types/memory_failure.h"

namespace velkfile::profile {

using platform::CReplacement;
using platform::CUpdateLock;
using platform::FileKind;
using platform::IoStatus;
using velkfile::detail::FailingWithoutMemory;

namespace {

// The buffer is a C string for the caller, so a stored zero byte ends the
// value there.
unsigned CopyToBuffer(std::string_view text, char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return 0;
  text = TextAsRead(text, size);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<unsigned>(text.size());
}

unsigned CopyValueOrFallback(const std::optional<std::string_view>& value, const char* fallback,
                             char* buffer, unsigned size) {
  if (value) return CopyToBuffer(*value, buffer, size);
  return CopyToBuffer(fallback != nullptr ? fallback : "", buffer, size);
}

// A missing file loads as empty, since the write creates it. Any other
// failure means the file's content is unknown, and replacing it would lose it.
bool LoadForUpdate(const std::string& path, std::string& bytes) {
  const IoStatus status = platform::ReadWholeFile(path, bytes);
  if (status.ok()) return true;
  bytes.clear();
  if (status.error == ENOENT) return true;
  RecordReadFailure(status);
  return false;
}

// Streams the text into the file's replacement, so that a big file is not
// held in memory a second time for its new content. A UTF-16 file's working
// text goes back into its own encoding on the way.
IoStatus WriteReplacement(const std::string& path, const CUpdateLock& lock,
                          const CProfileText& text, const CWorkingText& loaded) {
  CReplacement replacement;
  if (IoStatus status = replacement.Begin(path, lock); !status.ok()) return status;
  IoStatus written;
  const Writer write = [&](std::string_view piece) {
    written = replacement.Write(piece);
    return written.ok();
  };
  if (IsWide(loaded.encoding)) {
    CWideWriter wide(loaded.encoding, write);
    if (text.Serialise([&wide](std::string_view piece) { return wide.Write(piece); })) {
      wide.Finish(loaded.oddByte);
    }
  } else {
    text.Serialise(write);
  }
  if (!written.ok()) return written;
  return replacement.Commit();
}

}  // namespace

unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* fallback,
                                  char* buffer, unsigned size, const char* path) {
  if (section == nullptr || key == nullptr || path == nullptr) {
    return CopyValueOrFallback(std::nullopt, fallback, buffer, size);
  }
  // A file that memory cannot hold reads as absent, as an unreadable one.
  const std::optional<unsigned> copied = FailingWithoutMemory(std::optional<unsigned>(), [&] {
    return std::optional<unsigned>(LoadForReading(path)->WithText([&](const CProfileText& text) {
      return CopyValueOrFallback(text.Find(section, key), fallback, buffer, size);
    }));
  });
  if (copied) return *copied;
  RecordOutOfMemory(path);
  return CopyValueOrFallback(std::nullopt, fallback, buffer, size);
}

int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* path) {
  if (section == nullptr && key == nullptr && value == nullptr) return 1;
  if (section == nullptr || key == nullptr || value == nullptr) return 0;
  return WritePrivateProfileStringA(std::string_view(section), std::string_view(key),
                                    std::string_view(value), path);
}

int WritePrivateProfileStringA(std::string_view section, std::string_view key,
                               std::string_view value, const char* path) {
  // Refused before the file is even looked at, so nothing is locked or read.
  if (path == nullptr) return 0;
  const int written = FailingWithoutMemory(-1, [&] {
    if (!IsStorableEntry(section, key, value)) {
      RecordRefusedEntry(section, key, value, path);
      return 0;
    }
    CProfileEditor editor(path);
    return editor.WritePrivateProfileStringA(section, key, value) && editor.Save() ? 1 : 0;
  });
  if (written >= 0) return written;
  RecordOutOfMemory(path);
  return 0;
}

struct CProfileEditor::Lock {
  CUpdateLock lock;
};

// Memory that runs out anywhere in an editor leaves it unloaded: it then
// refuses every write and saves nothing, and the file stays as it was.
CProfileEditor::CProfileEditor(const std::string& path) {
  const std::optional<bool> loaded = FailingWithoutMemory(std::optional<bool>(), [&] {
    m_path = path;
    m_lock = std::make_unique<Lock>();
    std::string bytes;
    bool isLoaded = false;
    // A directory, FIFO or device is refused before anything is opened or
    // locked, so a write to one returns at once; so is what cannot be looked
    // at, which may well be a file: the lock's walk over the path tells
    // both. Never a save without the lock: a concurrent writer's update
    // would be lost when this save's replacement takes the file's place.
    FileKind kind = FileKind::kMissing;
    if (const IoStatus locked = m_lock->lock.Acquire(path, kind); locked.ok()) {
      isLoaded = LoadForUpdate(path, bytes);
    } else if (locked.cause == ErrorCode::kNotRegularFile) {
      RecordNotReplaceable(path);
    } else if (locked.cause == ErrorCode::kLockNotTaken) {
      RecordLockFailure(locked);
    } else {
      RecordReadFailure(locked);
    }
    CWorkingText working = ToWorkingText(std::move(bytes));
    m_text = std::make_unique<CProfileText>(std::move(working.text));
    working.text.clear();
    m_loadedAs = std::make_unique<CWorkingText>(std::move(working));
    return std::optional(isLoaded);
  });
  if (!loaded) RecordOutOfMemory(path);
  m_loaded = loaded.value_or(false);
}

CProfileEditor::~CProfileEditor() = default;

bool CProfileEditor::WritePrivateProfileStringA(const char* section, const char* key,
                                                const char* value) {
  if (section == nullptr && key == nullptr && value == nullptr) return true;
  if (section == nullptr || key == nullptr || value == nullptr) return false;
  return WritePrivateProfileStringA(std::string_view(section), std::string_view(key),
                                    std::string_view(value));
}

bool CProfileEditor::WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                                std::string_view value) {
  if (!m_loaded) return false;
  const std::optional<EditResult> result = FailingWithoutMemory(std::optional<EditResult>(), [&] {
    ApplyPendingLineEdits();
    return std::optional(SetInLoadedEncoding(section, key, value));
  });
  if (!result) {
    // The view may be half changed, so nothing of it may be saved.
    RecordOutOfMemory(m_path);
    m_loaded = false;
    return false;
  }
  if (*result == EditResult::kChanged) m_changed = true;
  return *result != EditResult::kRefused;
}

std::size_t CProfileEditor::WriteRun(const CRun& run) {
  if (!m_loaded) return 0;
  // The one pass works on the bytes as loaded; a UTF-16 file's names and
  // values are converted key by key instead.
  if (!m_changed && m_lineEdits.IsEmpty() && !IsWide(m_loadedAs->encoding)) {
    using OnePass = std::optional<CRunResult>;
    std::optional<OnePass> tried = FailingWithoutMemory(std::optional<OnePass>(), [&] {
      return std::optional<OnePass>(SetRunInOnePass(m_text->Loaded(), run));
    });
    if (!tried) {
      RecordOutOfMemory(m_path);
      m_loaded = false;
      return 0;
    }
    if (CRunResult* result = tried->has_value() ? &**tried : nullptr) {
      if (result->stored < run.count) {
        RecordRefusedEntry(run.section, run.key(result->stored), run.value(result->stored), m_path);
      }
      if (result->changed) {
        m_text = std::make_unique<CProfileText>(std::move(result->bytes));
        m_changed = true;
      }
      return result->stored;
    }
  }
  std::size_t stored = 0;
  while (stored < run.count &&
         WritePrivateProfileStringA(run.section, run.key(stored), run.value(stored))) {
    ++stored;
  }
  return stored;
}

// The names and value go into a UTF-16 file's working text; what the narrow
// encoding cannot hold is refused before the view is touched.
EditResult CProfileEditor::SetInLoadedEncoding(std::string_view section, std::string_view key,
                                               std::string_view value) {
  EditResult edit = EditResult::kRefused;
  if (IsWide(m_loadedAs->encoding)) {
    std::string working[3];
    if (!NarrowToWorking(section, working[0]) || !NarrowToWorking(key, working[1]) ||
        !NarrowToWorking(value, working[2])) {
      RecordUnencodableEntry(key, m_path);
      return EditResult::kRefused;
    }
    edit = m_text->Set(working[0], working[1], working[2]);
  } else {
    edit = m_text->Set(section, key, value);
  }
  if (edit == EditResult::kRefused) RecordRefusedEntry(section, key, value, m_path);
  return edit;
}

bool CProfileEditor::RemoveKeys(std::string_view section, KeyMatch matches) {
  if (!m_loaded) return false;
  std::string name;
  if (!ToLoadedEncoding(section, name)) return false;
  if (!m_lineEdits.CanTake(CLineEdits::BlockEdit::kKeep)) ApplyPendingLineEdits();
  if (IsWide(m_loadedAs->encoding)) {
    matches = [asked = std::move(matches)](std::string_view key) {
      std::string narrow;
      WorkingToNarrow(key, narrow);
      return asked(narrow);
    };
  }
  m_lineEdits.removedKeys.push_back({std::move(name), std::move(matches)});
  return true;
}

bool CProfileEditor::RemoveSection(std::string_view section) {
  if (!m_loaded) return false;
  std::string name;
  if (!ToLoadedEncoding(section, name)) return false;
  if (!m_lineEdits.CanTake(CLineEdits::BlockEdit::kKeep)) ApplyPendingLineEdits();
  m_lineEdits.removedSections.push_back(std::move(name));
  return true;
}

bool CProfileEditor::ToLoadedEncoding(std::string_view name, std::string& converted) const {
  if (!IsWide(m_loadedAs->encoding)) {
    converted = name;
    return true;
  }
  if (NarrowToWorking(name, converted)) return true;
  RecordUnencodableEntry(name, m_path);
  return false;
}

bool CProfileEditor::RefusesBlockEdits() const {
  if (!IsWide(m_loadedAs->encoding)) return false;
  RecordBlockRefusedInUtf16(m_path);
  return true;
}

bool CProfileEditor::SetBlock(std::string block) {
  if (!m_loaded || RefusesBlockEdits()) return false;
  if (!m_lineEdits.CanTake(CLineEdits::BlockEdit::kReplace)) ApplyPendingLineEdits();
  m_lineEdits.block = CLineEdits::BlockEdit::kReplace;
  m_lineEdits.newBlock = std::move(block);
  return true;
}

bool CProfileEditor::RemoveBlock() {
  if (!m_loaded || RefusesBlockEdits()) return false;
  if (!m_lineEdits.CanTake(CLineEdits::BlockEdit::kRemove)) ApplyPendingLineEdits();
  m_lineEdits.block = CLineEdits::BlockEdit::kRemove;
  m_lineEdits.newBlock.clear();
  return true;
}

bool CProfileEditor::StartEmpty() {
  if (!m_loaded) return false;
  m_lineEdits = {};
  // A writer that refuses the first piece tells whether there is one.
  const bool wasEmpty = m_text->Serialise([](std::string_view) { return false; });
  if (!wasEmpty) m_changed = true;
  m_text = std::make_unique<CProfileText>(std::string());
  return true;
}

// The entry edits so far are serialised once, and the line edits applied
// to the result in one pass: a batch of line edits costs two passes however
// many it holds.
void CProfileEditor::ApplyPendingLineEdits() {
  if (m_lineEdits.IsEmpty()) return;
  const std::string before = m_text->Serialise();
  std::string after;
  after.reserve(before.size() + m_lineEdits.newBlock.size() + 2);
  ApplyLineEdits(before, m_lineEdits, [&after](std::string_view piece) {
    after += piece;
    return true;
  });
  m_lineEdits = {};
  if (after == before) return;
  m_changed = true;
  m_text = std::make_unique<CProfileText>(std::move(after));
}

bool CProfileEditor::Save() {
  if (!m_loaded) return false;
  const bool saved = FailingWithoutMemory(false, [&] {
    ApplyPendingLineEdits();
    if (!m_changed) return true;
    const IoStatus status = WriteReplacement(m_path, m_lock->lock, *m_text, *m_loadedAs);
    if (!status.ok()) RecordSaveFailure(status);
    return status.ok();
  });
  if (!saved) return false;
  ForgetLoaded(m_path);
  m_changed = false;
  return true;
}

}  // namespace velkfile::profile
