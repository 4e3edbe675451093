#include "profile/line_edits.h"

#include <cstddef>
#include <string_view>

#include "profile/line_reader.h"
#include "profile/name_table.h"
#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::profile {
namespace {

// Lines of one batch are taken out or kept in file order, as one pass meets
// them.
class CLineEditPass {
 public:
  CLineEditPass(std::string_view bytes, const CLineEdits& edits, const Writer& write)
      : m_bytes(bytes), m_edits(edits), m_out(bytes, "\r\n", write) {
    for (std::size_t i = 0; i < edits.removedSections.size(); ++i) {
      const std::string_view name = Trim(edits.removedSections[i]);
      m_removedSections.Add(NameHash(name), i);
    }
  }

  bool Run() {
    CLineReader reader(m_bytes);
    CLine line;
    while (reader.Next(line)) Take(line);
    if (m_edits.block == CLineEdits::BlockEdit::kReplace && !m_blockSeen) AppendBlock();
    return m_out.Finish();
  }

 private:
  void Take(const CLine& line) {
    switch (line.kind) {
      case LineKind::kSection:
        EnterSection(line.name);
        if (m_dropping) DropOutsideBlock(line);
        return;
      case LineKind::kBlockBegin:
        m_dropping = false;
        m_keyRemovals.clear();
        m_blockSeen = true;
        BeginBlock(line);
        return;
      case LineKind::kBlockLine:
        if (m_edits.block != CLineEdits::BlockEdit::kKeep) Drop(line);
        return;
      case LineKind::kBlockEnd:
        EndBlock(line);
        return;
      case LineKind::kEntry:
        if (m_dropping || RemovesKey(line.name)) DropOutsideBlock(line);
        return;
      default:
        if (m_dropping) DropOutsideBlock(line);
        return;
    }
  }

  // Only the first section of a name is the one reads use; every section of
  // a removed name goes.
  void EnterSection(std::string_view name) {
    const std::uint64_t hash = NameHash(name);
    m_dropping = m_removedSections.Find(hash, [&](std::size_t i) {
      return SameName(Trim(m_edits.removedSections[i]), name);
    }) != kNone;
    const bool first = m_seenSections.Find(
                           hash, [&](std::size_t i) { return SameName(m_seen[i], name); }) == kNone;
    if (first) {
      m_seenSections.Add(hash, m_seen.size());
      m_seen.push_back(name);
    }
    m_keyRemovals.clear();
    if (!first || m_dropping) return;
    for (const CLineEdits::CKeyRemoval& removal : m_edits.removedKeys) {
      if (SameName(Trim(removal.section), name)) m_keyRemovals.push_back(&removal);
    }
  }

  bool RemovesKey(std::string_view key) const {
    for (const CLineEdits::CKeyRemoval* removal : m_keyRemovals) {
      if (removal->matches(key)) return true;
    }
    return false;
  }

  void BeginBlock(const CLine& line) {
    m_out.CopyUpTo(line.begin, line.begin);
    // With the lines before it taken out, a begin marker right behind a
    // byte-order mark would no longer open the block for any reader. The
    // line end goes in even when the block goes too, as it would had the
    // lines been taken out first and the block afterwards.
    const std::size_t contentBegin = ContentBegin(m_bytes);
    if (contentBegin > 0 && m_out.Written() == contentBegin) m_out.AppendRaw("\r\n");
    if (m_edits.block == CLineEdits::BlockEdit::kKeep) return;
    Drop(line);
    if (m_edits.block == CLineEdits::BlockEdit::kReplace) m_out.AppendRaw(m_edits.newBlock);
  }

  // A replaced block keeps the old end marker's line end and all after it.
  void EndBlock(const CLine& line) {
    if (m_edits.block == CLineEdits::BlockEdit::kRemove) {
      Drop(line);
    } else if (m_edits.block == CLineEdits::BlockEdit::kReplace) {
      m_out.CopyUpTo(line.begin, line.begin + line.text.size());
    }
  }

  // A new block goes on a line of its own: glued to an unterminated last
  // line, its begin marker would never be found.
  void AppendBlock() {
    m_out.CopyUpTo(m_bytes.size(), m_bytes.size());
    if (!m_out.AtLineStart()) m_out.AppendRaw("\r\n");
    m_out.AppendRaw(m_edits.newBlock);
  }

  void Drop(const CLine& line) { m_out.CopyUpTo(line.begin, line.end); }

  // The block is found on lines that end at LF. A line taken out from behind
  // one that ends at a lone CR leaves its LF, or that line would run on into
  // the next and take a begin marker there with it. A line that ends at a
  // lone CR itself, taken out from the start of a line, leaves its CR when
  // the rest of that LF-ended line is a begin marker: the marker would
  // otherwise start a line and open a block that was not there.
  void DropOutsideBlock(const CLine& line) {
    m_out.CopyUpTo(line.begin, line.begin);
    const bool endsAtLineFeed = line.end > line.begin && m_bytes[line.end - 1] == '\n';
    const bool behindLoneCarriageReturn =
        !m_out.AtLineStart() && m_out.Written() > ContentBegin(m_bytes);
    const bool keepsEnd = endsAtLineFeed ? behindLoneCarriageReturn
                                         : !behindLoneCarriageReturn && BeginMarkerFollows(line);
    m_out.CopyUpTo(line.begin, keepsEnd ? line.end - 1 : line.end);
  }

  bool BeginMarkerFollows(const CLine& line) const {
    if (line.end == line.begin || m_bytes[line.end - 1] != '\r') return false;
    std::string_view rest = m_bytes.substr(line.end);
    rest = rest.substr(0, rest.find('\n'));
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    return rest == layout::kBlockBeginLine;
  }

  std::string_view m_bytes;
  const CLineEdits& m_edits;
  CSplicer m_out;
  CNameTable m_removedSections;
  CNameTable m_seenSections;
  std::vector<std::string_view> m_seen;
  std::vector<const CLineEdits::CKeyRemoval*> m_keyRemovals;  // for the current section
  bool m_dropping = false;                                    // inside a section that goes
  bool m_blockSeen = false;
};

}  // namespace

bool ApplyLineEdits(std::string_view bytes, const CLineEdits& edits, const Writer& write) {
  return CLineEditPass(bytes, edits, write).Run();
}

}  // namespace velkfile::profile
