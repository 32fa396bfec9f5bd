#pragma once

// What assistive technology must find in the window, on every build: the
// window's name and its items in the window's tab order, each with its role,
// its name, whether it can be pressed and whether it shows at start. The
// phrase buttons come from their table; the rest is written out here.

#include "phrasebuttons.h"

#include "forms/accessibility.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace expected {

struct Item {
    forms::AccessibleRole role;
    QString name;
    bool pressable;
    bool shownAtStart;
    int tabIndex;
};

inline QString windowName()
{
    return QStringLiteral("Pratlux v6.9");
}

inline const QString CreditsPicture = QStringLiteral("Om Pratlux, tryck för att visa ljudbordet");
inline const QString Quit = QStringLiteral("Avsluta");
inline const QString About = QStringLiteral("Om Programmet");

inline QList<Item> items()
{
    using forms::AccessibleRole;
    QList<Item> items{
        {AccessibleRole::Picture, CreditsPicture, true, true, 0},
        {AccessibleRole::StaticText, QStringLiteral("Pratlux v6.9"), false, true, 4},
        {AccessibleRole::PushButton, Quit, true, true, 5},
        {AccessibleRole::PushButton, About, true, true, 6},
        {AccessibleRole::StaticText, QStringLiteral("Saker & Ting"), false, true, 23},
        {AccessibleRole::StaticText, QStringLiteral("Händelser, små ord.."), false, true, 40},
        {AccessibleRole::StaticText, QStringLiteral("Övrigt"), false, true, 60},
        {AccessibleRole::StaticText,
         QStringLiteral("Pratlux, är ännu en grym programvara från dem som både har släppt Glimmerfix GPS och "
                        "Mjolkvist. Har ni någon gång använt eller hört Tobbex, så vet ni vad ni har att göra.. "
                        "Ha så trevligt..                  Mvh  - q.r.w.v"),
         false, true, 79},
    };
    for (const PhraseButton &button : phraseButtons)
        items.append({AccessibleRole::PushButton, QString::fromUtf8(button.caption), true, true, button.tabIndex});
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.tabIndex < b.tabIndex; });
    return items;
}

inline QString roleName(forms::AccessibleRole role)
{
    switch (role) {
    case forms::AccessibleRole::Window:
        return QStringLiteral("window");
    case forms::AccessibleRole::PushButton:
        return QStringLiteral("push button");
    case forms::AccessibleRole::StaticText:
        return QStringLiteral("static text");
    case forms::AccessibleRole::Picture:
        return QStringLiteral("picture");
    }
    return QStringLiteral("?");
}

// One line per item, for comparing what a build shows with the table: the
// role, the name, "press" where it can be pressed, and "hidden" where it
// does not show.
inline QString line(forms::AccessibleRole role, const QString &name, bool pressable, bool shown)
{
    return roleName(role) + QLatin1Char('|') + name + (pressable ? QStringLiteral("|press") : QStringLiteral("|"))
           + (shown ? QString() : QStringLiteral("|hidden"));
}

inline QStringList lines()
{
    QStringList lines;
    for (const Item &item : items())
        lines << line(item.role, item.name, item.pressable, item.shownAtStart);
    return lines;
}

} // namespace expected
