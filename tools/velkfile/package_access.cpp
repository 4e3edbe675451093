/*
 * Carries the commands' reads, edits and checks to the library, turning a failure it returns into
 * a thrown CToolFailure. An edit runs from the existence check through the caller's change to the
 * commit, whose failure code picks the exit code. The list check and its warning are separate, and
 * neither stops a command.
 */
#include "package_access.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace velkfile::tool {

PackageContents ReadPackageOrFail(const std::string& file, int exitCode) {
  PackageContents package;
  if (!ReadPackage(file, package)) throw CToolFailure(LastFailure(), exitCode);
  return package;
}

int ExitCodeFor(const velkfile::Failure& failure) {
  const bool refused =
      failure.code == ErrorCode::kValueRefused || failure.code == ErrorCode::kNameRefused;
  return refused ? kExitUsage : kExitFailure;
}

void CommitOrFail(CPackageEdit& edit, const std::function<std::string()>& explain) {
  if (edit.Commit()) return;
  velkfile::Failure failure = edit.CommitFailure();
  // Runs only after a failed commit, so a successful edit never pays for the explanation.
  if (explain) failure.message += explain();
  throw CToolFailure(failure, ExitCodeFor(failure));
}

void EditExisting(const std::string& file, const std::function<void(CPackageEdit&)>& change,
                  const std::function<std::string()>& explain) {
  RequireExisting(file);
  CPackageEdit edit(file);
  // Checked again under the lock: a file removed since is not made anew.
  edit.RequireExisting();
  change(edit);
  CommitOrFail(edit, explain);
}

void RequireExisting(const std::string& path) {
  std::error_code error;
  // Looks at a link itself, so a dangling link counts as present. Absence is tested before
  // `error`, which a missing path may set too.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    throw CToolFailure(path, "no such file (velkfile new creates one)");
  }
  if (error) throw CToolFailure(path, "cannot reach the file: " + error.message());
}

bool IsListed(const PackageContents& package, const std::string& property) {
  for (const PackageProperty& listed : package.properties) {
    // A stop of 0 means the list has none; with a stop at 3, positions 1 and 2 count and 3 ends
    // the search.
    if (package.listStopsAt != 0 && listed.position >= package.listStopsAt) break;
    if (listed.name.state == FieldState::kStored && listed.name.value == property) return true;
  }
  return false;
}

void WarnUnlistedBinding(const std::string& file, const std::string& property) {
  std::cerr << "velkfile: " << file << ": warning: property \"" << property
            << "\" is not in the property list, so hosts that read the list do not reach its "
               "binding\n";
}

}  // namespace velkfile::tool
