// Tests of "Open KISS Stream": a standard KISS stream shows the records its
// capture-form twin shows, the status line gives the counts, and a standard
// stream opened with "Open KISS File" gets the hint.
#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include "ui_test_support.h"

using namespace sorvane::ui;
using namespace sorvane::ui::test;

namespace {

constexpr int kChannel5 = 33;  // "Battery Status", one byte

/// The same frames in the form asked for: a timestamp, two type-1 frames and a
/// type-3 frame, one byte of which needs an escape.
KissCapture Frames(sorvane::ingest::KissForm form) {
    KissCapture capture(form);
    capture.Timestamp("2024-05-01 10:11:12").Type1({{kChannel5, 0xC0}}).Type1({{kChannel5, 7}});
    capture.HkFrame(3, {{25, 5}});
    return capture;
}

QStringList ValueTexts(const WindowUnderTest& w) {
    QStringList texts;
    for (int channel = 0; channel < 69; ++channel) texts << w.Text(Indexed("Text1", channel));
    return texts << w.Text("Text2") << w.Text("Label3");
}

}  // namespace

class OpenStreamTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_captures = std::make_unique<QTemporaryDir>();
        QVERIFY(m_captures->isValid());
        m_w = std::make_unique<WindowUnderTest>(m_program.path());
        m_w->window->show();
    }
    void cleanup() {
        m_w.reset();
        m_captures.reset();
    }

    void menuItemFollowsOpenKissFile() {
        auto* menu = m_w->Find<QMenu>("MnuFile");
        const QList<QAction*> actions = menu->actions();
        QVERIFY(actions.size() >= 2);
        QCOMPARE(actions[0]->objectName(), QStringLiteral("MenuFileOpen"));
        QCOMPARE(actions[1]->objectName(), QStringLiteral("MenuFileOpenStream"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Open KISS Stream"));
        m_w->Trigger("MenuFileOpenStream");
        QCOMPARE(m_w->chooser->lastRequest.nameFilters,
                 (QStringList{"KISS Streams (*.kiss *.kss)", "All Files (*)"}));
    }

    void streamShowsWhatItsCaptureFormShows() {
        const QDir dir(m_captures->path());
        const QString capture = Frames(sorvane::ingest::KissForm::Capture).WriteTo(dir, "pass.kss");
        const QString stream =
            Frames(sorvane::ingest::KissForm::Standard).WriteTo(dir, "pass.kiss");
        m_w->OpenThroughDialog({capture});
        QCOMPARE(m_w->Text("Text4"), capture);  // a healthy capture keeps the path alone
        const QStringList fromCapture = ValueTexts(*m_w);

        m_w->chooser->answers.push_back({stream});
        m_w->Trigger("MenuFileOpenStream");
        QCOMPARE(ValueTexts(*m_w), fromCapture);
        QCOMPARE(m_w->Text("Text1_5"), QStringLiteral("192"));
        QCOMPARE(
            m_w->Text("Text4"),
            stream + QStringLiteral(" \u00b7 3 frames, 1 timestamps; records: type 1 2, type 2 0, "
                                    "type 3 1, type 4 0; skipped frames 0, framing anomalies "
                                    "0, unfinished frames 0"));
    }

    void streamOpenedAsCaptureGetsTheHint() {
        const QDir dir(m_captures->path());
        const QString stream =
            Frames(sorvane::ingest::KissForm::Standard).WriteTo(dir, "pass.kiss");
        m_w->OpenThroughDialog({stream});
        QCOMPARE(m_w->Text("Text4"),
                 stream + QStringLiteral(" \u00b7 3 of 3 frames look like standard KISS; read them "
                                         "with \"Open KISS Stream\" in the File menu"));
    }

  private:
    QTemporaryDir m_program;
    std::unique_ptr<QTemporaryDir> m_captures;
    std::unique_ptr<WindowUnderTest> m_w;
};

QTEST_MAIN(OpenStreamTest)
#include "open_stream_test.moc"
