#include "profile/profile_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "profile/profile_store.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::profile {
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

// Names are compared and hashed, and names and values checked, eight bytes
// at a time: lists run to many thousands of keys, and a byte at a time was a
// large share of their cost.
std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any byte of `word` is zero. A byte keeps its top bit through
// (byte - 1) & ~byte only when it is zero, and a borrow into the next byte
// comes only out of a zero byte, which has already made the answer yes.
bool HasZeroByte(std::uint64_t word) {
  return ((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
}

// A text shorter than a word, padded with zeros.
std::uint64_t LoadShortText(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

// Whether `check` holds at every place of an eight-byte word that covers a
// text of `size` bytes, eight or more: whole words from the start, then the
// last eight bytes, which may overlap the word before. Texts of one length
// are covered alike, so their words can be compared and hashed place by
// place, and bytes looked at twice change no answer.
template <typename Check>
bool EveryWordPlace(std::size_t size, const Check& check) {
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    if (!check(at)) return false;
  }
  return check(size - 8);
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

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 8) return FoldWord(LoadShortText(a)) == FoldWord(LoadShortText(b));
  return EveryWordPlace(a.size(), [&](std::size_t at) {
    return FoldWord(LoadWord(a.data() + at)) == FoldWord(LoadWord(b.data() + at));
  });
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
  const auto add = [&hash](std::uint64_t word) {
    hash = (hash ^ FoldWord(word)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
    return true;
  };
  if (name.size() < 8) {
    add(LoadShortText(name));
  } else {
    EveryWordPlace(name.size(), [&](std::size_t at) { return add(LoadWord(name.data() + at)); });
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
    // The block operations compare whole lines, so a first line behind a
    // byte-order mark is no begin marker to them, nor to the store.
    const bool behindByteOrderMark = line.begin != 0 && line.begin == ContentBegin(m_bytes);
    if (!m_blockSeen && !behindByteOrderMark && content == BeginMarker()) {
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

// Whether some byte of `word` is below `limit`, at most 0x80: as for
// HasZeroByte, borrows come only out of bytes that answer yes.
bool HasByteBelow(std::uint64_t word, unsigned char limit) {
  return ((word - kOnes * limit) & ~word & (kOnes * 0x80)) != 0;
}

bool IsLineBreakOrZero(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

// Whether `text` holds a CR, LF or zero byte, or any of `kAlso`; every name
// and value of a list is checked here. Control bytes up to CR are looked
// for all at once, and told apart only when one is there, which is rare. A
// text shorter than a word is looked at byte by byte, since padding it
// would add zero bytes.
template <char... kAlso>
bool ContainsLineBreakOrZeroOr(std::string_view text) {
  if (text.size() < 8) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsLineBreakOrZero(c) || ((c == kAlso) || ...); });
  }
  return !EveryWordPlace(text.size(), [&](std::size_t at) {
    const std::uint64_t word = LoadWord(text.data() + at);
    if (HasByteBelow(word, '\r' + 1) && (HasZeroByte(word) || HasZeroByte(word ^ (kOnes * '\r')) ||
                                         HasZeroByte(word ^ (kOnes * '\n')))) {
      return false;
    }
    return !(HasZeroByte(word ^ (kOnes * static_cast<unsigned char>(kAlso))) || ...);
  });
}

// A line break or zero byte would end the entry's line early; '=' would end
// a key early and ']' a section name.
bool IsStorableKey(std::string_view key) {
  if (ContainsLineBreakOrZeroOr<'='>(key)) return false;
  const std::string_view name = Trim(key);
  return !name.empty() && name.front() != ';' && name.front() != '[';
}

bool IsStorableSection(std::string_view section) {
  if (ContainsLineBreakOrZeroOr<']'>(section)) return false;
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
// the names. Open addressing over one flat array, so a lookup is a probe or
// two in one block of memory rather than a walk through separately
// allocated nodes.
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

  // Makes room for `count` items at once, so that they are placed once
  // rather than again at every growth.
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (!Holds(count, size)) size *= 2;
    if (size > m_slots.size()) Resize(size);
  }

  // Adds `item` under `hash`; the caller has found no match for it.
  void Add(std::uint64_t hash, std::size_t item) {
    // The whole file's lines would have to be indexed to get here.
    if (item >= kMaxItems) throw std::length_error("too many names to index");
    if (!Holds(m_count + 1, m_slots.size())) Resize(std::max<std::size_t>(16, 2 * m_slots.size()));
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

  // At most three quarters full: probes stay within a cache line or two.
  static bool Holds(std::size_t count, std::size_t size) { return 4 * count <= 3 * size; }

  // An item's first slot depends on its tag alone, so the slots hold all it
  // takes to place every item again.
  void Resize(std::size_t size) {
    std::vector<CSlot> old(size);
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

// Writes the serialised bytes: the loaded bytes, with each change put in at
// its place, the places taken in file order. Small pieces are gathered into
// a buffer before they are handed on; long runs of unchanged bytes go
// straight through. Once `write` has failed, nothing more is handed on.
class CSplicer {
 public:
  CSplicer(std::string_view bytes, std::string_view lineEnd, const CProfileText::Writer& write)
      : m_bytes(bytes), m_lineEnd(lineEnd), m_contentBegin(ContentBegin(bytes)), m_write(write) {
    m_buffer.reserve(kBufferSize);
  }

  // Copies the loaded bytes up to `at`, then leaves them out up to `resume`.
  void CopyUpTo(std::size_t at, std::size_t resume) {
    Append(m_bytes.substr(m_copied, at - m_copied));
    m_copied = resume;
  }

  void AppendValue(std::string_view value) {
    if (!NeedsQuotes(value)) {
      Append(value);
      return;
    }
    Append("\"");
    Append(value);
    Append("\"");
  }

  // New lines go at the start of a line; a last line without a line end
  // gets one first. A CR that ends that line is kept as part of the line by
  // putting a full CRLF after it.
  void StartLine() {
    if (m_written <= m_contentBegin || m_last == '\n') return;
    Append(m_last == '\r' ? std::string_view("\r\n") : m_lineEnd);
  }

  void AppendEntryLine(std::string_view key, std::string_view value) {
    Append(key);
    Append("=");
    AppendValue(value);
    Append(m_lineEnd);
  }

  void AppendHeaderLine(std::string_view name) {
    Append("[");
    Append(name);
    Append("]");
    Append(m_lineEnd);
  }

  // Whether every byte was taken.
  bool Finish() {
    Append(m_bytes.substr(m_copied));
    Flush();
    return m_ok;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void Append(std::string_view piece) {
    if (piece.empty()) return;
    m_written += piece.size();
    m_last = piece.back();
    if (m_buffer.size() + piece.size() > kBufferSize) Flush();
    if (piece.size() >= kBufferSize) {
      Hand(piece);
    } else {
      m_buffer += piece;
    }
  }

  void Flush() {
    Hand(m_buffer);
    m_buffer.clear();
  }

  void Hand(std::string_view piece) {
    if (m_ok && !piece.empty()) m_ok = m_write(piece);
  }

  std::string_view m_bytes;
  std::string_view m_lineEnd;
  std::size_t m_contentBegin;
  const CProfileText::Writer& m_write;
  std::size_t m_copied = 0;
  std::size_t m_written = 0;
  char m_last = '\0';
  std::string m_buffer;
  bool m_ok = true;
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
  return IsStorableKey(key) && IsStorableSection(section) && !ContainsLineBreakOrZeroOr<>(value);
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

// Text that edits add, kept in blocks that never move: views of it stay
// valid, and a list of many thousand values costs a few allocations, with
// nothing copied as it grows.
class CTextStore {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > m_free) StartBlock(text.size());
    std::memcpy(m_next, text.data(), text.size());
    const std::string_view kept(m_next, text.size());
    m_next += text.size();
    m_free -= text.size();
    return kept;
  }

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  void StartBlock(std::size_t atLeast) {
    const std::size_t size = std::max(kBlockSize, atLeast);
    m_blocks.emplace_back(new char[size]);
    m_next = m_blocks.back().get();
    m_free = size;
  }

  std::vector<std::unique_ptr<char[]>> m_blocks;
  char* m_next = nullptr;
  std::size_t m_free = 0;
};

// Every section and entry that reads can find, with the edits made to them.
// Names handed in are trimmed, and edits have passed IsStorableEntry.
class CProfileText::CIndex {
 public:
  explicit CIndex(std::string_view bytes);

  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  void ForEachEntry(std::string_view section,
                    const std::function<void(std::string_view, std::string_view)>& visit) const;
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);
  bool Serialise(const Writer& write) const;

 private:
  // One per entry line: lists make these the bulk of an index.
  struct CEntry {
    std::string_view key;
    std::string_view newValue;   // the value as it reads, set by an edit; in m_kept
    std::size_t valueBegin = 0;  // the stored value, quotes included, in the bytes
    std::size_t valueEnd = 0;
    std::uint32_t section = 0;  // the tables index fewer than 2^32 names
    bool hasNewValue = false;
    bool added = false;   // inserted by an edit rather than loaded
    bool repeat = false;  // repeats an earlier key of its section: reads never find it
  };

  struct CSection {
    std::string_view name;
    std::size_t insertAt = 0;    // where added keys go: after the last entry line
    std::size_t entryBegin = 0;  // its entries loaded from the bytes, in m_entries
    std::size_t entryEnd = 0;
    std::vector<std::size_t> addedEntries;
    bool added = false;
  };

  // A place where added lines go: the keys added to a loaded section, or,
  // with kNone for the section, the added sections.
  struct CInsertion {
    std::size_t at;
    std::size_t section;
  };

  static std::uint64_t EntryHash(std::size_t section, std::string_view key);

  void Parse();
  void IndexLoadedEntries();
  std::size_t AddLoadedSection(const CLine& line);
  void AddLoadedEntry(std::size_t section, const CLine& line);
  std::size_t SectionIndex(std::string_view name, std::uint64_t hash) const;
  std::size_t EntryIndex(std::size_t section, std::string_view key, std::uint64_t hash) const;
  std::size_t SectionToUse(std::string_view name) const;
  std::size_t EntryToUse(std::size_t section, std::string_view key) const;
  std::string_view StoredValueOf(const CEntry& entry) const;
  std::string_view ValueOf(const CEntry& entry) const;
  std::size_t AddSection(std::string_view name);
  void AddEntry(std::size_t section, std::string_view key, std::string_view value);
  std::vector<CInsertion> Insertions() const;
  void Insert(const CInsertion& insertion, CSplicer& out) const;
  void AppendAddedEntries(const CSection& section, CSplicer& out) const;

  std::string_view m_bytes;
  std::size_t m_sectionsInsertAt = 0;  // the block's first byte, or the end
  std::string_view m_lineEnd;
  std::vector<CSection> m_sections;
  // The loaded ones first, in file order. Blocks rather than one array, so
  // that a list of many thousand entries grows without being copied.
  std::deque<CEntry> m_entries;
  std::size_t m_loadedEntries = 0;
  CNameTable m_sectionTable;
  CNameTable m_entryTable;
  CTextStore m_kept;                         // names and values that edits added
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
  m_loadedEntries = m_entries.size();
  IndexLoadedEntries();
}

// Done apart from the scan, in a loop of its own: each entry's slot is a
// cache miss, and with nothing else in the loop the processor has several
// of them under way at once.
void CProfileText::CIndex::IndexLoadedEntries() {
  m_entryTable.Reserve(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    CEntry& entry = m_entries[i];
    const std::uint64_t hash = EntryHash(entry.section, entry.key);
    if (EntryIndex(entry.section, entry.key, hash) != kNone) {
      entry.repeat = true;
    } else {
      m_entryTable.Add(hash, i);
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
  CEntry entry;
  entry.key = line.name;
  entry.section = static_cast<std::uint32_t>(section);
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
// probes miss the cache. Leaving repeats aside, a section and key have one
// entry at most, so a match is the entry.
std::size_t CProfileText::CIndex::EntryToUse(std::size_t section, std::string_view key) const {
  const std::size_t next = m_lastEntry + 1;  // 0 after kNone
  if (next < m_entries.size() && !m_entries[next].repeat && m_entries[next].section == section &&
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
  return entry.hasNewValue ? entry.newValue : StoredValueOf(entry);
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
  const std::size_t sectionIndex = SectionToUse(section);
  if (sectionIndex == kNone) return;
  const CSection& found = m_sections[sectionIndex];
  for (std::size_t i = found.entryBegin; i < found.entryEnd; ++i) {
    if (!m_entries[i].repeat) visit(m_entries[i].key, ValueOf(m_entries[i]));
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
  // Setting an edited key back to what the file holds restores the file's
  // own bytes. An entry not edited yet reads as the file, so differs here.
  if (entry.hasNewValue && !entry.added && StoredValueOf(entry) == value) {
    entry.hasNewValue = false;
  } else {
    entry.newValue = m_kept.Keep(value);
    entry.hasNewValue = true;
  }
  return EditResult::kChanged;
}

std::size_t CProfileText::CIndex::AddSection(std::string_view name) {
  const std::size_t index = m_sections.size();
  m_sectionTable.Add(NameHash(name), index);
  CSection section;
  section.name = m_kept.Keep(name);
  section.insertAt = m_sectionsInsertAt;
  section.added = true;
  m_sections.push_back(std::move(section));
  m_addedSections.push_back(index);
  m_lastSection = index;
  return index;
}

void CProfileText::CIndex::AddEntry(std::size_t section, std::string_view key,
                                    std::string_view value) {
  const std::size_t index = m_entries.size();
  m_entryTable.Add(EntryHash(section, key), index);
  CEntry entry;
  entry.key = m_kept.Keep(key);
  entry.newValue = m_kept.Keep(value);
  entry.section = static_cast<std::uint32_t>(section);
  entry.hasNewValue = true;
  entry.added = true;
  m_entries.push_back(entry);
  m_lastEntry = index;
  CSection& target = m_sections[section];
  if (!target.added && target.addedEntries.empty()) m_grownSections.push_back(section);
  target.addedEntries.push_back(index);
}

// In file order; at one place, a section's added keys come before added
// sections, which have the largest section number, kNone.
std::vector<CProfileText::CIndex::CInsertion> CProfileText::CIndex::Insertions() const {
  std::vector<CInsertion> insertions;
  insertions.reserve(m_grownSections.size() + 1);
  for (const std::size_t i : m_grownSections) insertions.push_back({m_sections[i].insertAt, i});
  if (!m_addedSections.empty()) insertions.push_back({m_sectionsInsertAt, kNone});
  std::sort(insertions.begin(), insertions.end(), [](const CInsertion& a, const CInsertion& b) {
    return std::tie(a.at, a.section) < std::tie(b.at, b.section);
  });
  return insertions;
}

void CProfileText::CIndex::Insert(const CInsertion& insertion, CSplicer& out) const {
  out.CopyUpTo(insertion.at, insertion.at);
  out.StartLine();
  if (insertion.section != kNone) {
    AppendAddedEntries(m_sections[insertion.section], out);
    return;
  }
  for (const std::size_t i : m_addedSections) {
    out.AppendHeaderLine(m_sections[i].name);
    AppendAddedEntries(m_sections[i], out);
  }
}

// The loaded entries are in file order, so walking them meets every changed
// value in file order too; the few places where lines are added are merged
// in on the way. A place never lies inside a value, and one at a value's end
// (the last line, without a line end) comes after the value.
bool CProfileText::CIndex::Serialise(const Writer& write) const {
  const std::vector<CInsertion> insertions = Insertions();
  auto next = insertions.begin();
  CSplicer out(m_bytes, m_lineEnd, write);
  for (std::size_t i = 0; i < m_loadedEntries; ++i) {
    const CEntry& entry = m_entries[i];
    if (!entry.hasNewValue) continue;
    for (; next != insertions.end() && next->at < entry.valueBegin; ++next) Insert(*next, out);
    out.CopyUpTo(entry.valueBegin, entry.valueEnd);
    out.AppendValue(entry.newValue);
  }
  for (; next != insertions.end(); ++next) Insert(*next, out);
  return out.Finish();
}

void CProfileText::CIndex::AppendAddedEntries(const CSection& section, CSplicer& out) const {
  for (const std::size_t i : section.addedEntries) {
    out.AppendEntryLine(m_entries[i].key, m_entries[i].newValue);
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
  bool Apply(std::string_view bytes, const Writer& write) const {
    CSplicer out(bytes, LineEndStyleOf(bytes), write);
    if (place.found) {
      out.CopyUpTo(place.valueBegin, place.valueEnd);
      out.AppendValue(value);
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
