// The station dialog.
#include "ui/share/station_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane::ui {
namespace {

// Each field gets an object name, which lets it be found by name with findChild.
QLineEdit* Field(const char* name, const QString& text, const QString& placeholder,
                 QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    return field;
}

// Items are checkable for the on/off switch and editable, so a URL can be corrected in place;
// Fields reads both the text and the check state back.
QListWidgetItem* ServerItem(const SidsServerEntry& server) {
    auto* item = new QListWidgetItem(server.url);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setCheckState(server.enabled ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace

// All fields are filled from the stored settings and the password file; nothing is written until
// accept succeeds.
StationDialog::StationDialog(QString passwordPath, QWidget* parent)
    : QDialog(parent), m_passwordPath(std::move(passwordPath)) {
    setWindowTitle(QStringLiteral("Station"));
    setObjectName(QStringLiteral("StationDialog"));
    const ShareSettings share = LoadShareSettings();

    auto* station = new QGroupBox(QStringLiteral("Station"), this);
    auto* stationForm = new QFormLayout(station);
    m_callsign = Field("StationCallsign", share.callsign, QStringLiteral("e.g. DL1ABC"), station);
    m_latitude = Field("StationLatitude", share.latitude,
                       QStringLiteral("decimal degrees, north positive"), station);
    m_longitude = Field("StationLongitude", share.longitude,
                        QStringLiteral("decimal degrees, east positive"), station);
    m_noradId = Field("StationNoradId", share.noradId,
                      QStringLiteral("the satellite's catalogue number"), station);
    stationForm->addRow(QStringLiteral("Callsign:"), m_callsign);
    stationForm->addRow(QStringLiteral("Latitude:"), m_latitude);
    stationForm->addRow(QStringLiteral("Longitude:"), m_longitude);
    stationForm->addRow(QStringLiteral("NORAD number:"), m_noradId);

    auto* sids = new QGroupBox(QStringLiteral("SiDS telemetry servers"), this);
    auto* sidsLayout = new QVBoxLayout(sids);
    m_servers = new QListWidget(sids);
    m_servers->setObjectName(QStringLiteral("SidsServers"));
    // The list is at most six text lines tall.
    m_servers->setMaximumHeight(m_servers->fontMetrics().height() * 6);
    for (const SidsServerEntry& server : share.servers) m_servers->addItem(ServerItem(server));
    auto* addRow = new QHBoxLayout;
    m_newServer =
        Field("SidsNewServer", {}, QStringLiteral("https://server.example/api/telemetry/"), sids);
    auto* add = new QPushButton(QStringLiteral("Add"), sids);
    add->setObjectName(QStringLiteral("SidsAdd"));
    auto* remove = new QPushButton(QStringLiteral("Remove"), sids);
    remove->setObjectName(QStringLiteral("SidsRemove"));
    addRow->addWidget(m_newServer, 1);
    addRow->addWidget(add);
    addRow->addWidget(remove);
    sidsLayout->addWidget(m_servers);
    sidsLayout->addLayout(addRow);
    sidsLayout->addWidget(
        new QLabel(QStringLiteral("Live frames go to the servers switched on; a batch that was "
                                  "read goes only with \u201cShare Batch\u2026\u201d."),
                   sids));
    connect(add, &QPushButton::clicked, this, &StationDialog::AddServer);
    // Pressing Return in the new-server field adds the server just as the Add button does.
    connect(m_newServer, &QLineEdit::returnPressed, this, &StationDialog::AddServer);
    connect(remove, &QPushButton::clicked, this, &StationDialog::RemoveServer);

    auto* mqtt = new QGroupBox(QStringLiteral("MQTT broker"), this);
    auto* mqttForm = new QFormLayout(mqtt);
    m_mqttEnabled = new QCheckBox(QStringLiteral("Publish every record"), mqtt);
    m_mqttEnabled->setObjectName(QStringLiteral("MqttEnabled"));
    m_mqttEnabled->setChecked(share.mqttEnabled);
    m_mqttUrl =
        Field("MqttUrl", share.mqttUrl, QStringLiteral("mqtt://[user@]host[:port][/prefix]"), mqtt);
    // The password is read from its file (empty when there is none) and shown masked.
    m_mqttPassword = Field("MqttPassword", ReadMqttPassword(m_passwordPath), {}, mqtt);
    m_mqttPassword->setEchoMode(QLineEdit::Password);
    mqttForm->addRow(m_mqttEnabled);
    mqttForm->addRow(QStringLiteral("URL:"), m_mqttUrl);
    mqttForm->addRow(QStringLiteral("Password:"), m_mqttPassword);

    // The label stays empty until accept finds a problem, and then shows it in red while the
    // dialog stays open.
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("StationProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("StationSave"));
    // Save emits accepted, which reaches the overridden accept, so the checks run before the
    // dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &StationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(station);
    layout->addWidget(sids);
    layout->addWidget(mqtt);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // The dialog is 520 pixels wide and as tall as its layout needs.
    resize(520, sizeHint().height());
}

// Every text is trimmed, so the settings that are checked and saved hold trimmed values.
ShareSettings StationDialog::Fields() const {
    ShareSettings share;
    share.callsign = m_callsign->text().trimmed();
    share.latitude = m_latitude->text().trimmed();
    share.longitude = m_longitude->text().trimmed();
    share.noradId = m_noradId->text().trimmed();
    for (int i = 0; i < m_servers->count(); ++i) {
        const QListWidgetItem* item = m_servers->item(i);
        share.servers.append({item->text().trimmed(), item->checkState() == Qt::Checked});
    }
    share.mqttUrl = m_mqttUrl->text().trimmed();
    share.mqttEnabled = m_mqttEnabled->isChecked();
    return share;
}

void StationDialog::AddServer() {
    const QString url = m_newServer->text().trimmed();
    // Blank input is ignored; a new server starts switched on, and the field is cleared for the
    // next URL.
    if (url.isEmpty()) return;
    m_servers->addItem(ServerItem({url, true}));
    m_newServer->clear();
}

// Deleting the item takes it out of the list; when no item is current, currentItem is null and the
// delete does nothing.
void StationDialog::RemoveServer() { delete m_servers->currentItem(); }

// The fields are checked first, so invalid fields write nothing. The password is written before
// the settings, so a password failure leaves the stored settings unchanged; in both cases the
// message is shown and the dialog stays open.
void StationDialog::accept() {
    const ShareSettings share = Fields();
    if (auto problem = CheckShareSettings(share)) {
        m_problem->setText(*problem);
        return;
    }
    if (auto problem = WriteMqttPassword(m_passwordPath, m_mqttPassword->text())) {
        m_problem->setText(*problem);
        return;
    }
    SaveShareSettings(share);
    QDialog::accept();
}

// The dialog is modal; exec returns Accepted only after accept has passed its checks and saved.
bool StationDialog::Ask(const QString& passwordPath, QWidget* parent) {
    StationDialog dialog(passwordPath, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace sorvane::ui
