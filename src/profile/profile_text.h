#ifndef VELKFILE_PROFILE_PROFILE_TEXT_H_
#define VELKFILE_PROFILE_PROFILE_TEXT_H_

// The profile store's view of a file's bytes, without any file access: one
// pass splits the bytes into lines, tells each line's kind, and finds the
// sections and entries that reads can find. Edits are recorded against that
// view and applied when it is serialised, so a whole batch of them costs one
// pass over the bytes.
//
// Lines end at LF; a CR right before the LF belongs to the line end, any
// other CR is part of the line. Kinds, tried in this order:
//   the backup block  the first line that is exactly "[Begin BKP File]"
//                     through the first later line that is exactly
//                     "[End BKP File]", or to the end; one opaque region
//   blank             only blanks and tabs
//   comment           first non-blank character is ';'
//   section header    first non-blank character is '[' and a ']' follows;
//                     the name is what stands between them
//   entry             holds '=' and a non-empty key before it
//   other             anything else; never read, never changed
// Names are compared with blanks and tabs around them removed and ASCII
// letters folded. Entries before the first section header, in a section
// that repeats an earlier one, or after the block's end marker until the
// next header belong to no section a read can find; so does a key that
// repeats an earlier one in its section.
//
// Names passed to Set are stored trimmed: surrounding blanks would be lost on
// the next read anyway, and a trimmed name is the one every reader matches.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkfile::profile {

enum class EditResult { kRefused, kUnchanged, kChanged };

// The value of `key` in `section` as a read returns it, found by scanning
// `bytes` only as far as needed; no index is built. The view points into
// `bytes`.
std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key);

// Calls `visit` for each entry line of the first section named `section` in
// `bytes`, in file order, with the key as written and the value as read. A
// key that repeats an earlier one is visited too, though reads find only
// the first: this is for callers that tell repeats apart more cheaply than a
// set of every key would. One scan of the section; no index is built.
void ForEachProfileEntryLine(std::string_view bytes, std::string_view section,
                             const std::function<void(std::string_view, std::string_view)>& visit);

// A text that is read once, or edited once, needs no index: the first Find,
// the first Set, and ForEachEntry before any edit scan the bytes instead.
// The index of every section and entry is built at the second Find or Set,
// so that any number of them costs one pass over the bytes in all. Building
// it changes the object even in a const call: one text is not to be used
// from two threads at once.
class CProfileText {
 public:
  // Takes the bytes; nothing is parsed yet.
  explicit CProfileText(std::string bytes);
  ~CProfileText();
  CProfileText(const CProfileText&) = delete;
  CProfileText& operator=(const CProfileText&) = delete;

  // The value of `key` in `section` as a read returns it, edits included.
  // The view is valid until the next Set.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

  // Calls `visit` for each entry a read can find in `section`, in file order
  // after serialisation, with the key as written and the value as read.
  void ForEachEntry(std::string_view section,
                    const std::function<void(std::string_view, std::string_view)>& visit) const;

  // Sets `key` in `section` to `value`, adding the key or the section when
  // absent. kRefused when IsStorableEntry says no, kUnchanged when the stored
  // value already reads as `value`; neither changes the view.
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);

  // Takes the serialised bytes piece by piece, in order; false stops the
  // serialisation.
  using Writer = std::function<bool(std::string_view piece)>;

  // The bytes with every edit applied; the loaded bytes when there is none.
  std::string Serialise() const;
  // The same bytes handed to `write` a piece at a time, so that they are
  // never all held in memory at once. Returns false, handing on nothing
  // more, as soon as `write` does.
  bool Serialise(const Writer& write) const;

  // The bytes as loaded, whatever the edits.
  std::string_view Loaded() const { return m_bytes; }

 private:
  class CIndex;
  struct CPendingEdit;

  // The index, built on first call with the pending edit applied to it.
  CIndex& Indexed() const;

  std::string m_bytes;
  mutable std::unique_ptr<CIndex> m_index;
  // The one edit made before there was an index; folded into it once built.
  mutable std::unique_ptr<CPendingEdit> m_pending;
  mutable bool m_lookupScanned = false;  // a Find has already scanned the bytes
  bool m_editScanned = false;            // a Set has already scanned the bytes
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_PROFILE_TEXT_H_
