#ifndef VELKFILE_PROFILE_LINE_EDITS_H_
#define VELKFILE_PROFILE_LINE_EDITS_H_

// Edits of whole lines: keys and sections taken out so that reads find
// nothing of them, and the backup block replaced or taken out. A batch of
// them is applied in one pass over the bytes, with the result of applying
// them one after the other: they only take lines out or replace the block,
// which commute, as long as a removal of the block comes last in its batch
// (see CanTake).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/splicer.h"

namespace velkfile::profile {

// Whether a key (trimmed, as the reader hands it over) is one to take out.
using KeyMatch = std::function<bool(std::string_view key)>;

struct CLineEdits {
  // Every section of each of these names goes, header, entries and the other
  // lines up to the next header or the block.
  std::vector<std::string> removedSections;
  struct CKeyRemoval {
    std::string section;
    KeyMatch matches;
  };
  // Every entry line of a matching key in the first section of the name,
  // the one reads use, goes.
  std::vector<CKeyRemoval> removedKeys;
  enum class BlockEdit { kKeep, kRemove, kReplace };
  BlockEdit block = BlockEdit::kKeep;
  // For kReplace: the block from its begin marker through its end marker,
  // without a line end after it. It takes the place of the old block's lines
  // (what followed the old end marker stays), or goes on a line of its own
  // at the end of the file.
  std::string newBlock;

  // Whether an edit that does `next` to the block (kKeep for the removal of
  // a key or section) can join the batch. Without the block, the lines after
  // its end marker join the section before it, and a new block goes at the
  // end of the file rather than in the old one's place: what follows a
  // removal of the block must see the bytes without it. A removal after a
  // new block keeps the line end that put the new one on a line of its own.
  // Lines taken out after a new block see the bytes with it as well: the
  // line end that put a block appended at the end on a line of its own
  // stays even when the last line, which ended at a lone CR, goes.
  bool CanTake(BlockEdit next) const {
    return block == BlockEdit::kKeep ||
           (block == BlockEdit::kReplace && next == BlockEdit::kReplace);
  }

  bool IsEmpty() const {
    return removedSections.empty() && removedKeys.empty() && block == BlockEdit::kKeep;
  }
};

// Hands `bytes` with `edits` applied to `write`; false as soon as `write`
// refuses a piece.
bool ApplyLineEdits(std::string_view bytes, const CLineEdits& edits, const Writer& write);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_LINE_EDITS_H_
