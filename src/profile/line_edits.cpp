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
    while (reader.Next(line)) {
      m_kept = Kept::kAll;
      Take(line);
      if (m_kept == Kept::kAll) KeepMarkerInsideLine(line);
      FollowOutputLine(line);
    }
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

  void Drop(const CLine& line) {
    m_out.CopyUpTo(line.begin, line.end);
    m_kept = Kept::kNothing;
  }

  // What the output's current LF-ended line holds so far, as far as the
  // begin marker goes; block lines start and end such lines.
  void FollowOutputLine(const CLine& line) {
    const bool endsAtLineFeed = EndingOf(line) == '\n';
    const bool isBlockLine = line.kind == LineKind::kBlockBegin ||
                             line.kind == LineKind::kBlockLine || line.kind == LineKind::kBlockEnd;
    if (isBlockLine) {
      m_outputLine = endsAtLineFeed ? OutputLine::kStart : OutputLine::kOther;
      return;
    }
    switch (m_kept) {
      case Kept::kAll:
        if (endsAtLineFeed) {
          m_outputLine = OutputLine::kStart;
        } else {
          const bool markerAndLoneCarriageReturn = m_outputLine == OutputLine::kStart &&
                                                   EndingOf(line) == '\r' &&
                                                   line.text == layout::kBlockBeginLine;
          m_outputLine = markerAndLoneCarriageReturn ? OutputLine::kMarker : OutputLine::kOther;
        }
        return;
      case Kept::kLineFeed:
        m_outputLine = OutputLine::kStart;
        return;
      case Kept::kNothing:
        return;
    }
  }

  // The block is found on lines that end at LF, and opened by the first
  // whose text is the begin marker line. Taking lines out of an LF-ended line
  // must not leave such a line where there was none: where all that is left
  // of it is a marker that stood behind a lone CR, a CR goes in after the
  // marker and its own CR, so that the line's text is the marker and a CR.
  // The CRs go after the marker whichever lines are taken out and in
  // whichever order, so that a batch leaves the bytes that the same edits
  // one at a time leave.
  //
  // A line taken out from behind one that ends at a lone CR leaves its LF,
  // or that line would run on into the next and take a begin marker there
  // with it.
  void DropOutsideBlock(const CLine& line) {
    m_out.CopyUpTo(line.begin, line.begin);
    const bool behindLoneCarriageReturn =
        !m_out.AtLineStart() && m_out.Written() > ContentBegin(m_bytes);
    if (EndingOf(line) != '\n' || !behindLoneCarriageReturn) {
      m_out.CopyUpTo(line.begin, line.end);
      m_kept = Kept::kNothing;
      return;
    }
    m_out.CopyUpTo(line.begin, line.end - 1);
    if (m_outputLine == OutputLine::kMarker) m_out.AppendRaw("\r");
    m_kept = Kept::kLineFeed;
  }

  // A marker kept at the end of an LF-ended line whose lines before it, from
  // behind whose lone CR it stood, were all taken out.
  void KeepMarkerInsideLine(const CLine& line) {
    const bool behindLoneCarriageReturn =
        line.begin > ContentBegin(m_bytes) && m_bytes[line.begin - 1] == '\r';
    // It ends its LF-ended line: at CR LF, at LF, or at the end of the file.
    if (line.kind == LineKind::kBlockBegin || !behindLoneCarriageReturn || EndingOf(line) == '\r' ||
        m_outputLine != OutputLine::kStart || line.text != layout::kBlockBeginLine) {
      return;
    }
    const std::size_t textEnd = line.begin + line.text.size();
    m_out.CopyUpTo(textEnd, textEnd);
    const bool lineFeedOnly = line.end - textEnd == 1;
    m_out.AppendRaw(lineFeedOnly ? "\r\r" : "\r");
  }

  // The last byte of the line's line end: LF, a lone CR, or '\0' for a last
  // line without one.
  char EndingOf(const CLine& line) const {
    return line.end > line.begin + line.text.size() ? m_bytes[line.end - 1] : '\0';
  }

  // What of the line being taken stays in the output.
  enum class Kept { kAll, kNothing, kLineFeed };
  // The output's current LF-ended line: nothing yet, a begin marker line
  // and the lone CR that ended it, or anything else.
  enum class OutputLine { kStart, kMarker, kOther };

  std::string_view m_bytes;
  const CLineEdits& m_edits;
  CSplicer m_out;
  CNameTable m_removedSections;
  CNameTable m_seenSections;
  std::vector<std::string_view> m_seen;
  std::vector<const CLineEdits::CKeyRemoval*> m_keyRemovals;  // for the current section
  bool m_dropping = false;                                    // inside a section that goes
  bool m_blockSeen = false;
  Kept m_kept = Kept::kAll;
  // A line behind a byte-order mark is no begin marker, but it is followed
  // as any other: edits before and after one that takes the mark's line out
  // must leave the same bytes.
  OutputLine m_outputLine = OutputLine::kStart;
};

}  // namespace

bool ApplyLineEdits(std::string_view bytes, const CLineEdits& edits, const Writer& write) {
  return CLineEditPass(bytes, edits, write).Run();
}

}  // namespace velkfile::profile
