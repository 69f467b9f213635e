// Test support: other programs started as a test needs them, with CreateProcessW.
#include "tests/support/programs.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/windows/host.h"

namespace {

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// space, a tab or a quote or is empty, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// A handle the child inherits, for writing a new file `path` or reading "NUL".
HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The environment block of the strings given: each string ends with a NUL, the block with
// another.
std::wstring environment_block(const std::vector<std::string>& environment) {
    std::wstring block;
    for (const std::string& e : environment) block += widen(e) + L'\0';
    block += L'\0';
    return block;
}

}  // namespace

bool ChildEnd::exited() const { return true; }
int ChildEnd::exit_status() const { return wait_status; }
int ChildEnd::signal_number() const { return 0; }

Child start_child(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup) {
    if (setup.umask || setup.file_size_limit || setup.memory_limit || setup.user || !setup.stdout_file.empty()) {
        throw std::runtime_error("a umask, a size limit, another user or an output file cannot be set for a Windows process");
    }
    Child child;
    child.capture = std::make_unique<TempDir>();
    std::wstring command = quoted(widen(program));
    for (const std::string& a : arguments) command += L" " + quoted(widen(a));
    std::wstring environment = environment_block(environment_with_path(setup.environment));

    HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(child.capture->file("out"), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(child.capture->file("err"), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE pipe_read = INVALID_HANDLE_VALUE;
    HANDLE pipe_write = INVALID_HANDLE_VALUE;
    if (setup.stdout_to_closed_pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (::CreatePipe(&pipe_read, &pipe_write, &inherit, 0)) ::CloseHandle(pipe_read);  // nobody will ever read it
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = setup.close_stdout ? INVALID_HANDLE_VALUE : setup.stdout_to_closed_pipe ? pipe_write : out;
    startup.hStdError = setup.close_stderr ? INVALID_HANDLE_VALUE : err;
    PROCESS_INFORMATION started{};
    const std::wstring folder = widen(setup.cwd);
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                         environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        ::CloseHandle(started.hThread);
        child.pid = started.dwProcessId;
        child.process = started.hProcess;
    }
    for (HANDLE h : {in, out, err, pipe_write}) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    return child;
}

void kill_child(const Child& child) {
    if (child.process != nullptr) ::TerminateProcess(child.process, 137);
}

ChildEnd wait_child(Child& child) {
    ChildEnd end;
    end.wait_status = -1;
    if (child.process == nullptr) return end;  // it never started
    DWORD code = 0;
    if (::WaitForSingleObject(child.process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(child.process, &code)) {
        end.wait_status = static_cast<int>(code);
    }
    ::CloseHandle(child.process);
    child.process = nullptr;
    child.pid = static_cast<ProcessId>(-1);
    collect_output(child, end);
    // The console text of a Windows program ends its lines with CR LF; the tests compare it, as
    // a text-mode read gives it, with LF alone. The CR LF itself is checked by the comparison of
    // both builds (tools/windows-parity.sh).
    for (std::string* text : {&end.out, &end.err}) {
        std::string lf;
        for (std::size_t i = 0; i < text->size(); ++i) {
            if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lf.push_back((*text)[i]);
        }
        *text = std::move(lf);
    }
    return end;
}

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    const std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(';', start);
        if (end == std::string::npos) end = dirs.size();
        for (const char* suffix : {"", ".exe"}) {
            const std::string candidate = dirs.substr(start, end - start) + "\\" + name + suffix;
            const DWORD attributes = ::GetFileAttributesW(widen(candidate).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}
