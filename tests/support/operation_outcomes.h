#ifndef VELKFILE_TESTS_SUPPORT_OPERATION_OUTCOMES_H_
#define VELKFILE_TESTS_SUPPORT_OPERATION_OUTCOMES_H_

// Every operation of CVELKFile run once on one path, each outcome shown as
// its result and what its output holds afterwards (outputs preset to "old",
// 99 or {"keep"}), so that a test can hold all 22 to one expectation.

#include <map>
#include <string>
#include <vector>

#include "velkfile/Failure.h"

namespace velkfile::testing {

// Runs every operation in turn on the handle for `path` (taken whole, any
// zero byte included), CreateBKPFile with `backup`, and gives what each did
// by name; an exception that passes shows as its kind. With `causes`, the
// last failure's code after each operation goes there by name.
std::map<std::string, std::string> RunOperations(
    const std::string& path, const std::string& backup,
    std::map<std::string, ErrorCode>* causes = nullptr);

struct Expected {
  const char* name;
  const char* outcome;
};

// Expects each named operation to have had its outcome.
void ExpectOutcomes(const std::map<std::string, std::string>& outcomes,
                    const std::vector<Expected>& expected);

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_OPERATION_OUTCOMES_H_
