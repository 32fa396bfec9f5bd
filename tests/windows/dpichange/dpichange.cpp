// Sends the program's window WM_DPICHANGED, as Windows does when the window
// is moved to a screen of another scale: the new DPI in both halves of
// wParam, and in lParam the rectangle the system suggests, the window's own
// scaled about its top-left corner.
//
// usage: dpichange <dpi>
// Prints "ok", or on standard error why not, and exits with 0 or 1.
//
// The message carries a pointer, and whether a window system copies what it
// points to into the receiving process depends on which messages it knows.
// So the rectangle is written at one address in both processes: whichever
// way the message travels, the pointer the window reads holds it.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr wchar_t FormClass[] = L"PratluxForm";

int fail(const std::string &why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

class RemoteBlock {
public:
    RemoteBlock(HANDLE process, SIZE_T size) : m_process(process), m_size(size)
    {
        // The address is taken in the window's process first, then the same
        // one here; another try if this process has it in use.
        for (int tries = 0; tries < 16 && !m_local; ++tries) {
            void *remote = VirtualAllocEx(process, nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (!remote)
                return;
            m_local = VirtualAlloc(remote, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
            if (m_local)
                m_remote = remote;
            else
                VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
    }
    ~RemoteBlock()
    {
        if (m_remote)
            VirtualFreeEx(m_process, m_remote, 0, MEM_RELEASE);
        if (m_local)
            VirtualFree(m_local, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock &) = delete;
    RemoteBlock &operator=(const RemoteBlock &) = delete;

    void *address() const { return m_remote; }
    bool write(const void *data, SIZE_T size)
    {
        SIZE_T written = 0;
        if (!m_remote || size > m_size)
            return false;
        CopyMemory(m_local, data, size);
        return WriteProcessMemory(m_process, m_remote, data, size, &written) && written == size;
    }

private:
    HANDLE m_process;
    SIZE_T m_size;
    void *m_remote = nullptr;
    void *m_local = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    const int dpi = argc == 2 ? std::atoi(argv[1]) : 0;
    if (dpi < 48 || dpi > 960)
        return fail("usage: dpichange <dpi>");

    HWND window = nullptr;
    for (int tries = 0; tries < 200 && !window; ++tries) {
        window = FindWindowW(FormClass, nullptr);
        if (!window)
            Sleep(100);
    }
    if (!window)
        return fail("no window of class PratluxForm");

    RECT now;
    if (!GetWindowRect(window, &now))
        return fail("GetWindowRect failed");
    const UINT before = GetDpiForWindow(window);
    const double ratio = before ? double(dpi) / before : double(dpi) / 96;
    RECT suggested = now;
    suggested.right = now.left + LONG((now.right - now.left) * ratio + 0.5);
    suggested.bottom = now.top + LONG((now.bottom - now.top) * ratio + 0.5);

    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return fail("OpenProcess failed: " + std::to_string(GetLastError()));
    DWORD_PTR result = 0;
    LRESULT sent = 0;
    DWORD start = 0;
    {
        RemoteBlock block(process, sizeof suggested);
        if (!block.write(&suggested, sizeof suggested)) {
            CloseHandle(process);
            return fail("no room for the rectangle in both processes");
        }
        start = GetTickCount();
        sent = SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                                   reinterpret_cast<LPARAM>(block.address()), SMTO_NORMAL, 30000, &result);
    }
    CloseHandle(process);
    if (!sent)
        return fail("WM_DPICHANGED not answered in " + std::to_string(GetTickCount() - start)
                    + " ms: " + std::to_string(GetLastError()));
    std::printf("ok\n");
    std::fflush(stdout);
    return 0;
}
