#ifndef VELKFILE_PROFILE_WIDE_TEXT_H_
#define VELKFILE_PROFILE_WIDE_TEXT_H_

// Files saved with a UTF-16 byte-order mark. The engine reads and edits
// every file as 8-bit text, so such a file is worked on as its "working
// text": each code unit after the mark as the UTF-8 sequence of its value,
// a lone surrogate included (it gets the three bytes its value would have).
// Every run of code units has exactly one working text and back, so the
// parts of a file that an edit does not touch are written back unchanged,
// code unit for code unit. The line syntax only looks at ASCII, which is
// the same in both. An odd last byte is no code unit; it is kept aside and
// put back after the text.
//
// Callers' names and values are in the narrow encoding (see
// platform/narrow_text.h) and pass through NarrowToWorking and
// WorkingToNarrow on their way in and out. Files without a UTF-16 mark,
// UTF-8 ones included, are taken byte for byte and never converted.

#include <functional>
#include <string>
#include <string_view>

namespace velkfile::profile {

enum class FileEncoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

// The encoding that the first bytes of a file announce.
FileEncoding EncodingOf(std::string_view bytes);

inline bool IsWide(FileEncoding encoding) {
  return encoding != FileEncoding::kBytes;
}

// A file's bytes as the engine works on them: unchanged for 8-bit files;
// for UTF-16 ones, the working text of everything after the mark, with an
// odd last byte kept apart.
struct CWorkingText {
  FileEncoding encoding = FileEncoding::kBytes;
  std::string text;
  std::string oddByte;
};

CWorkingText ToWorkingText(std::string bytes);

// A file's bytes as reads see them: unchanged for 8-bit files; for UTF-16
// ones, everything after the mark in the narrow encoding, as the caller gets
// it (platform::Utf16ToNarrow), an odd last byte left out.
std::string ToReadableText(std::string bytes);

// Turns working text back into a file's bytes, a piece at a time: the mark
// first, then each piece's code units. A piece may end inside a character;
// the rest of it is taken from the next one.
class CWideWriter {
 public:
  using Writer = std::function<bool(std::string_view piece)>;

  CWideWriter(FileEncoding encoding, const Writer& write);

  // False, handing on nothing more, as soon as the writer fails.
  bool Write(std::string_view working);
  // Hands on what is left and `oddByte`; false when any write failed.
  bool Finish(std::string_view oddByte);

 private:
  bool Hand(std::string_view bytes);
  void Encode(std::string_view complete);

  FileEncoding m_encoding;
  const Writer& m_write;
  std::string m_carry;  // the start of a character whose rest is still to come
  std::string m_out;
  bool m_started = false;
  bool m_ok = true;
};

// The working text of the caller's `narrow` name or value, appended to
// `working`. False when `narrow` is not valid in the narrow encoding, so that
// it could not be stored in a UTF-16 file.
bool NarrowToWorking(std::string_view narrow, std::string& working);

// Appends working text to `narrow` in the narrow encoding; what that cannot
// hold is replaced as platform::Utf16ToNarrow does.
void WorkingToNarrow(std::string_view working, std::string& narrow);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_WIDE_TEXT_H_
