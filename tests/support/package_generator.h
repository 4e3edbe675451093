#ifndef VELKFILE_TESTS_SUPPORT_PACKAGE_GENERATOR_H_
#define VELKFILE_TESTS_SUPPORT_PACKAGE_GENERATOR_H_

// Random package files for model tests: plausible packages with the faults
// that hand edits and other writers leave behind (repeated sections and
// keys, names in another letter case or with blanks around them, quoted
// values, values of "Invalid" or longer than a read returns, counts that
// disagree with the names, unbound properties, lines no reader understands,
// blocks without an end marker, text after the block, mixed line ends, a
// byte-order mark, a last line without a line end).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velkfile::testing {

class CPackageGenerator {
 public:
  explicit CPackageGenerator(std::uint32_t seed) : m_random(seed) {}

  // The bytes of one package file.
  std::string Package();

  // A text to write through one of the library's write operations: mostly
  // plain words, sometimes empty, "Invalid", blank-edged, quoted or longer
  // than a read returns.
  std::string Value();
  // A property name as hosts pass them, sometimes one that can never be a
  // section.
  std::string PropertyName();

  // A number in [0, bound).
  unsigned Below(unsigned bound);
  bool OneIn(unsigned chances) { return Below(chances) == 0; }

 private:
  std::string Word();
  std::string Spelling(const std::string& name);
  std::string Entry(const std::string& key, const std::string& value);
  std::string StoredNumber();
  std::string StrayLine();
  void AddHeader(std::vector<std::string>& lines);
  void AddPropertyList(std::vector<std::string>& lines, std::vector<std::string>& names);
  void AddBindings(std::vector<std::string>& lines, const std::vector<std::string>& names);
  void AddBlock(std::vector<std::string>& lines);
  std::string Join(const std::vector<std::string>& lines);

  std::mt19937 m_random;
};

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_PACKAGE_GENERATOR_H_
