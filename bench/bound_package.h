#ifndef VELKFILE_BENCH_BOUND_PACKAGE_H_
#define VELKFILE_BENCH_BOUND_PACKAGE_H_

#include <string>

namespace velkfile::bench {

// The text of a package of `count` properties, each bound to a routine and
// a display name, laid out as the library writes it: header, list, one
// section per property, and a short block.
inline std::string BoundPackageText(unsigned count) {
  std::string text =
      "[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Benchmark\r\n"
      "[Properties]\r\nNumber of Properties=" +
      std::to_string(count) + "\r\n";
  for (unsigned i = 1; i <= count; ++i) {
    text += "Property" + std::to_string(i) + "=Component " + std::to_string(i) + "\r\n";
  }
  for (unsigned i = 1; i <= count; ++i) {
    text += "[Component " + std::to_string(i) + "]\r\nCalcRoutine=Routine" +
            std::to_string(i % 17) + "\r\nObjectDisplayName=Display " + std::to_string(i) + "\r\n";
  }
  text += "[Begin BKP File]\r\nbackup line 1\r\nbackup line 2\r\n[End BKP File]";
  return text;
}

}  // namespace velkfile::bench

#endif  // VELKFILE_BENCH_BOUND_PACKAGE_H_
