// The window when memory runs out: an allocation failure injected in the
// middle of a batch ends the batch with "out of memory" in the status line,
// and an exception escaping an event handler is caught by the application's
// guard, told in the status line, and the program goes on.
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdlib>
#include <new>

#include "ui/guarded_application.h"
#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

/// Allocations of more than this many bytes fail while armed.
std::atomic<std::size_t> g_failAbove{0};

}  // namespace

// The test program's allocator: fails large allocations on demand. Every
// form of the plain operators is replaced, so that each allocation and its
// release meet in the same pair (malloc and free).
namespace {

void* Allocate(std::size_t size) {
    const std::size_t limit = g_failAbove.load();
    if (limit != 0 && size > limit) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

class OutOfMemoryTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_captures = std::make_unique<QTemporaryDir>();
        m_w = std::make_unique<WindowUnderTest>(m_program.path());
        m_w->window->show();
        auto* app = static_cast<GuardedApplication*>(QCoreApplication::instance());
        app->SetReporter([this](const QString& text) { m_w->window->ShowStatus(text); });
    }
    void cleanup() {
        g_failAbove = 0;
        static_cast<GuardedApplication*>(QCoreApplication::instance())->SetReporter({});
        m_w.reset();
        m_captures.reset();
    }

    // The listing of 100000 frames takes a block of more than 1.5 MB; that
    // allocation fails, the batch ends, and the next batch reads normally.
    void allocationFailureInTheMiddleOfABatch() {
        const QDir dir(m_captures->path());
        KissCapture big;
        for (int i = 0; i < 100000; ++i) big.HkFrame(1 + i % 4);
        const QString bigPath = big.WriteTo(dir, "big.kss");
        const QString small = KissCapture().Type1({{33, 5}}).WriteTo(dir, "small.kss");

        g_failAbove = 1536 * 1024;
        m_w->OpenThroughDialog({bigPath});
        g_failAbove = 0;
        const QString status = m_w->Text("Text4");
        QVERIFY2(status.startsWith(bigPath + QStringLiteral(": out of memory (0 of 1 files read)")),
                 qPrintable(status));

        m_w->OpenThroughDialog({small});
        QCOMPARE(m_w->Text("Text4"), small);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("5"));
    }

    // What escapes an event handler is told in the status line.
    void guardCatchesWhatEscapesAnEventHandler() {
        QTimer::singleShot(0, m_w->window.get(), [] { throw std::bad_alloc(); });
        QTRY_COMPARE(m_w->Text("Text4"), QStringLiteral("out of memory"));
        QTimer::singleShot(0, m_w->window.get(),
                           [] { throw std::runtime_error("broken invariant"); });
        QTRY_COMPARE(m_w->Text("Text4"), QStringLiteral("broken invariant"));
        // The window goes on: a menu command still works.
        const QString small = KissCapture().Type1().WriteTo(QDir(m_captures->path()), "a.kss");
        m_w->OpenThroughDialog({small});
        QCOMPARE(m_w->Text("Text4"), small);
    }

  private:
    QTemporaryDir m_program;
    std::unique_ptr<QTemporaryDir> m_captures;
    std::unique_ptr<WindowUnderTest> m_w;
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    OutOfMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "out_of_memory_test.moc"
