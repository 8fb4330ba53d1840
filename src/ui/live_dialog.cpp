// The dialog of "Listen to TNC…".
#include "ui/live_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "ui/app_identity.h"

namespace sorvane::ui {
namespace {

// Keys of the remembered fields.
const char* const kKindKey = "live/kind";  // "tcp" or "serial"
const char* const kHostKey = "live/host";
const char* const kPortKey = "live/port";
const char* const kDeviceKey = "live/device";
const char* const kBaudKey = "live/baud";
const char* const kFolderKey = "live/folder";

const char* const kDefaultDevice = "/dev/ttyUSB0";
// The baud list only offers common rates; the combo box is editable, so Request accepts any
// positive whole number typed there.
constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

// The fallback folder is only named here, not created; PrepareRecordingFolder creates it when
// Start is pressed.
QString DefaultRecordingFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return UserDataFolder() + QStringLiteral("/recordings");
}

// The checks run in order and the first failure is returned: a non-folder at the path, then a
// missing folder that mkpath (which also makes missing parent folders) cannot create, then a probe
// file that cannot be opened.
QString PrepareRecordingFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) return QStringLiteral("%1 is not a folder").arg(folder);
    if (!info.exists() && !QDir().mkpath(folder)) {
        return QStringLiteral("%1 cannot be created").arg(folder);
    }
    // A probe file tells what permission bits alone do not (read-only
    // mounts, full disks, access lists).
    QTemporaryFile probe(folder + QStringLiteral("/.sorvane-hk-probe-XXXXXX"));
    // QTemporaryFile removes the probe when it goes out of scope, so a successful check leaves
    // nothing in the folder.
    if (!probe.open()) {
        return QStringLiteral("%1 cannot be written to: %2").arg(folder, probe.errorString());
    }
    // An empty text means recording can start; callers test isEmpty().
    return {};
}

LiveDialog::LiveDialog(QSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName(QStringLiteral("LiveDialog"));
    setWindowTitle(QStringLiteral("Listen to TNC"));

    m_tcp = new QRadioButton(QStringLiteral("KISS over TCP"), this);
    m_tcp->setObjectName(QStringLiteral("LiveTcp"));
    m_serial = new QRadioButton(QStringLiteral("KISS over a serial port"), this);
    m_serial->setObjectName(QStringLiteral("LiveSerial"));
    m_host = new QLineEdit(settings.value(kHostKey, QStringLiteral("127.0.0.1")).toString(), this);
    m_host->setObjectName(QStringLiteral("LiveHost"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("LivePort"));
    // The range keeps the port within 1..65535, so the uint16_t cast in Request never wraps.
    m_port->setRange(1, 65535);
    m_port->setValue(settings.value(kPortKey, int{live::kDefaultKissPort}).toInt());
    m_device = new QComboBox(this);
    m_device->setObjectName(QStringLiteral("LiveDevice"));
    m_device->setEditable(true);
    // Only ports the system reports are listed; a remembered or typed device still shows, because
    // setCurrentText on an editable combo sets its edit text.
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        m_device->addItem(port.systemLocation());
    }
    m_device->setCurrentText(
        settings.value(kDeviceKey, QString::fromLatin1(kDefaultDevice)).toString());
    m_baud = new QComboBox(this);
    m_baud->setObjectName(QStringLiteral("LiveBaud"));
    m_baud->setEditable(true);
    for (const int baud : kBaudRates) m_baud->addItem(QString::number(baud));
    m_baud->setCurrentText(settings.value(kBaudKey, live::kDefaultBaud).toString());
    m_folder = new QLineEdit(settings.value(kFolderKey, DefaultRecordingFolder()).toString(), this);
    m_folder->setObjectName(QStringLiteral("LiveFolder"));
    auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), this);
    connect(browse, &QPushButton::clicked, this, &LiveDialog::ChooseFolder);

    // Anything but the stored text "serial", including no stored value, selects TCP.
    const bool serial = settings.value(kKindKey).toString() == QLatin1String("serial");
    (serial ? m_serial : m_tcp)->setChecked(true);

    auto* tcpRow = new QHBoxLayout;
    tcpRow->addWidget(m_host, 1);
    tcpRow->addWidget(m_port);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(m_device, 1);
    serialRow->addWidget(m_baud);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* start = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("LiveStart"));
    start->setDefault(true);
    // Pressing Start while Request() is empty does nothing, and the dialog stays open. The folder
    // check runs only after the fields are complete. It may create the folder even if the user
    // then declines.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!Request()) return;
        // This is stored before accept() so that the second Request() call in Ask carries the
        // reason to LiveCommand.
        m_notRecording = PrepareRecordingFolder(m_folder->text().trimmed());
        if (!m_notRecording.isEmpty()) {
            const auto answer = QMessageBox::warning(
                this, QStringLiteral("Listen to TNC"),
                QStringLiteral("Nothing can be recorded: %1.\n\nListen without recording?")
                    .arg(m_notRecording),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // Answering No (the default) keeps the dialog open; the next Start checks the folder
            // again and overwrites m_notRecording.
            if (answer != QMessageBox::Yes) return;
        }
        Remember();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(m_tcp);
    form->addRow(QStringLiteral("Host and port:"), tcpRow);
    form->addRow(m_serial);
    form->addRow(QStringLiteral("Device and baud:"), serialRow);
    form->addRow(QStringLiteral("Recording folder:"), folderRow);
    form->addRow(buttons);
}

std::optional<LiveRequest> LiveDialog::Request() const {
    LiveRequest request;
    request.folder = m_folder->text().trimmed();
    // The folder is required for both kinds of link, even when the user will listen without
    // recording.
    if (request.folder.isEmpty()) return std::nullopt;
    request.notRecording = m_notRecording;
    if (m_tcp->isChecked()) {
        const QString host = m_host->text().trimmed();
        if (host.isEmpty()) return std::nullopt;
        request.endpoint.host = host.toStdString();
        request.endpoint.port = static_cast<std::uint16_t>(m_port->value());
        return request;
    }
    bool ok = false;
    const int baud = m_baud->currentText().toInt(&ok);
    const QString device = m_device->currentText().trimmed();
    // A baud of "96OO" fails toInt and a baud of "0" fails the sign test; either leaves the
    // request empty.
    if (!ok || baud <= 0 || device.isEmpty()) return std::nullopt;
    request.endpoint.kind = live::LinkEndpoint::Kind::Serial;
    request.endpoint.device = device.toStdString();
    request.endpoint.baud = baud;
    return request;
}

std::optional<LiveRequest> LiveDialog::Ask(QSettings& settings, QWidget* parent) {
    LiveDialog dialog(settings, parent);
    // Accepted is reached only through the Start handler, after Request() succeeded on the same
    // fields, so this call returns a request.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Request();
}

// Remember runs only after Request() succeeded. The baud stored is therefore a positive number,
// and "tcp"/"serial" matches what the constructor reads back.
void LiveDialog::Remember() const {
    m_settings.setValue(kKindKey,
                        m_tcp->isChecked() ? QStringLiteral("tcp") : QStringLiteral("serial"));
    m_settings.setValue(kHostKey, m_host->text().trimmed());
    m_settings.setValue(kPortKey, m_port->value());
    m_settings.setValue(kDeviceKey, m_device->currentText().trimmed());
    m_settings.setValue(kBaudKey, m_baud->currentText().toInt());
    m_settings.setValue(kFolderKey, m_folder->text().trimmed());
}

void LiveDialog::ChooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Recording folder"), m_folder->text());
    // An empty result means the chooser was cancelled, so the field keeps its text.
    if (!folder.isEmpty()) m_folder->setText(folder);
}

}  // namespace sorvane::ui
