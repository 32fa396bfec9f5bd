// A program whose window fails while it is being built, started the way the
// program starts its own, on either build. It answers the run-time error
// report once it is up and writes the report's title and text to standard
// output.
//
// startfailure bind       a handler bound to a name that matches nothing
// startfailure control    a control asked for that the window does not have
// startfailure preparing  memory running out on the thread that prepares the
//                         fonts and pictures

#include "forms/face.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#if defined(PRATLUX_FACE_WIN32)
#include <windows.h>

#include <thread>
#else
#include <QMessageBox>
#include <QTimer>
#endif

namespace {

const forms::ControlDesc buttons[] = {
    {.name = "Command1", .kind = forms::Kind::PushButton, .width = 1410, .height = 315, .caption = "Ett"},
};

void printReport(const std::string &title, const std::string &text)
{
    std::printf("%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
}

#if defined(PRATLUX_FACE_WIN32)

std::string textOf(HWND window)
{
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(),
                                           int(utf8.size()), nullptr, nullptr)));
    return utf8;
}

BOOL CALLBACK findReport(HWND window, LPARAM found)
{
    wchar_t className[16] = {};
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    GetClassNameW(window, className, 16);
    if (process != GetCurrentProcessId() || std::wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
}

BOOL CALLBACK findText(HWND child, LPARAM found)
{
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (_wcsicmp(className, L"Static") != 0 || GetWindowTextLengthW(child) == 0)
        return TRUE;
    *reinterpret_cast<std::string *>(found) = textOf(child);
    return FALSE;
}

// Waits for the report (a minute at most) on a thread of its own, since the
// report holds the thread that shows it.
void answerReport()
{
    for (int waited = 0; waited < 60000; waited += 10) {
        HWND box = nullptr;
        EnumWindows(findReport, reinterpret_cast<LPARAM>(&box));
        if (box) {
            std::string text;
            EnumChildWindows(box, findText, reinterpret_cast<LPARAM>(&text));
            printReport(textOf(box), text);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return;
        }
        Sleep(10);
    }
}

#else

void answerReport()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) {
        QTimer::singleShot(10, answerReport);
        return;
    }
    printReport(box->windowTitle().toStdString(), box->text().toStdString());
    box->accept();
}

// Looks for the report from the moment the application object exists: a
// failure on the preparing thread comes before the window is built.
void answerReportOnceUp()
{
    QTimer::singleShot(0, answerReport);
}
Q_COREAPP_STARTUP_FUNCTION(answerReportOnceUp)

#endif

const char *s_failure = "";

void runOutOfMemory()
{
    throw std::bad_alloc();
}

} // namespace

class FailingWindow : public forms::Form {
public:
    static const forms::FormDesc &description()
    {
        static const forms::FormDesc desc{
            .name = "Form1", .clientWidth = 3000, .clientHeight = 1500, .children = buttons,
            .prepareAhead = std::strcmp(s_failure, "preparing") == 0 ? runOutOfMemory : nullptr};
        return desc;
    }

    FailingWindow() : Form(description())
    {
        if (std::strcmp(s_failure, "bind") == 0)
            bind("Command9_Click", [] {});
        else if (std::strcmp(s_failure, "control") == 0)
            control("Picture9").setVisible(false);
    }
};

int main(int argc, char *argv[])
{
    s_failure = argc > 1 ? argv[1] : "";
#if defined(PRATLUX_FACE_WIN32)
    std::thread answering(answerReport);
    const int status = forms::start<FailingWindow>(argc, argv, "Pratlux");
    answering.join();
    return status;
#else
    return forms::start<FailingWindow>(argc, argv, "Pratlux");
#endif
}
