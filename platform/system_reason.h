// The system's own words for why a call failed, for the end of a message ("Can't write X: ...").
//
// On a POSIX system they are strerror's for `errno`. Windows gives each failure a code of its
// own, which the platform layer turns into the nearest `errno` for its callers; several codes
// share one number (a file held open by another program and a file one may not write both come
// out as a failure to get access), and the C library's words for that number are not what the
// system said. So the platform layer keeps the last code it turned into `errno`, and the reason
// for that same `errno` is the system's message for the code.
#pragma once

#include <string>

// Why the call that set `error` (an `errno` value) failed, without a full stop at the end.
std::string system_reason(int error);
