// One call of each of the 22 operations of CVELKFile, and what each did.

#include "support/operation_outcomes.h"

#include <functional>
#include <new>
#include <string_view>

#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/VELKFile.h"

namespace velkfile::testing {
namespace {

// Puts a comma between elements, so {"A", "B"} gives "A,B". An empty array gives "".
std::string Joined(const CStringArray& array) {
  std::string joined;
  for (const std::string& element : FromArray(array)) {
    joined += (joined.empty() ? "" : ",") + element;
  }
  return joined;
}

// Sets one blank between the two parts: 1 and "Ice" give "1 Ice". The blank stays when the output
// is empty, as in "1 ", so an expected outcome has to carry it too.
std::string Shown(int result, const std::string& output) {
  return std::to_string(result) + " " + output;
}

// The result of `call` on a string preset to "old", and the string afterwards.
std::string ShownWithText(const std::function<int(CStringA&)>& call) {
  // The preset tells an output that the call left alone, which shows as "old", from one that it
  // emptied, which shows nothing after the result.
  CStringA text("old");
  const int result = call(text);
  return Shown(result, text.GetString());
}

// The result of `call` on an array preset to {"keep"}, and the array's
// elements afterwards, also when the call raises CMemoryException.
std::string ShownWithArray(const std::function<int(CStringArray&)>& call) {
  // Declared outside the try block so that the handler can still read what the call left in it.
  CStringArray array = ToArray({"keep"});
  try {
    const int result = call(array);
    return Shown(result, Joined(array));
  } catch (CMemoryException* e) {
    // The exception is thrown as a pointer and goes no further, so it has to be deleted here.
    // RunOperations would catch it too, but could not show the array; exceptions of other kinds do
    // pass on to there.
    e->Delete();
    return "CMemoryException " + Joined(array);
  }
}

// One call of each of the operations, on outputs preset to "old", 99 or
// {"keep"}; each gives its result and what its output holds afterwards.
struct Operation {
  // The key of the outcome in RunOperations' maps, so two operations must not share a name: the
  // later would replace the earlier.
  const char* name;
  std::function<std::string(CVELKFile& package, const std::string& backup)> call;
};

// Built on the first call and shared afterwards. The order counts, because the calls work on one
// package: each read stands before the write of the same item and so shows what was there before
// that write, while IsBKPStuffEmpty and CreateBKPFile come after WriteBKPContents.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"ReadObjectType",
       [](CVELKFile& p, const std::string&) {
         int type = 99;
         const int result = p.ReadObjectType(type);
         return Shown(result, std::to_string(type));
       }},
      {"WriteObjectType",
       [](CVELKFile& p, const std::string&) { return std::to_string(p.WriteObjectType(5)); }},
      {"ReadPropPkgName",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText([&](CStringA& name) { return p.ReadPropPkgName(name); });
       }},
      {"WritePropPkgName",
       [](CVELKFile& p, const std::string&) { return std::to_string(p.WritePropPkgName("Ice")); }},
      {"ReadPropPkgDesc",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText(
             [&](CStringA& description) { return p.ReadPropPkgDesc(description); });
       }},
      {"WritePropPkgDesc",
       [](CVELKFile& p, const std::string&) { return std::to_string(p.WritePropPkgDesc("Cold")); }},
      {"ReadNoOfProperties",
       [](CVELKFile& p, const std::string&) {
         unsigned count = 99;
         const int result = p.ReadNoOfProperties(count);
         return Shown(result, std::to_string(count));
       }},
      {"WriteNoOfProperties",
       [](CVELKFile& p, const std::string&) { return std::to_string(p.WriteNoOfProperties(2)); }},
      {"GetPropList",
       [](CVELKFile& p, const std::string&) {
         return ShownWithArray([&](CStringArray& names) { return p.GetPropList(names); });
       }},
      {"WritePropNames",
       [](CVELKFile& p, const std::string&) {
         CStringArray names = ToArray({"A", "B"});
         return std::to_string(p.WritePropNames(names));
       }},
      {"ReadPropCalcRotnName",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText(
             [&](CStringA& routine) { return p.ReadPropCalcRotnName("Density", routine); });
       }},
      {"WritePropCalcRotnName",
       [](CVELKFile& p, const std::string&) {
         return std::to_string(p.WritePropCalcRotnName("Density", "Real"));
       }},
      {"ReadPropCalcRotnObjDispName",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText(
             [&](CStringA& display) { return p.ReadPropCalcRotnObjDispName("Density", display); });
       }},
      {"WritePropCalcRotnObjDispName",
       [](CVELKFile& p, const std::string&) {
         return std::to_string(p.WritePropCalcRotnObjDispName("Density", "Liquid"));
       }},
      {"ReadFlashCalcRotnName",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText([&](CStringA& routine) { return p.ReadFlashCalcRotnName(routine); });
       }},
      {"WriteFlashCalcRotnName",
       [](CVELKFile& p, const std::string&) {
         return std::to_string(p.WriteFlashCalcRotnName("PH"));
       }},
      {"ReadFlashCalcRotnObjDispName",
       [](CVELKFile& p, const std::string&) {
         return ShownWithText(
             [&](CStringA& display) { return p.ReadFlashCalcRotnObjDispName(display); });
       }},
      {"WriteFlashCalcRotnObjDispName",
       [](CVELKFile& p, const std::string&) {
         return std::to_string(p.WriteFlashCalcRotnObjDispName("Other"));
       }},
      {"ReadBKPContents",
       [](CVELKFile& p, const std::string&) {
         return ShownWithArray([&](CStringArray& lines) { return p.ReadBKPContents(lines); });
       }},
      {"WriteBKPContents",
       [](CVELKFile& p, const std::string&) {
         return std::to_string(p.WriteBKPContents(ToArray({"line"})));
       }},
      {"IsBKPStuffEmpty",
       [](CVELKFile& p, const std::string&) { return std::to_string(p.IsBKPStuffEmpty()); }},
      {"CreateBKPFile",
       [](CVELKFile& p, const std::string& backup) {
         // The view carries its length, whereas a plain character pointer would end at the first
         // zero byte.
         return std::to_string(p.CreateBKPFile(CStringA(std::string_view(backup))));
       }},
  };
  return operations;
}

}  // namespace

std::map<std::string, std::string> RunOperations(const std::string& path, const std::string& backup,
                                                 std::map<std::string, ErrorCode>* causes) {
  std::map<std::string, std::string> outcomes;
  // One handle serves the whole run, so a later operation meets whatever the earlier writes did to
  // the package.
  CVELKFile package{CStringA(std::string_view(path))};
  for (const Operation& operation : Operations()) {
    std::string outcome;
    // The first handler that matches wins, so CMemoryException has to come before its base class
    // CException. Each handler turns the exception into text, and the loop goes on with the next
    // operation.
    try {
      outcome = operation.call(package, backup);
    } catch (CMemoryException* e) {
      e->Delete();
      outcome = "CMemoryException";
    } catch (CException* e) {
      e->Delete();
      outcome = "other CException";
    } catch (const std::bad_alloc&) {
      outcome = "std::bad_alloc";
    } catch (...) {
      outcome = "unknown exception";
    }
    outcomes[operation.name] = outcome;
    // Read straight after the call, before the next operation can record a failure of its own, and
    // also when the call ended in an exception.
    if (causes != nullptr) (*causes)[operation.name] = LastFailure().code;
  }
  return outcomes;
}

// Checks just the rows given; an outcome without a row is not reported. A wrong outcome lets the
// remaining rows run, but a missing name ends the check.
void ExpectOutcomes(const std::map<std::string, std::string>& outcomes,
                    const std::vector<Expected>& expected) {
  for (const Expected& row : expected) {
    SCOPED_TRACE(row.name);
    const auto found = outcomes.find(row.name);
    // ASSERT_NE returns from this function on a missing name, which keeps the next line from
    // dereferencing end().
    ASSERT_NE(found, outcomes.end()) << "the operation did not run to its end";
    EXPECT_EQ(found->second, row.outcome);
  }
}

}  // namespace velkfile::testing
