// The application object of the window: one guard at the top of event
// handling. An exception that escapes an event handler (memory running out, a
// broken invariant) is reported in a line of text and the program goes on
// with what it has, instead of ending.
#pragma once

#include <QApplication>
#include <functional>

namespace sorvane::ui {

class GuardedApplication : public QApplication {
  public:
    GuardedApplication(int& argc, char** argv);

    /// Where a caught exception is told: "out of memory" for an allocation
    /// that failed, otherwise the exception's own text. Until one is set, the
    /// text goes to standard error.
    void SetReporter(std::function<void(const QString&)> reporter);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    void Report(const QString& text);

    std::function<void(const QString&)> m_reporter;
};

}  // namespace sorvane::ui
