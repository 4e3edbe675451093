#ifndef VELKFILE_PLATFORM_SYSTEM_MESSAGE_BOX_H_
#define VELKFILE_PLATFORM_SYSTEM_MESSAGE_BOX_H_

namespace velkfile::platform {

// Shows `text` the way the system shows a message to the person at it, and
// returns once it has been seen, with the button chosen (1 for OK). On
// Windows that is a modal message box with the buttons of `type` (0: a single
// OK button); on systems without one, and where the box cannot be shown, the
// text and a line end go to standard error and the result is 1.
int ShowSystemMessageBox(const char* text, unsigned int type);

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_SYSTEM_MESSAGE_BOX_H_
