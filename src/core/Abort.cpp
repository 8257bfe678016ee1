/*
 * Throws the exception that CatchAbort ends silently, and logs the unexpected ones.
 */
#include "Abort.h"

#include <QDebug>

EAbort::EAbort(QString message)
    : FMessage(std::move(message)), FWhat(FMessage.toUtf8())
{
}

const char* EAbort::what() const noexcept
{
    // Points into FWhat, so it is valid only while this exception lives.
    return FWhat.constData();
}

void Abort()
{
    throw EAbort();
}

void Abort(const QString& message)
{
    throw EAbort(message);
}

void ReportUnexpectedException(const char* what)
{
    qWarning("Unexpected error: %s", what);
}
