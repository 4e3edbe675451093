#ifndef VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_JSON_OUTPUT_H_

// JSON written as it is made, value by value, straight to a stream: a
// listing of many thousand properties never exists as a document.

#include <rapidjson/ostreamwrapper.h>
#include <rapidjson/prettywriter.h>

#include <ostream>
#include <string_view>

namespace velkfile::tool {

using JsonWriter = rapidjson::PrettyWriter<rapidjson::OStreamWrapper>;

// A writer onto `out`, indenting by two spaces.
class CJsonOutput {
 public:
  explicit CJsonOutput(std::ostream& out) : m_stream(out), m_writer(m_stream) {
    m_writer.SetIndent(' ', 2);
  }
  JsonWriter& Writer() { return m_writer; }

 private:
  rapidjson::OStreamWrapper m_stream;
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
