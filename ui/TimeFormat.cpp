#include "TimeFormat.h"

#include <QLocale>
#include <QStringList>

namespace quibbet {
namespace {

bool isFieldLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Splits a QLocale time format into runs of one field letter, quoted literals
// and single literal characters.
QStringList tokens(const QString& format) {
    QStringList result;
    for (qsizetype i = 0; i < format.size();) {
        qsizetype end = i + 1;
        if (format[i] == u'\'') {
            end = format.indexOf(u'\'', i + 1);
            end = end < 0 ? format.size() : end + 1;
        } else if (isFieldLetter(format[i])) {
            while (end < format.size() && format[end] == format[i]) ++end;
        }
        result.append(format.mid(i, end - i));
        i = end;
    }
    return result;
}

bool isField(const QString& token, QChar letter) { return token.front() == letter; }

bool isSpace(const QString& token) { return token == u" " || token == u"\u00a0"; }

bool isOpeningBracket(const QString& token) { return token == u"(" || token == u"["; }

}  // namespace

QString longTimeFormat(const QLocale& locale) {
    QStringList parts = tokens(locale.timeFormat(QLocale::LongFormat));

    // Drop the time zone with the brackets around it and the space before it.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!isField(parts[i], u't')) continue;
        qsizetype first = i, last = i;
        if (first > 0 && last + 1 < parts.size() && isOpeningBracket(parts[first - 1])) {
            --first;
            ++last;
        }
        if (first > 0 && isSpace(parts[first - 1])) {
            --first;
        } else if (last + 1 < parts.size() && isSpace(parts[last + 1])) {
            ++last;
        }
        parts.remove(first, last - first + 1);
        i = first - 1;
    }

    QString format;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (isField(part, u'm')) {
            format += QStringLiteral("mm");
        } else if (isField(part, u's')) {
            format += QStringLiteral("ss");
        } else if (isField(part, u'B')) {
            // Qt 6.4 writes the day period "B" literally; the nearest it has
            // is the morning/afternoon designator, set apart by a space.
            format += QStringLiteral("AP");
            if (i + 1 < parts.size() && !isSpace(parts[i + 1])) format += u' ';
        } else {
            format += part;
        }
    }
    return format.trimmed();
}

}  // namespace quibbet
