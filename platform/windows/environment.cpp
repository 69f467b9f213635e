// The process environment and command line on Windows, both taken from their UTF-16 originals.
#include "platform/environment.h"

#include "platform/windows/host.h"

#include <shellapi.h>

Environment environment_from_process() {
    Environment environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return environment;
    for (const wchar_t* p = block; *p != L'\0'; p += ::wcslen(p) + 1) {
        // "=C:=C:\work" and the like are the command shell's current folder of each drive,
        // kept in the block but no variables.
        if (*p != L'=') environment.strings.push_back(narrow(p));
    }
    ::FreeEnvironmentStringsW(block);
    return environment;
}

std::vector<std::string> arguments_from_process(int argc, char** argv) {
    // The C library's argv holds the arguments in the ANSI code page, which loses every
    // character outside it; the system's own UTF-16 command line loses none.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}
