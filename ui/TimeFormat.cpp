#include "TimeFormat.h"

#include <QTime>
#include <algorithm>

namespace quibbet {
namespace {

bool isFieldLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A QLocale time format as runs of one field letter, quoted literals and
// single literal characters.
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

// The literal text a token stands for.
QString literal(const QString& token) {
    if (!token.startsWith(u'\'')) return token;
    if (token == u"''") return QStringLiteral("'");
    QString text = token.mid(1);
    if (text.endsWith(u'\'')) text.chop(1);
    return text.replace(QStringLiteral("''"), QStringLiteral("'"));
}

bool isHour(const QString& token) { return token.front() == u'h' || token.front() == u'H'; }

// "A", "a", "AP", "ap", and the day period "B" that Qt writes as it stands.
bool isDesignator(const QString& token) {
    const QChar c = token.front();
    return c == u'a' || c == u'A' || c == u'B';
}

// The separator a region's text between the hour and the minutes stands for.
// Some regions put a word there ("HH 'h' mm"), which is no separator: their
// own separator character is taken where the text holds one, ":" otherwise.
QString separatorIn(const QString& between) {
    if (between.isEmpty()) return QStringLiteral(":");
    if (std::none_of(between.begin(), between.end(), [](QChar c) { return c.isLetter(); })) {
        return between;
    }
    for (const QChar c : between) {
        if (!c.isLetter() && !c.isSpace() && !c.isMark()) return QString(c);
    }
    return QStringLiteral(":");
}

QString twoDigits(const QLocale& locale, int value) {
    const QString digits = locale.toString(value);
    return value < 10 ? locale.zeroDigit() + digits : digits;
}

}  // namespace

LongTimeFormat longTimeFormat(const QLocale& locale) {
    LongTimeFormat format;
    format.locale = locale;
    format.separator = QStringLiteral(":");
    const QStringList parts = tokens(locale.timeFormat(QLocale::ShortFormat));

    qsizetype hour = -1, designator = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (hour < 0 && isHour(parts[i])) hour = i;
        if (designator < 0 && isDesignator(parts[i])) designator = i;
    }
    if (hour < 0) return format;
    // What stands between the hour and the minutes.
    QString separator;
    for (qsizetype i = hour + 1; i < parts.size() && parts[i].front() != u'm'; ++i) {
        separator += literal(parts[i]);
    }
    format.separator = separatorIn(separator);
    format.leadingZero = parts[hour].size() >= 2;
    format.twelveHour = parts[hour].front() == u'h' && designator >= 0;
    format.designatorFirst = format.twelveHour && designator < hour;
    return format;
}

QString longTimeText(const LongTimeFormat& format, const QTime& time) {
    const QLocale& locale = format.locale;
    int hour = time.hour();
    if (format.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
    const QString text = (format.leadingZero ? twoDigits(locale, hour) : locale.toString(hour)) +
                         format.separator + twoDigits(locale, time.minute()) + format.separator +
                         twoDigits(locale, time.second());
    if (!format.twelveHour) return text;
    const QString designator = time.hour() < 12 ? locale.amText() : locale.pmText();
    return format.designatorFirst ? designator + u' ' + text : text + u' ' + designator;
}

}  // namespace quibbet
