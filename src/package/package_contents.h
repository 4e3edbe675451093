#ifndef VELKFILE_PACKAGE_PACKAGE_CONTENTS_H_
#define VELKFILE_PACKAGE_PACKAGE_CONTENTS_H_

// The whole-package read in its two steps, for the read and the checker:
// one load of the file, then every field from its lines.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velkfile/Package.h"

namespace velkfile {

// Loads the file at `path` once and hands its text, as reads see it, to
// `use`. Returns true with the calling thread's last failure cleared;
// returns false with it set, `use` not called or cut short, when the file
// cannot be read (missing, not a regular file, refused, failing) or memory
// runs out.
bool WithPackageText(const std::string& path,
                     const std::function<void(std::shared_ptr<std::string> text)>& use);

// Every field of the package whose text is `text`, as the operations read
// them from the file at `path` (the path gives the derived name). The
// fields are views into `text`, which must outlive them; `storage` is left
// empty.
PackageContents ContentsOf(const std::string& path, std::string_view text);

// What the checker finds in the package whose text is `text` and whose
// contents are `contents` (ContentsOf of that text), in line order.
std::vector<Finding> FindingsOf(std::string_view text, const PackageContents& contents);

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_PACKAGE_CONTENTS_H_
