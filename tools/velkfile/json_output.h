#ifndef VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_

// JSON written as it is made, value by value, straight to a stream: a
// listing of many thousand properties never exists as a document.

#include <rapidjson/prettywriter.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>

namespace velkfile::tool {

// The writer's output stream: it puts one character at a time, so they
// gather here and reach `out` a block at a time, rather than each paying
// for a call into the stream and its sentry. The writer flushes at the end
// of each document.
class CJsonStream {
 public:
  using Ch = char;

  explicit CJsonStream(std::ostream& out) : m_out(out) {}
  CJsonStream(const CJsonStream&) = delete;
  CJsonStream& operator=(const CJsonStream&) = delete;
  ~CJsonStream() { Flush(); }

  void Put(char ch) {
    if (m_size == m_bytes.size()) Flush();
    m_bytes[m_size++] = ch;
  }
  void Flush() {
    m_out.write(m_bytes.data(), static_cast<std::streamsize>(m_size));
    m_size = 0;
  }

 private:
  std::ostream& m_out;
  std::array<char, 16 * 1024> m_bytes{};
  std::size_t m_size = 0;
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

// Writes `text` as a JSON string. Values are bytes in the host's code page;
// a byte that is not part of well-formed UTF-8 is written as U+FFFD, so
// that the output stays JSON rather than the value being refused.
void WriteText(JsonWriter& writer, std::string_view text);

// Writes `key` and then `text`, as WriteText does.
void WriteText(JsonWriter& writer, const char* key, std::string_view text);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
