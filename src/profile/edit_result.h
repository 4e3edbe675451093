#ifndef VELKFILE_PROFILE_EDIT_RESULT_H_
#define VELKFILE_PROFILE_EDIT_RESULT_H_

namespace velkfile::profile {

// What an edit of the loaded view did: refused (nothing changed), found the
// value already there, or changed the view.
enum class EditResult { kRefused, kUnchanged, kChanged };

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_EDIT_RESULT_H_
