// The system's words for the last failure on Windows: its message for the code behind `errno`.
#include "platform/system_reason.h"

#include <cstring>

#include "platform/windows/host.h"

std::string system_reason(int error) {
    const LastSystemError last = last_system_error();
    if (last.code == 0 || last.error_number != error) return std::strerror(error);
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, last.code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 ? narrow(text, static_cast<int>(length)) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? std::string(std::strerror(error)) : reason;
}
