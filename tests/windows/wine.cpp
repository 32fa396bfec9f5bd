/*
 * Gives the end-to-end tests the shared Wine prefix. open reads the prefix's folder from the
 * record file, and every later call builds on that folder. environment lays the prefix, its home
 * and Wine's quiet settings over a caller's base, for run and startProgram to pass to wine. endAll
 * ends the prefix's processes through wineserver.
 */
#include "wine.h"

#include <QFile>
#include <QTest>

namespace wine {

Prefix::~Prefix()
{
    endAll();
}

QString Prefix::open()
{
    QFile record(qEnvironmentVariable("PRATLUX_WINE_RECORD"));
    if (!record.open(QIODevice::ReadOnly))
        return QStringLiteral("no Wine prefix: %1 is missing (the fixture wine_prefix makes it)").arg(record.fileName());
    // trimmed drops the record's trailing newline, which would otherwise end up inside every path.
    m_folder = QString::fromLocal8Bit(record.readAll()).trimmed();
    if (!QFile::exists(m_folder + QStringLiteral("/prefix/system.reg")))
        return QStringLiteral("no Wine prefix in %1").arg(m_folder);
    // Ends Wine processes left by an earlier test before this test starts any.
    endAll();
    return {};
}

QProcessEnvironment Prefix::environment(const QProcessEnvironment &base) const
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("WINEPREFIX"), m_folder + QStringLiteral("/prefix"));
    environment.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/home"));
    environment.insert(QStringLiteral("WINEARCH"), QStringLiteral("win64"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    return environment;
}

QString Prefix::run(const QStringList &arguments, const QProcessEnvironment &base, int timeoutMs) const
{
    return testsupport::runCommand(QStringLiteral("wine"), arguments, environment(base), nullptr, timeoutMs);
}

void Prefix::endAll() const
{
    // Until open succeeds the folder is empty, so WINEPREFIX would point at /prefix.
    if (m_folder.isEmpty())
        return;
    const QProcessEnvironment environment = this->environment(QProcessEnvironment::systemEnvironment());
    testsupport::runCommand(QStringLiteral("wineserver"), {QStringLiteral("-k")}, environment);
    // -k only asks the server to kill; -w blocks until it has exited, for up to 30 seconds.
    testsupport::runCommand(QStringLiteral("wineserver"), {QStringLiteral("-w")}, environment, nullptr, 30000);
}

QString startProgram(e2e::Pratlux &pratlux, const Prefix &prefix, const QString &program,
                     const QProcessEnvironment &environment, e2e::Pratlux::Wait wait)
{
    QProcessEnvironment full = prefix.environment(environment);
    return pratlux.start(QStringLiteral("wine"), full, {program}, wait);
}

} // namespace wine
