// A program that starts as quibbet-cli --version could: QtCore alone, an
// application object, its version printed.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    std::printf("quibbet-cli %s\n", qPrintable(QCoreApplication::applicationVersion()));
    return 0;
}
