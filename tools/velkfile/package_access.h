#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_ACCESS_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_ACCESS_H_

// The commands' way to the library's whole-package read and edit
// transaction: failures become CToolFailures with the library's reason and
// the exit code that goes with it, and what several commands check before
// they ask for a change.

#include <velkfile/Package.h>

#include <functional>
#include <string>

#include "command.h"

namespace velkfile::tool {

// The package at `file`, read in one load. Raises CToolFailure with
// `exitCode` when it cannot be read.
PackageContents ReadPackageOrFail(const std::string& file, int exitCode = kExitFailure);

// The exit code for a failed edit: kExitUsage for a value or name the
// package cannot hold, kExitFailure for anything else.
int ExitCodeFor(const velkfile::Failure& failure);

// Commits `edit`. Raises CToolFailure when it fails, with the file as it
// was and the exit code ExitCodeFor gives; `explain`, when given, adds to
// the failure's message.
void CommitOrFail(CPackageEdit& edit, const std::function<std::string()>& explain = nullptr);

// Records `change` in one transaction on the existing package at `file` and
// commits it, as CommitOrFail does. The file must exist before `change`
// runs and again under the lock when the change is saved, so that no
// package is made where there was none.
void EditExisting(const std::string& file, const std::function<void(CPackageEdit&)>& change,
                  const std::function<std::string()>& explain = nullptr);

// Raises CToolFailure unless something stands at `path`, so that a mistyped
// path does not create a package; whether it is one the edit may change is
// for the edit to judge.
void RequireExisting(const std::string& path);

// Whether `property` is a name in the list as hosts read it.
bool IsListed(const PackageContents& package, const std::string& property);

// Says on standard error that the binding stored for `property` is not
// reached by hosts that read the list, since the property is not in it.
void WarnUnlistedBinding(const std::string& file, const std::string& property);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_ACCESS_H_
