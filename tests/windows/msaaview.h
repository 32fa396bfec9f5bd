#pragma once

#include "accessibleview.h"
#include "process.h"
#include "wine.h"

namespace e2e {

// The window of the Windows build through MSAA, walked by a client of ours
// (msaa/msaawalk.cpp) that runs under Wine in the program's prefix and is
// driven a command a line.
class MsaaView : public AccessibleView {
public:
    explicit MsaaView(const wine::Prefix &prefix) : m_prefix(prefix) {}

    QString open(const Desktop &desktop) override;
    // Windows has no bus to give: MSAA reaches every program.
    QProcessEnvironment environment() const override { return {}; }
    QString attach(Pratlux &pratlux) override;
    Walk walk(QString &error) override;
    QString press(const QString &name) override;
    bool isShown(const QString &name) override;
    QString focus(const QString &name) override;
    QStringList events() override;

private:
    // Sends a command and reads the answer up to the line that ends it
    // (one line, or the lines up to "end").
    QStringList ask(const QString &command, bool untilEnd = false);
    QString answerOf(const QStringList &lines) const;

    const wine::Prefix &m_prefix;
    QProcessEnvironment m_environment;
    testsupport::ChildProcess m_walker;
};

} // namespace e2e
