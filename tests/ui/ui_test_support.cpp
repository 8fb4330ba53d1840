// Helpers of the window tests.
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>

#include "ingest/kiss_writer.h"

namespace sorvane::ui::test {
namespace {

constexpr int kHkLength = 51;
constexpr int kTypePosition = 18;  // the type byte stands at 18, 19 and 20

}  // namespace

// In the capture form, the opening 0xC0 is written once, before any frame; the standard form
// starts empty and gets its frame ends from AppendKissFrame for each frame.
KissCapture::KissCapture(ingest::KissForm form) : m_form(form) {
    if (form == ingest::KissForm::Capture) m_bytes.push_back(0xC0);  // the opening frame end
}

// Every builder method ends here, so the chosen form decides how every frame is wrapped, and
// frames land in call order. Each call returns the same capture so calls can be chained.
KissCapture& KissCapture::Frame(const std::vector<std::uint8_t>& frame) {
    if (m_form == ingest::KissForm::Capture) {
        ingest::AppendCaptureChunk(m_bytes, frame);
    } else {
        ingest::AppendKissFrame(m_bytes, frame);
    }
    return *this;
}

KissCapture& KissCapture::Timestamp(const std::string& text) {
    return Frame(ingest::TextTimestampFrame(text));
}

// Positions are counted from 1, so position p is stored at index p - 1. For example, type 1 fills
// indexes 17, 18 and 19 with 1. The caller's bytes are applied after the type, so they can
// overwrite the type bytes as well.
KissCapture& KissCapture::HkFrame(int type, const std::map<int, std::uint8_t>& bytes) {
    std::vector<std::uint8_t> frame(kHkLength, 0);
    for (int p = kTypePosition; p <= kTypePosition + 2; ++p) {
        frame[static_cast<std::size_t>(p - 1)] = static_cast<std::uint8_t>(type);
    }
    for (const auto& [position, value] : bytes)
        frame[static_cast<std::size_t>(position - 1)] = value;
    return Frame(frame);
}

// The defaults go into the map first and the caller's bytes replace them one position at a time.
// Positions the caller does not name keep their default.
KissCapture& KissCapture::Type1(const std::map<int, std::uint8_t>& bytes) {
    std::map<int, std::uint8_t> all = {{23, 19}, {24, 1}, {25, 22}, {26, 8}, {27, 5}, {28, 9}};
    for (const auto& [position, value] : bytes) all[position] = value;
    return HkFrame(1, all);
}

// A file that cannot be opened stops the whole test program through qFatal. The QFile closes and
// flushes when it leaves scope.
QString KissCapture::WriteTo(const QDir& folder, const QString& name) const {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<qint64>(m_bytes.size()));
    return path;
}

// Each call is counted and its request kept, even when it cancels. Answers are used up in queue
// order, one per call.
std::optional<QStringList> ScriptedChooser::ChooseCaptures(QWidget*,
                                                           const ChooserRequest& request) {
    ++calls;
    lastRequest = request;
    if (answers.isEmpty()) return std::nullopt;
    const QStringList answer = answers.takeFirst();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
}

// Settings are cleared before the window is built, so the only stored value it can read is the
// archiving flag set here.
WindowUnderTest::WindowUnderTest(const QString& programFolder, bool archiving) {
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("archive/enabled"), archiving);
    auto chooserOwned = std::make_unique<ScriptedChooser>();
    auto keysOwned = std::make_unique<HeldKeys>();
    // The raw pointers are taken before the move, while the local owners still hold the objects.
    chooser = chooserOwned.get();
    keys = keysOwned.get();
    window =
        std::make_unique<MainWindow>(programFolder, std::move(chooserOwned), std::move(keysOwned));
}

// Looks up the control by object name and tries a line edit, then a label, then a button. A
// missing name or any other kind of control stops the program.
QString WindowUnderTest::Text(const QString& name) const {
    QObject* control = window->findChild<QObject*>(name);
    if (auto* line = qobject_cast<QLineEdit*>(control)) return line->text();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    qFatal("no text control %s", qPrintable(name));
}

void WindowUnderTest::Trigger(const QString& actionName) const {
    Find<QAction>(actionName)->trigger();
    // A command that reads a batch is done once the batch is on show.
    if (!window->WaitForBatch()) qFatal("the batch did not end");
}

// The answer is queued before the command runs, so the chooser hands it back when the open command
// asks for files.
void WindowUnderTest::OpenThroughDialog(const QStringList& paths) const {
    chooser->answers.push_back(paths);
    Trigger(QStringLiteral("MenuFileOpen"));
}

QString Indexed(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(index);
}

// An unreadable file and an empty file both give an empty array.
QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace sorvane::ui::test
