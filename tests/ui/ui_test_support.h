// Helpers of the window tests: KISS captures built byte by byte, a file chooser
// and a key state that answer as the test says, and lookups by object name.
#pragma once

#include <QDir>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ingest/kiss_writer.h"
#include "ui/file_chooser.h"
#include "ui/key_state.h"
#include "ui/main_window.h"

namespace sorvane::ui::test {

/// A KISS capture: frames are escaped, followed by their extra byte and a frame
/// end; or, in the standard form, each frame escaped between two frame ends.
class KissCapture {
  public:
    explicit KissCapture(ingest::KissForm form = ingest::KissForm::Capture);
    /// A command-9 frame carrying the reception time.
    KissCapture& Timestamp(const std::string& text);
    /// A 51-byte HK frame of `type`; `bytes` sets frame positions (1 to 51) to values.
    KissCapture& HkFrame(int type, const std::map<int, std::uint8_t>& bytes = {});
    /// A type-1 HK frame with the on-board time 2019/01/22 08:05:09 and these bytes.
    KissCapture& Type1(const std::map<int, std::uint8_t>& bytes = {});
    /// Any frame, given whole (position 1 first).
    KissCapture& Frame(const std::vector<std::uint8_t>& frame);
    /// Writes the capture; returns the path.
    QString WriteTo(const QDir& folder, const QString& name) const;

  private:
    ingest::KissForm m_form;
    std::vector<std::uint8_t> m_bytes;
};

/// Answers the open command with the queued choices; an empty choice or an
/// empty queue cancels.
class ScriptedChooser : public FileChooser {
  public:
    std::optional<QStringList> ChooseCaptures(QWidget*, const ChooserRequest& request) override;
    QList<QStringList> answers;
    int calls = 0;
    ChooserRequest lastRequest;  ///< what the last call asked for
};

/// Shift or the right mouse button held, as the test says.
class HeldKeys : public KeyState {
  public:
    bool PairRequested() const override { return held; }
    bool held = false;
};

/// The window under test with its stand-ins. The test program's own settings
/// start empty; archiving is on only when the test asks for it.
struct WindowUnderTest {
    explicit WindowUnderTest(const QString& programFolder, bool archiving = false);
    std::unique_ptr<MainWindow> window;
    ScriptedChooser* chooser;
    HeldKeys* keys;

    template <typename T>
    T* Find(const QString& name) const {
        T* found = window->findChild<T*>(name);
        if (found == nullptr) qFatal("no control %s", qPrintable(name));
        return found;
    }
    /// Text of a value box, caption of a selector and so on, by object name.
    QString Text(const QString& name) const;
    /// Runs a menu command by the object name of its action; a batch it
    /// starts is read and on show when this returns.
    void Trigger(const QString& actionName) const;
    /// Opens `paths` through the open command's dialog.
    void OpenThroughDialog(const QStringList& paths) const;
};

/// Object name of an indexed control, e.g. Indexed("Text1", 5) = "Text1_5".
QString Indexed(const char* name, int index);

/// Content of a file, or an empty array when it cannot be read.
QByteArray FileContent(const QString& path);

}  // namespace sorvane::ui::test
