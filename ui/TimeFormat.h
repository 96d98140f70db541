#pragma once

#include <QLocale>
#include <QString>

class QTime;

namespace quibbet {

// The pieces the status bar's time is built from, taken from the region's
// short time format.
struct LongTimeFormat {
    QLocale locale;     // its digits and its morning/afternoon designators
    QString separator;  // between the hour, the minutes and the seconds
    bool twelveHour = false;
    bool leadingZero = false;  // on an hour below 10
    bool designatorFirst = false;
};

LongTimeFormat longTimeFormat(const QLocale& locale);

// The hour, then two-digit minutes and seconds joined by the separator; on a
// 12-hour clock the hour runs from 1 to 12 and the designator stands after the
// time or before it, set apart by a space.
QString longTimeText(const LongTimeFormat& format, const QTime& time);

}  // namespace quibbet
