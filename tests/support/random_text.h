#ifndef VELKFILE_TESTS_SUPPORT_RANDOM_TEXT_H_
#define VELKFILE_TESTS_SUPPORT_RANDOM_TEXT_H_

// The pieces of the model tests' generators of package text: seeded, so
// that a failing file comes back at every run.

#include <functional>
#include <initializer_list>
#include <random>
#include <string>

namespace velkfile::testing {

class CRandomText {
 protected:
  explicit CRandomText(unsigned seed) : m_random(seed) {}

  unsigned Below(unsigned limit) {
    return std::uniform_int_distribution<unsigned>(0, limit - 1)(m_random);
  }
  bool Chance(unsigned times, unsigned outOf) { return Below(outOf) < times; }
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Below(static_cast<unsigned>(choices.size())));
  }

  // `count` lines that `line` makes.
  static std::string Lines(unsigned count, const std::function<std::string()>& line) {
    std::string text;
    for (; count > 0; --count) text += line();
    return text;
  }

  // Property1 to Property<names> in order, valued by `value`, with a line
  // that `other` makes before one of them in `oneIn` and after the last.
  std::string NamesInOrder(unsigned names, unsigned oneIn,
                           const std::function<std::string()>& value,
                           const std::function<std::string()>& other) {
    std::string text;
    for (unsigned p = 1; p <= names; ++p) {
      if (Chance(1, oneIn)) text += other();
      text += "Property" + std::to_string(p) + "=" + value() + "\n";
    }
    if (Chance(1, 3)) text += other();
    return text;
  }

 private:
  std::mt19937 m_random;
};

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_RANDOM_TEXT_H_
