#ifndef VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_

// JSON written as it is made, value by value, straight to a stream: a
// listing of many thousand properties never exists as a document.

#include <rapidjson/prettywriter.h>

#include <array>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace velkfile::tool {

// The writer's output stream. The writer puts one character at a time, so
// they gather here, in a put small enough to be inlined into the writer,
// and reach `out` a block at a time: a put into the stream's own buffer is
// a call of its own for every character.
class CJsonStream {
 public:
  using Ch = char;

  explicit CJsonStream(std::ostream& out) : m_out(*out.rdbuf()) {}
  CJsonStream(const CJsonStream&) = delete;
  CJsonStream& operator=(const CJsonStream&) = delete;
  ~CJsonStream() { Flush(); }

  void Put(char ch) {
    if (m_next == m_bytes.data() + m_bytes.size()) Flush();
    *m_next++ = ch;
  }
  // Hands what has gathered to the stream's buffer, whose owner reports a
  // failed write.
  void Flush();

 private:
  std::streambuf& m_out;
  std::array<char, 16 * 1024> m_bytes;
  char* m_next = m_bytes.data();
};

using JsonWriter = rapidjson::PrettyWriter<CJsonStream>;

// A writer onto `out`, indenting by two spaces.
class CJsonOutput {
 public:
  explicit CJsonOutput(std::ostream& out) : m_stream(out), m_writer(m_stream) {
    m_writer.SetIndent(' ', 2);
  }
  JsonWriter& Writer() { return m_writer; }

 private:
  CJsonStream m_stream;
  JsonWriter m_writer;
};

// Writes `key` as an object's key, its length known rather than measured.
inline void WriteKey(JsonWriter& writer, std::string_view key) {
  writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

// Writes `text` as a JSON string. Values are bytes in the host's code page;
// a byte that is not part of well-formed UTF-8 is written as U+FFFD, so
// that the output stays JSON rather than the value being refused.
void WriteText(JsonWriter& writer, std::string_view text);

// Writes `key` and then `text`, as WriteText does.
void WriteText(JsonWriter& writer, std::string_view key, std::string_view text);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
