#pragma once

#include <QString>

class QLocale;

namespace quibbet {

// The locale's long time format as the status bar shows it: the hour as the
// locale writes it, two-digit minutes and seconds, the morning/afternoon
// designator where the locale uses one, and no time zone.
QString longTimeFormat(const QLocale& locale);

}  // namespace quibbet
