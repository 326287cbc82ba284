// The package's custom action for the kit's console helpers. Windows Installer starts a program
// of its own custom action without a console, so what the helper prints would be lost; this
// action starts it with a pipe as its output and copies each line into the installer's log.
// CustomActionData: the helper's command line, program first. A helper that cannot be started
// or exits with a code other than 0 fails the action (and, where the package checks it, the
// installation, which is then rolled back).
#include <windows.h>
// windows.h first: the installer headers need its types.
#include <msi.h>
#include <msiquery.h>

#include <cstdio>
#include <string>

namespace {

// A kernel handle, closed when released.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_handle(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE* out() { return &m_handle; }
    void Close() {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        m_handle = nullptr;
    }

  private:
    HANDLE m_handle = nullptr;
};

// An installer record, closed when released.
class Record {
  public:
    explicit Record(UINT fields) : m_handle(MsiCreateRecord(fields)) {}
    ~Record() {
        if (m_handle != 0) MsiCloseHandle(m_handle);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    MSIHANDLE get() const { return m_handle; }

  private:
    MSIHANDLE m_handle;
};

// One line into the installer's log. Blank lines are left out: the installer would write a
// record with an empty text as its field list ("1: ").
void Log(MSIHANDLE install, const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    Record record(1);
    if (record.get() == 0) return;
    MsiRecordSetStringA(record.get(), 0, line.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.get());
}

std::wstring ActionData(MSIHANDLE install) {
    WCHAR probe[1] = L"";
    DWORD size = 0;
    if (MsiGetPropertyW(install, L"CustomActionData", probe, &size) != ERROR_MORE_DATA) return {};
    std::wstring value(size + 1, L'\0');
    size = (DWORD)value.size();
    if (MsiGetPropertyW(install, L"CustomActionData", value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(size);
    return value;
}

// Copies the pipe's text into the log, one message per line (CR LF or LF ended).
void CopyLines(MSIHANDLE install, HANDLE pipe) {
    std::string pending;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Log(install, line);
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty()) Log(install, pending);
}

std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize((size_t)size - 1);
    return out;
}

std::string Hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", (unsigned long)code);
    return text;
}

}  // namespace

extern "C" UINT __stdcall RunLogged(MSIHANDLE install) {
    std::wstring command = ActionData(install);
    if (command.empty()) {
        Log(install, "RunLogged: no command line in CustomActionData");
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "RunLogged: " + Narrow(command));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle read, write;
    if (!CreatePipe(read.out(), write.out(), &inherit, 0) ||
        !SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0)) {
        Log(install, "RunLogged: no pipe: " + Hex(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write.get();
    startup.hStdError = write.get();
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
        Log(install, "RunLogged: cannot start it: " + Hex(GetLastError()));
        return ERROR_INSTALL_FAILURE;
    }
    Handle process(started.hProcess), thread(started.hThread);
    write.Close();  // the helper holds the only write end: its exit ends the reading
    CopyLines(install, read.get());
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process.get(), &code)) code = GetLastError();
    Log(install, "RunLogged: exit code " + std::to_string(code));
    return code == 0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
