#ifndef VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_

// JSON written as it is made, value by value, straight to a stream: a
// listing of many thousand properties never exists as a document.

#include <rapidjson/prettywriter.h>

#include <ostream>
#include <streambuf>
#include <string_view>

namespace velkfile::tool {

// The writer's output stream: it puts one character at a time, straight
// into the buffer of `out` (for the tool, standard output's, which keeps
// the reason of a failed write), without a call into the stream and its
// sentry for each, and without a buffer of its own in between.
class CJsonStream {
 public:
  using Ch = char;

  explicit CJsonStream(std::ostream& out) : m_buffer(*out.rdbuf()) {}
  CJsonStream(const CJsonStream&) = delete;
  CJsonStream& operator=(const CJsonStream&) = delete;

  void Put(char ch) { m_buffer.sputc(ch); }
  // The buffer's owner flushes it when the output ends.
  void Flush() {}

 private:
  std::streambuf& m_buffer;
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
