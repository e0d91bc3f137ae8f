/*
 * Builds the "Unit(line): exception message: message" text, using FrameworkError's own message
 * when the exception is one, and shows it as a warning box through the message service.
 */
#include "common/reporterror.h"
#include "common/messageservice.h"
#include "engine/errors.h"

namespace kvt {

QString exceptionMessage(const std::exception &e) {
    // dynamic_cast also matches classes derived from FrameworkError; any other exception falls
    // back to what(), read in the local 8-bit encoding.
    if (auto *fe = dynamic_cast<const FrameworkError *>(&e))
        return fe->message();
    return QString::fromLocal8Bit(e.what());
}

QString exceptionClassName(const std::exception &e) {
    if (auto *fe = dynamic_cast<const FrameworkError *>(&e))
        return fe->className();
    return QStringLiteral("Exception");
}

QString composeErrorReport(const QString &unit, int line, const std::exception *error,
                           const QString *message) {
    QString text = QStringLiteral("%1(%2)").arg(unit).arg(line);
    if (error)
        text += QStringLiteral(": ") + exceptionMessage(*error);
    if (message)
        text += QStringLiteral(": ") + *message;
    return text;
}

void ReportError(const QString &unit, int line, const std::exception *error, const QString &message) {
    messages().message(QStringLiteral("Error Message"), composeErrorReport(unit, line, error, &message),
                       MsgIcon::Warning);
}

void ReportError(const QString &unit, int line, const std::exception *error) {
    messages().message(QStringLiteral("Error Message"), composeErrorReport(unit, line, error, nullptr),
                       MsgIcon::Warning);
}

} // namespace kvt
