/*
 * Opens and writes the output a path names and words its failures; an OutputError from opening,
 * writing or committing leaves writeOutputFile as an OutputFailure.
 */
#include "OutputMessages.h"

#include "TextCodec.h"

namespace quibbet {

SafeOutput openOutput(const QString& path) {
    // Only the bare name counts: './-' still means a file called '-'.
    if (path == QLatin1String("-")) return SafeOutput::standardOutput();
    return SafeOutput(encodeFileName(path).toStdString());
}

QString outputErrorText(const OutputError& error) {
    const auto shown = [](const std::string& name) {
        return name == "-" ? QStringLiteral("standard output")
                           : shownFileName(decodeFileName(QByteArrayView(name)));
    };
    QString text = error.step() == OutputError::Step::Create
                       ? QStringLiteral("Cannot create file %1: %2")
                       : QStringLiteral("Cannot write file %1: %2");
    // Both values go in with one call, so a '%2' inside the file name is not taken for the second
    // placeholder.
    text = text.arg(shown(error.file()), QString::fromLocal8Bit(error.reason()));
    if (!error.folder().empty()) {
        text +=
            QStringLiteral(" (keeping a copy of its old content in %1)").arg(shown(error.folder()));
    }
    return text;
}

void writeOutputFile(const QString& path, QByteArrayView bytes) {
    try {
        SafeOutput out = openOutput(path);
        out.write(bytes.data(), std::size_t(bytes.size()));
        out.commit();
    } catch (const OutputError& e) {
        throw OutputFailure(e);
    }
}

}  // namespace quibbet
