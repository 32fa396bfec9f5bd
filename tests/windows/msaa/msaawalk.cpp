// The window of the Windows build as a screen reader reaches it through
// MSAA, run under Wine beside the program: the window's client object from
// AccessibleObjectFromWindow, its children's names, roles, states and
// default actions, their default actions done, the focus given, and the
// events the program raises. Commands come one a line on standard input,
// answers go to standard output in UTF-8:
//   attach          finds the window          -> ok | error <why>
//   walk            the window and its items  -> name <name>, item <line>..., end
//   press <name>    does the default action   -> ok | error <why>
//   shown <name>    whether it shows          -> yes | no
//   focus <name>    gives it the focus        -> ok | error <why>
//   events          what was told since       -> event <what>..., end
// An item's line is its role, name, "press" where it has a default action
// and "hidden" where it does not show, between "|".

#include <windows.h>
#include <oleacc.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT CommandMessage = WM_APP + 1;
constexpr wchar_t FormClass[] = L"PratluxForm";

std::string toUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string takeBstr(BSTR text)
{
    std::string utf8 = toUtf8(text);
    SysFreeString(text);
    return utf8;
}

VARIANT childId(LONG id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

const char *roleName(LONG role)
{
    switch (role) {
    case ROLE_SYSTEM_PUSHBUTTON:
        return "push button";
    case ROLE_SYSTEM_STATICTEXT:
        return "static text";
    case ROLE_SYSTEM_GRAPHIC:
        return "picture";
    case ROLE_SYSTEM_CLIENT:
    case ROLE_SYSTEM_WINDOW:
        return "window";
    default:
        return "other";
    }
}

void answer(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct Walker {
    HWND window = nullptr;
    IAccessible *client = nullptr;
    std::vector<std::string> events;

    std::string name(IAccessible *object, LONG id) const
    {
        BSTR text = nullptr;
        return SUCCEEDED(object->get_accName(childId(id), &text)) ? takeBstr(text) : std::string();
    }

    LONG childCount() const
    {
        LONG count = 0;
        return client && SUCCEEDED(client->get_accChildCount(&count)) ? count : 0;
    }

    // The child number of the item named `wanted`, or 0.
    LONG find(const std::string &wanted) const
    {
        for (LONG id = 1; id <= childCount(); ++id) {
            if (name(client, id) == wanted)
                return id;
        }
        return 0;
    }

    std::string attach()
    {
        for (int tries = 0; tries < 200 && !window; ++tries) {
            window = FindWindowW(FormClass, nullptr);
            if (!window)
                Sleep(100);
        }
        if (!window)
            return "error no window of class PratluxForm";
        void *object = nullptr;
        const HRESULT hr = AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible), &object);
        if (FAILED(hr) || !object)
            return "error AccessibleObjectFromWindow failed: " + std::to_string(long(hr));
        client = static_cast<IAccessible *>(object);
        // The interface asked for again by the identifier the libraries
        // define, linked from uuid before oleacc.
        IAccessible *again = nullptr;
        if (FAILED(client->QueryInterface(IID_IAccessible, reinterpret_cast<void **>(&again))) || !again)
            return "error QueryInterface for IID_IAccessible failed";
        again->Release();
        return "ok";
    }

    void walk()
    {
        if (!client) {
            answer("end");
            return;
        }
        answer("name " + name(client, CHILDID_SELF));
        VARIANT role;
        VariantInit(&role);
        if (SUCCEEDED(client->get_accRole(childId(CHILDID_SELF), &role)) && role.vt == VT_I4)
            answer(std::string("role ") + roleName(role.lVal));
        for (LONG id = 1; id <= childCount(); ++id) {
            VariantInit(&role);
            client->get_accRole(childId(id), &role);
            BSTR action = nullptr;
            const bool press = client->get_accDefaultAction(childId(id), &action) == S_OK && takeBstr(action) == "Press";
            answer(std::string("item ") + roleName(role.vt == VT_I4 ? role.lVal : 0) + "|" + name(client, id) + "|"
                   + (press ? "press" : "") + (isShown(id) ? "" : "|hidden"));
        }
        answer("end");
    }

    bool isShown(LONG id) const
    {
        VARIANT state;
        VariantInit(&state);
        return SUCCEEDED(client->get_accState(childId(id), &state)) && state.vt == VT_I4
               && !(state.lVal & STATE_SYSTEM_INVISIBLE);
    }

    std::string press(const std::string &item)
    {
        const LONG id = find(item);
        if (!id)
            return "error no item " + item;
        const HRESULT hr = client->accDoDefaultAction(childId(id));
        return SUCCEEDED(hr) ? "ok" : "error accDoDefaultAction failed: " + std::to_string(long(hr));
    }

    std::string focus(const std::string &item)
    {
        const LONG id = find(item);
        if (!id)
            return "error no item " + item;
        const HRESULT hr = client->accSelect(SELFLAG_TAKEFOCUS, childId(id));
        return hr == S_OK ? "ok" : "error accSelect failed: " + std::to_string(long(hr));
    }

    void run(const std::string &line)
    {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "attach") {
            answer(attach());
        } else if (command == "walk") {
            walk();
        } else if (command == "press") {
            answer(client ? press(argument) : "error not attached");
        } else if (command == "shown") {
            const LONG id = client ? find(argument) : 0;
            answer(id && isShown(id) ? "yes" : "no");
        } else if (command == "focus") {
            answer(client ? focus(argument) : "error not attached");
        } else if (command == "events") {
            for (const std::string &event : events)
                answer("event " + event);
            events.clear();
            answer("end");
        } else {
            answer("error unknown command " + command);
        }
    }
};

Walker *s_walker = nullptr;

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (!s_walker || object != OBJID_CLIENT)
        return;
    IAccessible *accessible = nullptr;
    VARIANT id;
    VariantInit(&id);
    if (FAILED(AccessibleObjectFromEvent(window, object, child, &accessible, &id)) || !accessible)
        return;
    BSTR text = nullptr;
    const std::string name = SUCCEEDED(accessible->get_accName(id, &text)) ? takeBstr(text) : std::string();
    accessible->Release();
    const char *what = event == EVENT_OBJECT_FOCUS ? "focus " : event == EVENT_OBJECT_SHOW ? "shown " : "hidden ";
    const std::string line = what + name;
    if (s_walker->events.empty() || s_walker->events.back() != line)
        s_walker->events.push_back(line);
}

// Reads the commands on a thread of their own, handing each to the main
// thread, whose message loop also receives the events.
DWORD WINAPI readCommands(void *mainThread)
{
    const DWORD thread = DWORD(reinterpret_cast<uintptr_t>(mainThread));
    std::string line;
    while (std::getline(std::cin, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        PostThreadMessageW(thread, CommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    PostThreadMessageW(thread, WM_QUIT, 0, 0);
    return 0;
}

} // namespace

int main()
{
    CoInitialize(nullptr);
    Walker walker;
    s_walker = &walker;
    const DWORD mainThread = GetCurrentThreadId();
    // The message queue exists before the reader posts to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_FOCUS, nullptr, onEvent, 0, 0,
                                         WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    HANDLE reader = CreateThread(nullptr, 0, readCommands, reinterpret_cast<void *>(uintptr_t(mainThread)), 0, nullptr);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == CommandMessage) {
            const std::unique_ptr<std::string> line(reinterpret_cast<std::string *>(message.lParam));
            walker.run(*line);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (reader) {
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
    }
    if (hook)
        UnhookWinEvent(hook);
    if (walker.client)
        walker.client->Release();
    s_walker = nullptr;
    CoUninitialize();
    return 0;
}
