// The application object with the guard at the top of event handling.
#include "ui/guarded_application.h"

#include <cstdio>
#include <exception>
#include <new>

namespace sorvane::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void GuardedApplication::SetReporter(std::function<void(const QString&)> reporter) {
    m_reporter = std::move(reporter);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        Report(QStringLiteral("out of memory"));
    } catch (const std::exception& e) {
        Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(QStringLiteral("unexpected error"));
    }
    return false;
}

void GuardedApplication::Report(const QString& text) {
    // Reporting must not throw again: the status line may need memory too.
    try {
        if (m_reporter) {
            m_reporter(text);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "sorvane-hk: %s\n", text.toLocal8Bit().constData());
}

}  // namespace sorvane::ui
