#pragma once
// The silent abort: an operation that has already told the user what went
// wrong unwinds to the nearest event-loop entry without a second message.

#include <QString>
#include <exception>
#include <utility>

class EAbort : public std::exception {
public:
    explicit EAbort(QString message = QStringLiteral("Operation aborted"));
    const char* what() const noexcept override;
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
    QByteArray FWhat;
};

// Raises the silent abort.
[[noreturn]] void Abort();
[[noreturn]] void Abort(const QString& message);

// Runs f at an entry from the event loop (action handler, slot, timer): the
// silent abort ends there, and no exception ever reaches Qt. Returns false
// when f was aborted or failed.
void ReportUnexpectedException(const char* what);

template <class F>
bool CatchAbort(F&& f)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& e) {
        ReportUnexpectedException(e.what());
        return false;
    } catch (...) {
        ReportUnexpectedException("unknown exception");
        return false;
    }
}
