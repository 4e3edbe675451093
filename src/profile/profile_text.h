#ifndef VELKFILE_PROFILE_PROFILE_TEXT_H_
#define VELKFILE_PROFILE_PROFILE_TEXT_H_

// The profile store's view of a file's bytes, without any file access:
// lookups and edits of its entries, and the bytes with the edits applied.
// The lines are read as line_reader.h tells; entries are found as
// entry_scan.h tells; edits change only the bytes of the entries they set,
// or add lines (splicer.h).
//
// Names passed to Set are stored trimmed: surrounding blanks would be lost on
// the next read anyway, and a trimmed name is the one every reader matches.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "profile/edit_result.h"
#include "profile/splicer.h"

namespace velkfile::profile {

class CProfileIndex;

// A text that is read once, or edited once, needs no index: the first Find
// and the first Set scan the bytes instead. The index of every section and
// entry is built at the second Find or Set, so that any number of them costs
// one pass over the bytes in all. Building it changes the object even in a
// const call: one text is not to be used from two threads at once.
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

  // Sets `key` in `section` to `value`, adding the key or the section when
  // absent. kRefused when IsStorableEntry says no, kUnchanged when the stored
  // value already reads as `value`; neither changes the view.
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);

  using Writer = profile::Writer;

  // The bytes with every edit applied; the loaded bytes when there is none.
  std::string Serialise() const;
  // The same bytes handed to `write` a piece at a time, so that they are
  // never all held in memory at once. Returns false, handing on nothing
  // more, as soon as `write` does.
  bool Serialise(const Writer& write) const;

  // The bytes as loaded, whatever the edits.
  std::string_view Loaded() const { return m_bytes; }

 private:
  struct CPendingEdit;

  // The index, built on first call with the pending edit applied to it.
  CProfileIndex& Indexed() const;

  std::string m_bytes;
  mutable std::unique_ptr<CProfileIndex> m_index;
  // The one edit made before there was an index; folded into it once built.
  mutable std::unique_ptr<CPendingEdit> m_pending;
  mutable bool m_lookupScanned = false;  // a Find has already scanned the bytes
  bool m_editScanned = false;            // a Set has already scanned the bytes
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_PROFILE_TEXT_H_
