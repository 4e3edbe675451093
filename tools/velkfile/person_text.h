#ifndef VELKFILE_TOOLS_VELKFILE_PERSON_TEXT_H_
#define VELKFILE_TOOLS_VELKFILE_PERSON_TEXT_H_

// Text from a package shown to a person on a terminal: a control byte (an
// escape sequence, a carriage return) would act on the terminal instead of
// being seen, so each is shown as \xHH.

#include <string>
#include <string_view>

namespace velkfile::tool {

std::string ForPerson(std::string_view text);

// Appends `text` to `shown` as ForPerson gives it.
void AppendForPerson(std::string& shown, std::string_view text);

// Appends `value` in decimal, as a listing shows counts and line numbers.
void AppendNumber(std::string& shown, long long value);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PERSON_TEXT_H_
