#ifndef VELKFILE_PACKAGE_PROPERTY_LIST_H_
#define VELKFILE_PACKAGE_PROPERTY_LIST_H_

#include <optional>
#include <string_view>

#include "velkfile/Types.h"

namespace velkfile {

// GetPropList on the bytes of the file at `path`: resizes `names` to the
// stored count and assigns the names a read of each position finds, and
// returns what GetPropList returns.
int ReadPropList(std::string_view bytes, const CStringA& path, CStringArray& names);

// The two ways ReadPropList goes, apart, so that they can be held to the
// same answers. The general one reads any layout. The one in order reads,
// in one pass straight into `names`, the layout every writer produces: the
// count as the first entry of the section, then the names from position 1
// up in order; on the first line of any other layout it gives up with
// nullopt, having assigned no element that the general one would not
// assign alike, so that the general one can take over.
int ReadAnyPropList(std::string_view bytes, const CStringA& path, CStringArray& names);
std::optional<int> ReadPropListInOrder(std::string_view bytes, const CStringA& path,
                                       CStringArray& names);

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_PROPERTY_LIST_H_
