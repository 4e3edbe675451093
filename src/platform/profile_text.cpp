#include "platform/profile_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "package/layout.h"

namespace velkfile::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Measured once rather than on every check of a section name.
constexpr std::string_view kBlockBeginWords = layout::kBlockBeginWords;
constexpr std::string_view kBlockEndWords = layout::kBlockEndWords;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

enum class LineKind { kBlank, kComment, kSection, kEntry, kOther, kBlock };

struct CLine {
  LineKind kind = LineKind::kOther;
  std::size_t begin = 0;
  std::size_t end = 0;    // after the line end; for the block, after its last line
  std::string_view name;  // a section's name or an entry's key, trimmed
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Names are compared and hashed eight bytes at a time: lists run to many
// thousands of keys, and a byte at a time was a large share of their cost.
// A copy of a fixed eight bytes is one load; a copy of `count` bytes would be
// a library call. Both sides of a comparison build their words alike.
std::uint64_t LoadWord(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  if (count == 8) {
    std::memcpy(&word, bytes, 8);
    return word;
  }
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return word;
}

// Adds 0x20 to every byte of `word` that is an ASCII capital: its low seven
// bits lie in 'A'..'Z' and its top bit is clear. No byte's sum carries into
// the next one.
std::uint64_t FoldWord(std::uint64_t word) {
  const std::uint64_t low = word & (kOnes * 0x7F);
  const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t capital = (fromA ^ pastZ) & ~word & (kOnes * 0x80);
  return word | (capital >> 2);
}

// The `at`th to `at` + 8th bytes of `name` with capitals folded, the last
// piece padded with zeros.
std::uint64_t FoldedWordAt(std::string_view name, std::size_t at) {
  return FoldWord(LoadWord(name.data() + at, std::min<std::size_t>(8, name.size() - at)));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); at += 8) {
    if (FoldedWordAt(a, at) != FoldedWordAt(b, at)) return false;
  }
  return true;
}

std::uint64_t Mix(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

// Equal for names that SameName calls equal.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ FoldedWordAt(name, at)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
  }
  return Mix(hash);
}

bool IsQuotePair(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string_view Unquote(std::string_view stored) {
  return IsQuotePair(stored) ? stored.substr(1, stored.size() - 2) : stored;
}

std::string_view Span(std::string_view bytes, std::size_t begin, std::size_t end) {
  return bytes.substr(begin, end - begin);
}

// Without the quotes, blanks at either end would be trimmed away on the next
// read, and a value that already looks quoted would lose its quotes.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  return IsBlank(value.front()) || IsBlank(value.back()) || IsQuotePair(value);
}

std::string Bracketed(const char* words) {
  return std::string("[") + words + "]";
}

const std::string& BeginMarker() {
  static const std::string marker = Bracketed(layout::kBlockBeginWords);
  return marker;
}

const std::string& EndMarker() {
  static const std::string marker = Bracketed(layout::kBlockEndWords);
  return marker;
}

std::size_t ContentBegin(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

void ClassifyEntry(std::string_view content, std::size_t begin, CLine& line) {
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return;
  line.name = Trim(content.substr(0, equals));
  if (line.name.empty()) return;
  line.kind = LineKind::kEntry;
  const std::string_view rest = content.substr(equals + 1);
  const std::string_view value = Trim(rest);
  const std::size_t restBegin = begin + equals + 1;
  line.valueBegin =
      value.empty() ? restBegin : restBegin + static_cast<std::size_t>(value.data() - rest.data());
  line.valueEnd = line.valueBegin + value.size();
}

// `content` is the line without its line end; `begin` is where it starts in
// the bytes.
void ClassifyLine(std::string_view content, std::size_t begin, CLine& line) {
  std::size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  if (first == content.size()) {
    line.kind = LineKind::kBlank;
  } else if (content[first] == ';') {
    line.kind = LineKind::kComment;
  } else if (content[first] == '[') {
    const std::size_t close = content.find(']', first + 1);
    if (close == std::string_view::npos) return;
    line.kind = LineKind::kSection;
    line.name = Trim(content.substr(first + 1, close - first - 1));
  } else {
    ClassifyEntry(content, begin, line);
  }
}

// Hands out the lines of the bytes one at a time, the backup block as a
// single opaque line.
class CLineReader {
 public:
  explicit CLineReader(std::string_view bytes) : m_bytes(bytes), m_pos(ContentBegin(bytes)) {}

  bool Next(CLine& line) {
    if (m_pos >= m_bytes.size()) return false;
    line = CLine{};
    line.begin = m_pos;
    const std::string_view content = NextContent();
    line.end = m_pos;
    if (!m_blockSeen && content == BeginMarker()) {
      m_blockSeen = true;
      line.kind = LineKind::kBlock;
      while (m_pos < m_bytes.size() && NextContent() != EndMarker()) {
      }
      line.end = m_pos;
      return true;
    }
    ClassifyLine(content, line.begin, line);
    return true;
  }

 private:
  std::string_view NextContent() {
    const std::size_t begin = m_pos;
    const void* found = std::memchr(m_bytes.data() + begin, '\n', m_bytes.size() - begin);
    if (found == nullptr) {
      m_pos = m_bytes.size();
      return m_bytes.substr(begin);
    }
    const std::size_t lineFeed =
        static_cast<std::size_t>(static_cast<const char*>(found) - m_bytes.data());
    m_pos = lineFeed + 1;
    const bool crlf = lineFeed > begin && m_bytes[lineFeed - 1] == '\r';
    return m_bytes.substr(begin, lineFeed - begin - (crlf ? 1 : 0));
  }

  std::string_view m_bytes;
  std::size_t m_pos;
  bool m_blockSeen = false;
};

// Whether any byte of `word` is zero. A byte keeps its top bit through
// (byte - 1) & ~byte only when it is zero, and a borrow into the next byte
// comes only out of a zero byte, which has already made the answer yes.
bool HasZeroByte(std::uint64_t word) {
  return ((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
}

// Whether `text` holds any of `kBytes`, looked for eight bytes at a time:
// every name and value of a list passes here. The last few bytes are looked
// at one by one, since padding them would read as zero bytes.
template <char... kBytes>
bool ContainsAnyOf(std::string_view text) {
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t word = LoadWord(text.data() + at, 8);
    if ((HasZeroByte(word ^ (kOnes * static_cast<unsigned char>(kBytes))) || ...)) return true;
  }
  for (; at < text.size(); ++at) {
    if (((text[at] == kBytes) || ...)) return true;
  }
  return false;
}

// A line break or zero byte would end the entry's line early; '=' would end
// a key early and ']' a section name.
bool IsStorableKey(std::string_view key) {
  if (ContainsAnyOf<'\r', '\n', '\0', '='>(key)) return false;
  const std::string_view name = Trim(key);
  return !name.empty() && name.front() != ';' && name.front() != '[';
}

bool IsStorableSection(std::string_view section) {
  if (ContainsAnyOf<'\r', '\n', '\0', ']'>(section)) return false;
  const std::string_view name = Trim(section);
  return !name.empty() && !SameName(name, kBlockBeginWords) && !SameName(name, kBlockEndWords);
}

// The line end that the new lines of a file get: the one its first line
// ends with, and CRLF when no line has ended yet.
std::string_view LineEndStyleOf(std::string_view bytes) {
  const std::size_t lineFeed = bytes.find('\n');
  if (lineFeed == std::string_view::npos) return "\r\n";
  return lineFeed > 0 && bytes[lineFeed - 1] == '\r' ? "\r\n" : "\n";
}

// A hash table of items that live elsewhere: each slot holds a name's hash
// and the index of its item, and the caller confirms a match by comparing
// the names. Open addressing over a flat array kept at most half full, so a
// lookup is a probe or two in one block of memory rather than a walk through
// separately allocated nodes.
class CNameTable {
 public:
  // The item whose hash is `hash` and for which `matches(item)` holds, or
  // kNone.
  template <typename Matches>
  std::size_t Find(std::uint64_t hash, const Matches& matches) const {
    if (m_slots.empty()) return kNone;
    const auto tag = static_cast<std::uint32_t>(hash);
    for (std::size_t at = tag & Mask();; at = (at + 1) & Mask()) {
      const CSlot& slot = m_slots[at];
      if (slot.item == 0) return kNone;
      if (slot.tag == tag && matches(std::size_t{slot.item} - 1)) return slot.item - 1;
    }
  }

  // Adds `item` under `hash`; the caller has found no match for it.
  void Add(std::uint64_t hash, std::size_t item) {
    // The whole file's lines would have to be indexed to get here.
    if (item >= kMaxItems) throw std::length_error("too many names to index");
    if (2 * (m_count + 1) > m_slots.size()) Grow();
    Place({static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(item + 1)});
    ++m_count;
  }

 private:
  struct CSlot {
    std::uint32_t tag = 0;   // the hash's low half; its low bits pick the first slot
    std::uint32_t item = 0;  // the item's index plus one; 0 for a free slot
  };
  static constexpr std::size_t kMaxItems = std::numeric_limits<std::uint32_t>::max() - 1;

  std::size_t Mask() const { return m_slots.size() - 1; }

  void Place(CSlot slot) {
    std::size_t at = slot.tag & Mask();
    while (m_slots[at].item != 0) at = (at + 1) & Mask();
    m_slots[at] = slot;
  }

  // An item's first slot depends on its tag alone, so the slots hold all it
  // takes to place every item again.
  void Grow() {
    std::vector<CSlot> old(std::max<std::size_t>(16, 2 * m_slots.size()));
    old.swap(m_slots);
    for (const CSlot& slot : old) {
      if (slot.item != 0) Place(slot);
    }
  }

  std::vector<CSlot> m_slots;
  std::size_t m_count = 0;
};

// What a walk through one section learnt: whether it exists, and where a
// new entry line would go: after the section's last entry line, or, when
// there is no such section, where a new section goes (before the block, or
// at the end).
struct CSectionWalk {
  bool found = false;
  std::size_t insertAt = 0;
};

// Calls `visit` with each entry line of the first section named `name`, in
// file order, until it returns false. Only the first section of a name
// counts, so the walk ends with it.
template <typename Visit>
CSectionWalk WalkSection(std::string_view bytes, std::string_view name, const Visit& visit) {
  CSectionWalk walk{false, bytes.size()};
  CLineReader reader(bytes);
  CLine line;
  while (reader.Next(line)) {
    if (line.kind == LineKind::kSection || line.kind == LineKind::kBlock) {
      if (walk.found) return walk;
      if (line.kind == LineKind::kBlock) {
        walk.insertAt = line.begin;
      } else if (SameName(line.name, name)) {
        walk.found = true;
        walk.insertAt = line.end;
      }
    } else if (walk.found && line.kind == LineKind::kEntry) {
      walk.insertAt = line.end;
      if (!visit(line)) return walk;
    }
  }
  return walk;
}

// Where one entry stands in the bytes, or where it would go.
struct CPlace {
  CSectionWalk section;
  bool found = false;  // the key is in the section; its stored value follows
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// `section` and `key` are trimmed.
CPlace Locate(std::string_view bytes, std::string_view section, std::string_view key) {
  CPlace place;
  place.section = WalkSection(bytes, section, [&](const CLine& line) {
    if (!SameName(line.name, key)) return true;
    place.found = true;
    place.valueBegin = line.valueBegin;
    place.valueEnd = line.valueEnd;
    return false;
  });
  return place;
}

// Builds the serialised bytes: the loaded bytes, with each change put in at
// its place, the places taken in file order.
class CSplicer {
 public:
  CSplicer(std::string_view bytes, std::string_view lineEnd, std::size_t growth)
      : m_bytes(bytes), m_lineEnd(lineEnd), m_contentBegin(ContentBegin(bytes)) {
    m_out.reserve(bytes.size() + growth);
  }

  // Copies the loaded bytes up to `at`, then leaves them out up to `resume`.
  void CopyUpTo(std::size_t at, std::size_t resume) {
    m_out.append(m_bytes.substr(m_copied, at - m_copied));
    m_copied = resume;
  }

  void AppendValue(std::string_view value) {
    if (!NeedsQuotes(value)) {
      m_out += value;
      return;
    }
    m_out += '"';
    m_out += value;
    m_out += '"';
  }

  // New lines go at the start of a line; a last line without a line end
  // gets one first. A CR that ends that line is kept as part of the line by
  // putting a full CRLF after it.
  void StartLine() {
    if (m_out.size() <= m_contentBegin || m_out.back() == '\n') return;
    m_out += m_out.back() == '\r' ? std::string_view("\r\n") : m_lineEnd;
  }

  void AppendEntryLine(std::string_view key, std::string_view value) {
    m_out += key;
    m_out += '=';
    AppendValue(value);
    m_out += m_lineEnd;
  }

  void AppendHeaderLine(std::string_view name) {
    m_out += '[';
    m_out += name;
    m_out += ']';
    m_out += m_lineEnd;
  }

  std::string Finish() && {
    m_out.append(m_bytes.substr(m_copied));
    return std::move(m_out);
  }

 private:
  std::string_view m_bytes;
  std::string_view m_lineEnd;
  std::size_t m_contentBegin;
  std::size_t m_copied = 0;
  std::string m_out;
};

// Calls `visit` as CProfileText::ForEachEntry does, for bytes without edits,
// in one scan of the section and no index of the rest of the file.
void ForEachStoredEntry(std::string_view bytes, std::string_view section,
                        const std::function<void(std::string_view, std::string_view)>& visit) {
  std::vector<std::string_view> keys;
  CNameTable seen;
  ForEachProfileEntryLine(bytes, section, [&](std::string_view key, std::string_view value) {
    const std::uint64_t hash = NameHash(key);
    const auto matches = [&](std::size_t i) { return SameName(keys[i], key); };
    if (seen.Find(hash, matches) != kNone) return;
    seen.Add(hash, keys.size());
    keys.push_back(key);
    visit(key, value);
  });
}

}  // namespace

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
  return IsStorableKey(key) && IsStorableSection(section) &&
         !ContainsAnyOf<'\r', '\n', '\0'>(value);
}

void ForEachProfileEntryLine(std::string_view bytes, std::string_view section,
                             const std::function<void(std::string_view, std::string_view)>& visit) {
  WalkSection(bytes, Trim(section), [&](const CLine& line) {
    visit(line.name, Unquote(Span(bytes, line.valueBegin, line.valueEnd)));
    return true;
  });
}

std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key) {
  const CPlace place = Locate(bytes, Trim(section), Trim(key));
  if (!place.found) return std::nullopt;
  return Unquote(Span(bytes, place.valueBegin, place.valueEnd));
}

// Every section and entry that reads can find, with the edits made to them.
// Names handed in are trimmed, and edits have passed IsStorableEntry.
class CProfileText::CIndex {
 public:
  explicit CIndex(std::string_view bytes);

  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  void ForEachEntry(std::string_view section,
                    const std::function<void(std::string_view, std::string_view)>& visit) const;
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);
  std::string Serialise() const;

 private:
  struct CEntry {
    std::string_view key;
    std::size_t section = 0;
    std::size_t valueBegin = 0;  // the stored value, quotes included, in the bytes
    std::size_t valueEnd = 0;
    std::size_t newBegin = 0;  // the value an edit set, in m_newValues
    std::size_t newSize = 0;
    bool hasNewValue = false;
    bool added = false;   // inserted by an edit rather than loaded
    bool edited = false;  // listed in m_editedEntries
  };

  struct CSection {
    std::string_view name;
    std::size_t insertAt = 0;    // where added keys go: after the last entry line
    std::size_t entryBegin = 0;  // its entries loaded from the bytes, in m_entries
    std::size_t entryEnd = 0;
    std::vector<std::size_t> addedEntries;
    bool added = false;
  };

  enum class SpliceKind { kValue, kKeys, kSections };
  struct CSplice {
    std::size_t begin;
    std::size_t end;
    SpliceKind kind;  // at one place, a section's new keys come before new sections
    std::size_t index;
  };

  static std::uint64_t EntryHash(std::size_t section, std::string_view key);

  void Parse();
  std::size_t AddLoadedSection(const CLine& line);
  void AddLoadedEntry(std::size_t section, const CLine& line);
  std::size_t SectionIndex(std::string_view name, std::uint64_t hash) const;
  std::size_t EntryIndex(std::size_t section, std::string_view key, std::uint64_t hash) const;
  std::size_t SectionToUse(std::string_view name) const;
  std::size_t EntryToUse(std::size_t section, std::string_view key) const;
  std::string_view StoredValueOf(const CEntry& entry) const;
  std::string_view ValueOf(const CEntry& entry) const;
  void KeepNewValue(CEntry& entry, std::string_view value);
  std::string_view Keep(std::string_view name);
  std::size_t AddSection(std::string_view name);
  void AddEntry(std::size_t section, std::string_view key, std::string_view value);
  std::vector<CSplice> Splices() const;
  void AppendAddedEntries(const CSection& section, CSplicer& out) const;
  void AppendAddedSections(CSplicer& out) const;

  std::string_view m_bytes;
  std::size_t m_sectionsInsertAt = 0;  // the block's first byte, or the end
  std::string_view m_lineEnd;
  std::vector<CSection> m_sections;
  std::vector<CEntry> m_entries;
  CNameTable m_sectionTable;
  CNameTable m_entryTable;
  std::string m_newValues;                   // every value an edit set, one after another
  std::deque<std::string> m_names;           // names added by edits; a deque keeps views valid
  std::vector<std::size_t> m_editedEntries;  // loaded entries whose value an edit set
  std::vector<std::size_t> m_grownSections;  // loaded sections that gained keys
  std::vector<std::size_t> m_addedSections;
  // The section and entry of the last lookup: hints, not state.
  mutable std::size_t m_lastSection = kNone;
  mutable std::size_t m_lastEntry = kNone;
};

CProfileText::CIndex::CIndex(std::string_view bytes)
    : m_bytes(bytes), m_sectionsInsertAt(bytes.size()), m_lineEnd(LineEndStyleOf(bytes)) {
  Parse();
}

std::uint64_t CProfileText::CIndex::EntryHash(std::size_t section, std::string_view key) {
  return Mix(NameHash(key) + section);
}

void CProfileText::CIndex::Parse() {
  // Files with many entries are mostly lists, whose lines are seldom shorter
  // than this. Growing the vector step by step instead would copy it each
  // time, and each bigger block comes as fresh pages.
  constexpr std::size_t kBytesPerEntryGuess = 32;
  m_entries.reserve(m_bytes.size() / kBytesPerEntryGuess);
  CLineReader reader(m_bytes);
  CLine line;
  std::size_t current = kNone;  // the section whose lines are being read, if it counts
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlock) {
      m_sectionsInsertAt = line.begin;
      current = kNone;
    } else if (line.kind == LineKind::kSection) {
      current = AddLoadedSection(line);
    } else if (line.kind == LineKind::kEntry && current != kNone) {
      AddLoadedEntry(current, line);
    }
  }
}

// The new section's index, or kNone when it repeats an earlier one.
std::size_t CProfileText::CIndex::AddLoadedSection(const CLine& line) {
  const std::uint64_t hash = NameHash(line.name);
  if (SectionIndex(line.name, hash) != kNone) return kNone;
  const std::size_t index = m_sections.size();
  m_sectionTable.Add(hash, index);
  m_sections.push_back({line.name, line.end, m_entries.size(), m_entries.size(), {}, false});
  return index;
}

void CProfileText::CIndex::AddLoadedEntry(std::size_t section, const CLine& line) {
  m_sections[section].insertAt = line.end;
  const std::uint64_t hash = EntryHash(section, line.name);
  if (EntryIndex(section, line.name, hash) != kNone) return;
  m_entryTable.Add(hash, m_entries.size());
  CEntry entry;
  entry.key = line.name;
  entry.section = section;
  entry.valueBegin = line.valueBegin;
  entry.valueEnd = line.valueEnd;
  m_entries.push_back(entry);
  m_sections[section].entryEnd = m_entries.size();
}

std::size_t CProfileText::CIndex::SectionIndex(std::string_view name, std::uint64_t hash) const {
  return m_sectionTable.Find(hash,
                             [&](std::size_t i) { return SameName(m_sections[i].name, name); });
}

std::size_t CProfileText::CIndex::EntryIndex(std::size_t section, std::string_view key,
                                             std::uint64_t hash) const {
  return m_entryTable.Find(hash, [&](std::size_t i) {
    return m_entries[i].section == section && SameName(m_entries[i].key, key);
  });
}

// Lookups come in runs on one section.
std::size_t CProfileText::CIndex::SectionToUse(std::string_view name) const {
  if (m_lastSection == kNone || !SameName(m_sections[m_lastSection].name, name)) {
    m_lastSection = SectionIndex(name, NameHash(name));
  }
  return m_lastSection;
}

// Lists are read and written key after key in the order the file holds
// them, so the entry after the last one is tried before the table, whose
// probes miss the cache. Each section and key has one entry at most, so a
// match is the entry.
std::size_t CProfileText::CIndex::EntryToUse(std::size_t section, std::string_view key) const {
  const std::size_t next = m_lastEntry + 1;  // 0 after kNone
  if (next < m_entries.size() && m_entries[next].section == section &&
      SameName(m_entries[next].key, key)) {
    m_lastEntry = next;
  } else {
    m_lastEntry = EntryIndex(section, key, EntryHash(section, key));
  }
  return m_lastEntry;
}

std::string_view CProfileText::CIndex::StoredValueOf(const CEntry& entry) const {
  return Unquote(Span(m_bytes, entry.valueBegin, entry.valueEnd));
}

std::string_view CProfileText::CIndex::ValueOf(const CEntry& entry) const {
  if (!entry.hasNewValue) return StoredValueOf(entry);
  return std::string_view(m_newValues).substr(entry.newBegin, entry.newSize);
}

// One buffer holds them all, so that a list of many thousand values costs a
// few allocations rather than one each. A value set again is appended anew.
void CProfileText::CIndex::KeepNewValue(CEntry& entry, std::string_view value) {
  entry.newBegin = m_newValues.size();
  entry.newSize = value.size();
  entry.hasNewValue = true;
  m_newValues.append(value);
}

std::optional<std::string_view> CProfileText::CIndex::Find(std::string_view section,
                                                           std::string_view key) const {
  const std::size_t sectionIndex = SectionToUse(section);
  if (sectionIndex == kNone) return std::nullopt;
  const std::size_t entryIndex = EntryToUse(sectionIndex, key);
  if (entryIndex == kNone) return std::nullopt;
  return ValueOf(m_entries[entryIndex]);
}

void CProfileText::CIndex::ForEachEntry(
    std::string_view section,
    const std::function<void(std::string_view, std::string_view)>& visit) const {
  const std::size_t sectionIndex = SectionIndex(section, NameHash(section));
  if (sectionIndex == kNone) return;
  const CSection& found = m_sections[sectionIndex];
  for (std::size_t i = found.entryBegin; i < found.entryEnd; ++i) {
    visit(m_entries[i].key, ValueOf(m_entries[i]));
  }
  for (const std::size_t i : found.addedEntries) visit(m_entries[i].key, ValueOf(m_entries[i]));
}

EditResult CProfileText::CIndex::Set(std::string_view section, std::string_view key,
                                     std::string_view value) {
  std::size_t sectionIndex = SectionToUse(section);
  if (sectionIndex == kNone) sectionIndex = AddSection(section);
  const std::size_t entryIndex = EntryToUse(sectionIndex, key);
  if (entryIndex == kNone) {
    AddEntry(sectionIndex, key, value);
    return EditResult::kChanged;
  }
  CEntry& entry = m_entries[entryIndex];
  if (ValueOf(entry) == value) return EditResult::kUnchanged;
  if (entry.added) {
    KeepNewValue(entry, value);
    return EditResult::kChanged;
  }
  if (!entry.edited) m_editedEntries.push_back(entryIndex);
  entry.edited = true;
  // Setting a key back to what the file holds restores the file's own bytes.
  if (StoredValueOf(entry) == value) {
    entry.hasNewValue = false;
  } else {
    KeepNewValue(entry, value);
  }
  return EditResult::kChanged;
}

std::string_view CProfileText::CIndex::Keep(std::string_view name) {
  return m_names.emplace_back(name);
}

std::size_t CProfileText::CIndex::AddSection(std::string_view name) {
  const std::size_t index = m_sections.size();
  CSection section;
  section.name = Keep(name);
  section.insertAt = m_sectionsInsertAt;
  section.added = true;
  m_sections.push_back(std::move(section));
  m_sectionTable.Add(NameHash(name), index);
  m_addedSections.push_back(index);
  m_lastSection = index;
  return index;
}

void CProfileText::CIndex::AddEntry(std::size_t section, std::string_view key,
                                    std::string_view value) {
  const std::size_t index = m_entries.size();
  CEntry entry;
  entry.key = Keep(key);
  entry.section = section;
  entry.added = true;
  KeepNewValue(entry, value);
  m_entries.push_back(entry);
  m_entryTable.Add(EntryHash(section, entry.key), index);
  m_lastEntry = index;
  CSection& target = m_sections[section];
  if (!target.added && target.addedEntries.empty()) m_grownSections.push_back(section);
  target.addedEntries.push_back(index);
}

// Every change, in file order.
std::vector<CProfileText::CIndex::CSplice> CProfileText::CIndex::Splices() const {
  std::vector<CSplice> splices;
  splices.reserve(m_editedEntries.size() + m_grownSections.size() + 1);
  for (const std::size_t i : m_editedEntries) {
    const CEntry& entry = m_entries[i];
    if (entry.hasNewValue) {
      splices.push_back({entry.valueBegin, entry.valueEnd, SpliceKind::kValue, i});
    }
  }
  for (const std::size_t i : m_grownSections) {
    splices.push_back({m_sections[i].insertAt, m_sections[i].insertAt, SpliceKind::kKeys, i});
  }
  if (!m_addedSections.empty()) {
    splices.push_back({m_sectionsInsertAt, m_sectionsInsertAt, SpliceKind::kSections, 0});
  }
  const auto inFileOrder = [](const CSplice& a, const CSplice& b) {
    return std::tie(a.begin, a.kind) < std::tie(b.begin, b.kind);
  };
  // A list rewritten key by key is edited in file order already.
  if (!std::is_sorted(splices.begin(), splices.end(), inFileOrder)) {
    std::sort(splices.begin(), splices.end(), inFileOrder);
  }
  return splices;
}

std::string CProfileText::CIndex::Serialise() const {
  CSplicer out(m_bytes, m_lineEnd, m_bytes.size() / 8 + 64);
  for (const CSplice& splice : Splices()) {
    out.CopyUpTo(splice.begin, splice.end);
    if (splice.kind == SpliceKind::kValue) {
      out.AppendValue(ValueOf(m_entries[splice.index]));
    } else if (splice.kind == SpliceKind::kKeys) {
      out.StartLine();
      AppendAddedEntries(m_sections[splice.index], out);
    } else {
      out.StartLine();
      AppendAddedSections(out);
    }
  }
  return std::move(out).Finish();
}

void CProfileText::CIndex::AppendAddedEntries(const CSection& section, CSplicer& out) const {
  for (const std::size_t i : section.addedEntries) {
    out.AppendEntryLine(m_entries[i].key, ValueOf(m_entries[i]));
  }
}

void CProfileText::CIndex::AppendAddedSections(CSplicer& out) const {
  for (const std::size_t i : m_addedSections) {
    out.AppendHeaderLine(m_sections[i].name);
    AppendAddedEntries(m_sections[i], out);
  }
}

// An edit found by one scan: the place it changes, and the trimmed names.
struct CProfileText::CPendingEdit {
  std::string section;
  std::string key;
  std::string value;
  CPlace place;

  bool Sets(std::string_view sectionName, std::string_view keyName) const {
    return SameName(sectionName, section) && SameName(keyName, key);
  }

  // What CIndex::Serialise gives for this one edit.
  std::string Apply(std::string_view bytes) const {
    CSplicer out(bytes, LineEndStyleOf(bytes), section.size() + key.size() + value.size() + 16);
    if (place.found) {
      out.CopyUpTo(place.valueBegin, place.valueEnd);
      out.AppendValue(value);
    } else {
      out.CopyUpTo(place.section.insertAt, place.section.insertAt);
      out.StartLine();
      if (!place.section.found) out.AppendHeaderLine(section);
      out.AppendEntryLine(key, value);
    }
    return std::move(out).Finish();
  }
};

CProfileText::CProfileText(std::string bytes) : m_bytes(std::move(bytes)) {}

CProfileText::~CProfileText() = default;

CProfileText::CIndex& CProfileText::Indexed() const {
  if (!m_index) {
    m_index = std::make_unique<CIndex>(m_bytes);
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

void CProfileText::ForEachEntry(
    std::string_view section,
    const std::function<void(std::string_view, std::string_view)>& visit) const {
  const std::string_view sectionName = Trim(section);
  if (m_index || m_pending) {
    Indexed().ForEachEntry(sectionName, visit);
  } else {
    ForEachStoredEntry(m_bytes, sectionName, visit);
  }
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
  if (place.found && Unquote(Span(m_bytes, place.valueBegin, place.valueEnd)) == value) {
    return EditResult::kUnchanged;
  }
  m_pending = std::make_unique<CPendingEdit>(
      CPendingEdit{std::string(sectionName), std::string(keyName), std::string(value), place});
  return EditResult::kChanged;
}

std::string CProfileText::Serialise() const {
  if (m_index) return m_index->Serialise();
  if (m_pending) return m_pending->Apply(m_bytes);
  return m_bytes;
}

}  // namespace velkfile::platform
