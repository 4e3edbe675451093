#ifndef VELKFILE_PROFILE_PROFILE_STORE_H_
#define VELKFILE_PROFILE_PROFILE_STORE_H_

// The profile store: sections and key=value entries of an INI-layout file.
//
// Reading follows the Windows profile functions on files that people and
// other programs write: section and key names match case-insensitively
// (ASCII), blanks (space, tab, vertical tab, form feed, Ctrl-Z) around names
// and values are ignored, one pair of matching double or single quotes
// around a value is removed, lines starting with ';' are comments, a line
// ends at LF (a CR before it belongs to the line end) or at a lone CR, and a
// UTF-8 byte-order mark at the start is skipped. A line that holds only a
// key is that key with no value: it reads as absent and hides later lines of
// the key, and a write of the key sets it. Only the first section of a
// name, and the first key of a name within it, count. Blanks around a
// section or key name passed in are ignored too: the name is matched, and a
// new header or entry is written, without them. Line syntax in detail:
// line_reader.h.
//
// A file that starts with a UTF-16 byte-order mark (either byte order) is
// read as text in the narrow encoding (platform/narrow_text.h) and written
// in its own, every code unit that a write does not set kept as it was
// (wide_text.h); a name or value that the narrow encoding cannot hold is
// refused with 0. Any other file, a UTF-8 one included, is bytes.
//
// The embedded backup block, from the first line that is exactly
// "[Begin BKP File]" through the first later line that is exactly
// "[End BKP File]" (or the end of the file), is opaque: it holds no section
// and no entry, and no write changes a byte of it. A new section goes in
// before the block.
//
// A write changes only the bytes of the one entry it sets (or inserts one
// line, or one section), and saves the file atomically under a lock, so
// concurrent writers of different keys lose no update. A value with blanks
// at either end, or wrapped in matching quotes, is stored inside double
// quotes so that it reads back exactly, here and in a Windows reader. New
// lines end as the file's lines do (splicer.h). Anything that cannot be stored as one
// entry is refused with result 0 and the file untouched: a CR, LF or zero
// byte in a section, key or value; '=' in a key, or a key that would read as
// a comment or section header; ']' in a section name, an empty one, or
// "Begin BKP File" / "End BKP File".

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "profile/edit_result.h"
#include "profile/line_edits.h"
#include "profile/names.h"
#include "profile/run_edit.h"

namespace velkfile::profile {

// The buffer size every profile read of the library passes: 255 characters,
// terminating zero included.
inline constexpr unsigned kProfileBufferChars = 255;
// So a read hands over at most 254 characters of a value: the one home of
// that cut, for reads, the whole-package read and the refusals of writes.
inline constexpr std::size_t kLongestReadValue = kProfileBufferChars - 1;

// The text a read places in a buffer of `size` bytes: `text` up to a stored
// zero byte (the buffer is a C string to its caller), cut to size - 1 bytes.
constexpr std::string_view TextAsRead(std::string_view text, std::size_t size) {
  if (size == 0) return {};
  return text.substr(0, text.find('\0')).substr(0, size - 1);
}

// Copies the value of `key` in `section` of the file at `path`, or `fallback`
// when the file, section or key is absent, into `buffer` of `size` bytes,
// cut to size - 1 bytes and zero-terminated. Returns the number of bytes
// placed, terminator excluded. Never fails otherwise: an unreadable file
// reads as absent. Null section or key are not supported and read as absent.
unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* fallback,
                                  char* buffer, unsigned size, const char* path);

// Sets `key` in `section` of the file at `path` to `value`, creating the
// file, section and key as needed. Returns nonzero on success and 0 on
// failure, with the file untouched. With null section, key and value it is
// the flush: writes are never held back, so there is nothing to flush and it
// returns nonzero. Other null arguments (removal of keys and sections) are
// not offered and return 0.
int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* path);

// As above, for text whose length is known, so that a zero byte inside it is
// refused instead of silently ending the text (pass a CStringA's View()).
int WritePrivateProfileStringA(std::string_view section, std::string_view key,
                               std::string_view value, const char* path);

class CProfileText;
struct CWorkingText;

// One locked load of a file, any number of writes, and one atomic save.
// Construction, the entry writes and the save never raise: memory that runs
// out makes them fail, and the file stays as it was.
class CProfileEditor {
 public:
  // Takes the file's update lock, then loads it. The lock is held until
  // the editor is destroyed.
  explicit CProfileEditor(const std::string& path);
  ~CProfileEditor();
  CProfileEditor(const CProfileEditor&) = delete;
  CProfileEditor& operator=(const CProfileEditor&) = delete;

  // Sets `key` in `section` in the loaded view, by the rules of the free
  // WritePrivateProfileStringA. Returns false, changing nothing, when the
  // entry cannot be stored or the file could not be loaded.
  bool WritePrivateProfileStringA(const char* section, const char* key, const char* value);
  // As above, for text whose length is known (see the free function).
  bool WritePrivateProfileStringA(std::string_view section, std::string_view key,
                                  std::string_view value);

  // Sets keys 0, 1, ... of `run` in turn, as WritePrivateProfileStringA of
  // each would, until one cannot be stored; returns how many were set. An
  // editor without edits yet sets them in one pass over the loaded bytes
  // where their layout allows (run_edit.h).
  std::size_t WriteRun(const CRun& run);

  // Whole-line edits of the loaded view (see line_edits.h), applied in turn
  // with the entry edits before and after them. Each returns false, changing
  // nothing, when the file could not be loaded. In a UTF-16 file a section
  // name that the narrow encoding cannot hold is refused, `matches` is asked
  // about keys in the narrow encoding, and the block edits are refused: the
  // block's lines are 8-bit text.
  bool RemoveKeys(std::string_view section, KeyMatch matches);
  bool RemoveSection(std::string_view section);
  // `block` runs from the begin marker line through the end marker, without
  // a line end after it.
  bool SetBlock(std::string block);
  bool RemoveBlock();
  // Drops the loaded content: the save writes only what is set afterwards.
  bool StartEmpty();

  // Whether the file was loaded (or is missing, and so starts empty).
  bool IsLoaded() const { return m_loaded; }

  // Saves the view atomically if anything changed. Returns false when the
  // save failed; the file is then as it was.
  bool Save();

 private:
  // Applies the whole-line edits recorded since the last entry edit.
  void ApplyPendingLineEdits();
  // Sets the entry in the loaded text, in its encoding; records a refusal.
  EditResult SetInLoadedEncoding(std::string_view section, std::string_view key,
                                 std::string_view value);
  // `name` as the loaded text holds it; false, with the failure recorded,
  // when a UTF-16 file could not hold it.
  bool ToLoadedEncoding(std::string_view name, std::string& converted) const;
  // Whether the block edits are refused (for a UTF-16 file), which records
  // the failure.
  bool RefusesBlockEdits() const;

  std::string m_path;
  std::unique_ptr<CProfileText> m_text;
  CLineEdits m_lineEdits;
  // How the file was encoded; for a UTF-16 file, m_text holds its working
  // text (wide_text.h), and names and values are converted on the way in.
  std::unique_ptr<CWorkingText> m_loadedAs;
  bool m_loaded = false;
  bool m_changed = false;
  struct Lock;
  std::unique_ptr<Lock> m_lock;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_PROFILE_STORE_H_
