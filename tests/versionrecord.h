#pragma once

// The Windows version record as the program carries it: a reader for the
// standard version-information layout, and the values the record must hold.
// Read from the compiled resource script and from the built executable alike.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTest>
#include <QtEndian>

namespace versionrecord {

inline quint16 u16(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

inline quint32 u32(const QByteArray &data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

inline qsizetype align4(qsizetype offset)
{
    return (offset + 3) & ~qsizetype(3);
}

// A UTF-16 string ending in a null, starting at offset; offset moves past it.
inline QString readString(const QByteArray &data, qsizetype &offset)
{
    QString text;
    while (offset + 2 <= data.size()) {
        const quint16 unit = u16(data, offset);
        offset += 2;
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// A node of the version record: length, value length, type (1 for text),
// key, then the value and the children, each aligned to four bytes.
struct Node {
    QString key;
    QByteArray value;
    QString text;
    QList<Node> children;
};

inline Node parseNode(const QByteArray &data, qsizetype offset = 0)
{
    Node node;
    if (offset + 6 > data.size())
        return node;
    const qsizetype end = qMin<qsizetype>(offset + u16(data, offset), data.size());
    const int valueLength = u16(data, offset + 2);
    const bool isText = u16(data, offset + 4) == 1;
    qsizetype at = offset + 6;
    node.key = readString(data, at);
    at = align4(at);
    if (isText) {
        const qsizetype units = qMin<qsizetype>(valueLength, (data.size() - at) / 2);
        node.text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData() + at), units);
        while (node.text.endsWith(QChar(0)))
            node.text.chop(1);
        at += 2 * valueLength;
    } else {
        node.value = data.mid(at, valueLength);
        at += valueLength;
    }
    at = align4(at);
    while (at + 6 <= end) {
        const quint16 length = u16(data, at);
        if (length < 6 || at + length > end)
            break;
        node.children.append(parseNode(data, at));
        at = align4(at + length);
    }
    return node;
}

// The fixed part, as its thirteen 32-bit words.
inline constexpr quint32 FixedWords[13] = {
    0xFEEF04BD, 0x00010000,  // signature, structure version
    0x00060006, 0x00000006,  // file version 6.6.0.6
    0x00060006, 0x00000006,  // product version 6.6.0.6
    0, 0,                    // flags mask, flags
    4,                       // 32-bit Windows
    1, 0,                    // application, no subtype
    0, 0,                    // no date
};

inline const QString StringTableKey = QStringLiteral("040904B0");

// The string table, in its order.
inline QList<QPair<QString, QString>> strings()
{
    return {
        {QStringLiteral("Comments"), QStringLiteral("We rule!")},
        {QStringLiteral("CompanyName"), QStringLiteral("q.r.w.v")},
        {QStringLiteral("ProductName"), QStringLiteral("Pratlux")},
        {QStringLiteral("FileVersion"), QStringLiteral("6.06.0006")},
        {QStringLiteral("ProductVersion"), QStringLiteral("6.06.0006")},
        {QStringLiteral("InternalName"), QStringLiteral("Pratlux")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("Pratlux.exe")},
    };
}

inline constexpr quint16 TranslationLanguage = 0x0409;
inline constexpr quint16 TranslationCodePage = 0x04B0;

// The record's parts checked against the values above, each a test's
// verdict (a failure returns at once, as QCOMPARE does).
inline void checkFixedPart(const Node &root)
{
    QCOMPARE(root.key, QStringLiteral("VS_VERSION_INFO"));
    const QByteArray &fixed = root.value;
    QCOMPARE(fixed.size(), 52);
    for (int i = 0; i < 13; ++i)
        QCOMPARE(u32(fixed, 4 * i), FixedWords[i]);
}

inline void checkStringTable(const Node &root)
{
    QCOMPARE(root.children.size(), 2);
    const Node &stringInfo = root.children[0];
    QCOMPARE(stringInfo.key, QStringLiteral("StringFileInfo"));
    QCOMPARE(stringInfo.children.size(), 1);
    const Node &table = stringInfo.children[0];
    QCOMPARE(table.key, StringTableKey);
    QList<QPair<QString, QString>> texts;
    for (const Node &entry : table.children)
        texts.append({entry.key, entry.text});
    QCOMPARE(texts, strings());
}

inline void checkTranslation(const Node &root)
{
    QCOMPARE(root.children.size(), 2);
    const Node &varInfo = root.children[1];
    QCOMPARE(varInfo.key, QStringLiteral("VarFileInfo"));
    QCOMPARE(varInfo.children.size(), 1);
    QCOMPARE(varInfo.children[0].key, QStringLiteral("Translation"));
    const QByteArray &value = varInfo.children[0].value;
    QCOMPARE(value.size(), 4);
    QCOMPARE(u16(value, 0), TranslationLanguage);
    QCOMPARE(u16(value, 2), TranslationCodePage);
}

} // namespace versionrecord
