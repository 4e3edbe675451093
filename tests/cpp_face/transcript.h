#ifndef VELKFILE_TESTS_CPP_FACE_TRANSCRIPT_H_
#define VELKFILE_TESTS_CPP_FACE_TRANSCRIPT_H_

// Everything the C++ faces give on one package, as text: each of the 22
// operations with its result and outputs (preset, so that an output left
// alone shows), before and after a write through each write operation; the
// whole-package read, the checker's findings, and an edit transaction, one
// refused and one committed. The class host writes it through CVELKFile and
// Package.h, the header hosts through velkfile.hpp alone; the two texts
// must be equal. Standard C++17 only, since a header host may be built with
// another compiler and standard library than the library.
//
// A Face names the types and the few calls that differ between the two:
//   File, Text, List, Contents, Findings, Edit   the types
//   File Open(const std::string& path)
//   Text MakeText(const std::string&); std::string View(const Text&)
//   List MakeList(const std::vector<std::string>&)
//   std::vector<std::string> Items(const List&)
//   bool Read(path, Contents&); bool Check(path, Findings&)
//   std::string CommitFailure(const Edit&)       its code and message

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velkfile::testing {

// The inputs of the writes, one file per package: the values, each ended
// by a zero byte, in the order of the members below.
struct WriteInputs {
  std::string objectType;  // decimal, for WriteObjectType
  std::string name;
  std::string description;
  std::string count;  // decimal, for WriteNoOfProperties
  std::vector<std::string> properties;
  std::string routine;
  std::string display;
  std::string flashRoutine;
  std::string flashDisplay;
  std::vector<std::string> lines;

  static constexpr int kProperties = 3;
  static constexpr int kLines = 3;

  std::vector<std::string> Values() const {
    std::vector<std::string> values = {objectType, name, description, count};
    values.insert(values.end(), properties.begin(), properties.end());
    values.insert(values.end(), {routine, display, flashRoutine, flashDisplay});
    values.insert(values.end(), lines.begin(), lines.end());
    return values;
  }
  static WriteInputs FromValues(const std::vector<std::string>& v) {
    WriteInputs in;
    std::size_t i = 0;
    in.objectType = v.at(i++);
    in.name = v.at(i++);
    in.description = v.at(i++);
    in.count = v.at(i++);
    for (int p = 0; p < kProperties; ++p) in.properties.push_back(v.at(i++));
    in.routine = v.at(i++);
    in.display = v.at(i++);
    in.flashRoutine = v.at(i++);
    in.flashDisplay = v.at(i++);
    for (int l = 0; l < kLines; ++l) in.lines.push_back(v.at(i++));
    return in;
  }
};

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(no file)";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string Shown(const std::string& text) {
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

template <typename Face>
class CTranscript {
 public:
  CTranscript(std::string path, WriteInputs inputs)
      : m_path(std::move(path)), m_in(std::move(inputs)), m_file(Face::Open(m_path)) {}

  std::string Run() {
    Reads("before");
    Writes();
    Reads("after");
    WholePackage();
    Edits();
    Line("package bytes", Shown(FileBytes(m_path)));
    return m_out.str();
  }

 private:
  static constexpr const char* kPreset = "preset";
  // Beyond this count a list would take more memory than a test should.
  static constexpr unsigned kListable = 100000;

  void Line(const std::string& what, const std::string& text) {
    m_out << what << ": " << text << '\n';
  }

  template <typename Call>
  void Result(const std::string& what, Call call) {
    try {
      m_out << what << " = " << call() << '\n';
    } catch (...) {
      m_out << what << " threw\n";
    }
  }

  template <typename Read>
  void TextRead(const std::string& what, Read read) {
    typename Face::Text out = Face::MakeText(kPreset);
    Result(what, [&] { return read(out); });
    Line(" out", Shown(Face::View(out)));
  }

  template <typename Read>
  void ListRead(const std::string& what, std::vector<std::string> preset, Read read) {
    typename Face::List out = Face::MakeList(preset);
    Result(what, [&] { return read(out); });
    for (const std::string& item : Face::Items(out)) Line(" item", Shown(item));
  }

  void Reads(const std::string& when) {
    m_out << "-- reads " << when << '\n';
    auto& f = m_file;
    int type = -99;
    Result("ReadObjectType", [&] { return f.ReadObjectType(type); });
    Line(" out", std::to_string(type));
    TextRead("ReadPropPkgName", [&](typename Face::Text& out) { return f.ReadPropPkgName(out); });
    TextRead("ReadPropPkgDesc", [&](typename Face::Text& out) { return f.ReadPropPkgDesc(out); });
    unsigned count = 12345;
    Result("ReadNoOfProperties", [&] { return f.ReadNoOfProperties(count); });
    Line(" out", std::to_string(count));
    std::vector<std::string> names = {m_in.properties[0], "Unlisted"};
    if (count <= kListable) {
      ListRead("GetPropList", {kPreset, kPreset, kPreset},
               [&](typename Face::List& out) { return f.GetPropList(out); });
      typename Face::List listed = Face::MakeList({});
      f.GetPropList(listed);
      for (const std::string& name : Face::Items(listed)) names.push_back(name);
    }
    for (const std::string& name : names) Bindings(name);
    TextRead("ReadFlashCalcRotnName",
             [&](typename Face::Text& out) { return f.ReadFlashCalcRotnName(out); });
    TextRead("ReadFlashCalcRotnObjDispName",
             [&](typename Face::Text& out) { return f.ReadFlashCalcRotnObjDispName(out); });
    ListRead("ReadBKPContents", {"kept"},
             [&](typename Face::List& out) { return f.ReadBKPContents(out); });
    Result("IsBKPStuffEmpty", [&] { return f.IsBKPStuffEmpty(); });
    const std::string backup = m_path + ".bkp";
    Result("CreateBKPFile", [&] { return f.CreateBKPFile(Face::MakeText(backup)); });
    Line(" backup bytes", Shown(FileBytes(backup)));
  }

  void Bindings(const std::string& property) {
    const typename Face::Text name = Face::MakeText(property);
    TextRead("ReadPropCalcRotnName " + Shown(property),
             [&](typename Face::Text& out) { return m_file.ReadPropCalcRotnName(name, out); });
    TextRead("ReadPropCalcRotnObjDispName " + Shown(property), [&](typename Face::Text& out) {
      return m_file.ReadPropCalcRotnObjDispName(name, out);
    });
  }

  void Writes() {
    m_out << "-- writes\n";
    auto& f = m_file;
    const auto text = [](const std::string& value) { return Face::MakeText(value); };
    const typename Face::Text property = text(m_in.properties[0]);
    Result("WriteObjectType", [&] { return f.WriteObjectType(std::stoi(m_in.objectType)); });
    Result("WritePropPkgName", [&] { return f.WritePropPkgName(text(m_in.name)); });
    Result("WritePropPkgDesc", [&] { return f.WritePropPkgDesc(text(m_in.description)); });
    Result("WriteNoOfProperties",
           [&] { return f.WriteNoOfProperties(static_cast<unsigned>(std::stoul(m_in.count))); });
    typename Face::List names = Face::MakeList(m_in.properties);
    Result("WritePropNames", [&] { return f.WritePropNames(names); });
    Result("WritePropCalcRotnName",
           [&] { return f.WritePropCalcRotnName(property, text(m_in.routine)); });
    Result("WritePropCalcRotnObjDispName",
           [&] { return f.WritePropCalcRotnObjDispName(property, text(m_in.display)); });
    Result("WriteFlashCalcRotnName",
           [&] { return f.WriteFlashCalcRotnName(text(m_in.flashRoutine)); });
    Result("WriteFlashCalcRotnObjDispName",
           [&] { return f.WriteFlashCalcRotnObjDispName(text(m_in.flashDisplay)); });
    const typename Face::List lines = Face::MakeList(m_in.lines);
    Result("WriteBKPContents", [&] { return f.WriteBKPContents(lines); });
  }

  template <typename Field>
  void FieldLine(const std::string& what, const Field& field) {
    Line(what, std::to_string(static_cast<int>(field.state)) + " " +
                   Shown(std::string(field.value)) + " @" + std::to_string(field.line));
  }

  void WholePackage() {
    m_out << "-- whole package\n";
    typename Face::Contents c;
    if (!Face::Read(m_path, c)) {
      Line("ReadPackage", "false");
      return;
    }
    FieldLine("object type", c.objectType);
    Line("object type value", std::to_string(c.objectTypeValue));
    FieldLine("name", c.name);
    Line("derived name", Shown(c.derivedName));
    FieldLine("description", c.description);
    FieldLine("property count", c.propertyCount);
    Line("count", std::to_string(c.propertyCountValue) + " absurd " +
                      std::to_string(c.countAbsurd) + " stops at " + std::to_string(c.listStopsAt));
    for (const auto& p : c.properties) {
      Line("position", std::to_string(p.position));
      FieldLine(" name", p.name);
      FieldLine(" routine", p.binding.routine);
      FieldLine(" display", p.binding.display);
    }
    FieldLine("flash routine", c.flash.routine);
    FieldLine("flash display", c.flash.display);
    Line("block", std::to_string(c.block.present) + std::to_string(c.block.ended) +
                      std::to_string(c.block.empty) + " lines " +
                      std::to_string(c.block.beginLine) + "-" + std::to_string(c.block.endLine));
    for (const auto& line : c.block.lines) Line(" line", Shown(std::string(line)));
    typename Face::Findings findings;
    if (!Face::Check(m_path, findings)) Line("CheckPackage", "false");
    for (const auto& finding : findings) {
      Line("finding", std::to_string(finding.line) + " " +
                          std::to_string(static_cast<int>(finding.kind)) + " " +
                          Shown(finding.message));
    }
  }

  void Edits() {
    m_out << "-- edits\n";
    typename Face::Edit refused(m_path);
    refused.Set("Flash", "CalcRoutine", m_in.routine).Set("Flash", "CalcRoutine", "two\nlines");
    const bool refusedCommitted = refused.Commit();
    Line("refused commit",
         std::to_string(refusedCommitted) + " " + WithoutPath(Face::CommitFailure(refused)));
    typename Face::Edit edit(m_path);
    edit.RequireExisting()
        .Set("Property Package Details", "Property Package Name", m_in.description)
        .SetPropertyList(m_in.properties)
        .RemoveSection(m_in.properties[1])
        .ClearBackup()
        .EmbedBackup(m_in.lines);
    const bool committed = edit.Commit();
    Line("commit", std::to_string(committed) + " " + WithoutPath(Face::CommitFailure(edit)));
  }

  // The hosts work on copies in directories of their own.
  std::string WithoutPath(std::string text) const {
    for (std::size_t at; (at = text.find(m_path)) != std::string::npos;) {
      text.replace(at, m_path.size(), "PACKAGE");
    }
    return text;
  }

  std::string m_path;
  WriteInputs m_in;
  typename Face::File m_file;
  std::ostringstream m_out;
};

inline std::vector<std::string> ReadValues(const std::string& path) {
  std::vector<std::string> values;
  std::string bytes = FileBytes(path);
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    values.push_back(bytes.substr(start, end - start));
  }
  return values;
}

// Copies the packages 1.pkg ... <count>.pkg of `inputs` into `outputs` and
// gives the transcript of each, one after another.
template <typename Face>
std::string TranscribeAll(const std::string& inputs, const std::string& outputs, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    const std::string name = std::to_string(n) + ".pkg";
    WriteFileBytes(outputs + "/" + name, FileBytes(inputs + "/" + name));
    const WriteInputs in = WriteInputs::FromValues(ReadValues(inputs + "/" + name + ".values"));
    text += "== " + name + "\n" + CTranscript<Face>(outputs + "/" + name, in).Run();
  }
  return text;
}

// The messages the operations showed, one line each, the outputs'
// directory named OUT.
inline std::string MessageLines(const std::vector<std::string>& texts, const std::string& outputs) {
  std::string lines;
  for (std::string text : texts) {
    for (std::size_t at; (at = text.find(outputs)) != std::string::npos;) {
      text.replace(at, outputs.size(), "OUT");
    }
    lines += "message: " + Shown(text) + "\n";
  }
  return lines;
}

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_CPP_FACE_TRANSCRIPT_H_
