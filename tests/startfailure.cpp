// A program whose window fails while it is being built, started the way the
// program starts its own. It answers the run-time error report once it is up
// and writes the report's title and text to standard output.
//
// startfailure bind     a handler bound to a name that matches nothing
// startfailure control  a control asked for that the window does not have

#include "forms/face.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char *s_failure = "";

void answerReport()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) {
        QTimer::singleShot(10, answerReport);
        return;
    }
    std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
    std::fflush(stdout);
    box->accept();
}

const forms::ControlDesc buttons[] = {
    {.name = "Command1", .kind = forms::Kind::PushButton, .width = 1410, .height = 315, .caption = "Ett"},
};

} // namespace

class FailingWindow : public forms::Form {
public:
    static const forms::FormDesc &description()
    {
        static const forms::FormDesc desc{.name = "Form1", .clientWidth = 3000, .clientHeight = 1500,
                                          .children = buttons};
        return desc;
    }

    FailingWindow() : Form(description())
    {
        QTimer::singleShot(0, answerReport);
        if (std::strcmp(s_failure, "bind") == 0)
            bind("Command9_Click", [] {});
        else if (std::strcmp(s_failure, "control") == 0)
            control("Picture9").setVisible(false);
    }
};

int main(int argc, char *argv[])
{
    s_failure = argc > 1 ? argv[1] : "";
    return forms::start<FailingWindow>(argc, argv, "Pratlux");
}
