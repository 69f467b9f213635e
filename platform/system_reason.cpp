// The system's words for an error number on a POSIX system.
#include "platform/system_reason.h"

#include <cstring>

std::string system_reason(int error) { return std::strerror(error); }
