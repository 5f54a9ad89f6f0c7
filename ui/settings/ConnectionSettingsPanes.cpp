/*
 * Builds the Bandwidth and Connections settings panes from labelled rows of bound controls. Each
 * control gets a getter and a setter of the workspace model, so a choice is written as soon as it
 * is made and there is no separate apply step. Rates pass through rates() and numberPicker(),
 * while protocols are tagged with their raw text. The Connections pane also asks the support
 * callback about every protocol, at construction and at each showing, and marks the options to
 * match.
 */
#include "ui/settings/ConnectionSettingsPanes.h"

#include <QFormLayout>
#include <QLabel>

namespace tervalane {

namespace {

using Model = WorkspaceModel;

QString protocolText(TransferProtocol protocol) {
    return QString::fromUtf8(protocol.rawValue());
}

PickerOption unlimited() {
    // The tag is a qint64 like those of numberOptions() and like the value numberPicker() reads,
    // so a stored 0 finds this option.
    return {QStringLiteral("Unlimited"), QVariant::fromValue<qint64>(0)};
}

// Puts the unlimited option ahead of the numbers: {64, 256} gives "Unlimited" (0), "64 KiB/s" (64)
// and "256 KiB/s" (256).
std::vector<PickerOption> rates(std::initializer_list<std::int64_t> numbers) {
    std::vector<PickerOption> options{unlimited()};
    for (PickerOption& option : numberOptions(numbers, QStringLiteral(" KiB/s")))
        options.push_back(std::move(option));
    return options;
}

} // namespace

// The picker comes back without a parent; adding it to a form row hands it to the section's
// widget.
BoundPicker* ratePicker(WorkspaceModel& model, std::int64_t (WorkspaceModel::*read)() const,
                        void (WorkspaceModel::*write)(std::int64_t)) {
    return numberPicker(model, rates({64, 256, 1024, 4096, 16384}), read, write);
}

QWidget* bandwidthSettingsPane(WorkspaceModel& model) {
    auto* pane = new SettingsForm;
    QFormLayout* totals = pane->addSection(QStringLiteral("All Transfers"),
                                           QStringLiteral("These limits apply across running "
                                                          "transfers."));
    BoundPicker* download =
        ratePicker(model, &Model::totalDownloadKiB, &Model::setTotalDownloadKiB);
    download->setObjectName(QStringLiteral("TotalDownloadKiB"));
    totals->addRow(plainLabel(QStringLiteral("Total download rate")), download);
    BoundPicker* upload = ratePicker(model, &Model::totalUploadKiB, &Model::setTotalUploadKiB);
    upload->setObjectName(QStringLiteral("TotalUploadKiB"));
    totals->addRow(plainLabel(QStringLiteral("Total upload rate")), upload);

    QFormLayout* each = pane->addSection(
        QStringLiteral("New Transfers"),
        QStringLiteral("The per-transfer limit takes effect when a transfer starts."));
    // Has its own, finer list of rates, so changing the ones in ratePicker() does not affect it.
    BoundPicker* perTransfer =
        numberPicker(model, rates({64, 128, 256, 512, 1024, 2048, 5120, 10240}),
                     &Model::bandwidthKiB, &Model::setBandwidthKiB);
    perTransfer->setObjectName(QStringLiteral("BandwidthKiB"));
    each->addRow(plainLabel(QStringLiteral("Rate per transfer")), perTransfer);
    return pane;
}

// The model is captured by reference and has to outlive the pane. The callback must not be empty,
// since it is called before the constructor ends.
ConnectionSettingsPane::ConnectionSettingsPane(WorkspaceModel& model, ProtocolSupport supports,
                                               QWidget* parent)
    : SettingsForm(parent), supports_(std::move(supports)) {
    QFormLayout* defaults = addSection(QStringLiteral("Connection Defaults"));
    std::vector<PickerOption> protocols;
    // Options follow the order of allCases(), which showAvailability() relies on to find them by
    // index.
    for (const TransferProtocol protocol : TransferProtocol::allCases())
        protocols.push_back({protocolText(protocol), protocolText(protocol)});
    // The tag stays the bare protocol text even when the label gains " (Unavailable)", so looking
    // up and storing the preference do not depend on the label.
    protocols_ = new BoundPicker(
        model, std::move(protocols),
        [&model] { return QVariant(protocolText(model.preferredProtocol())); },
        [&model](const QVariant& tag) {
            // Text that names no protocol leaves the preference as it was.
            if (const auto protocol = TransferProtocol::fromRawValue(tag.toString().toStdString()))
                model.setPreferredProtocol(*protocol);
        });
    protocols_->setObjectName(QStringLiteral("PreferredProtocol"));
    defaults->addRow(plainLabel(QStringLiteral("Preferred protocol")), protocols_);
    auto* dataConnection = new BoundPicker(
        model, {{QStringLiteral("Passive"), false}, {QStringLiteral("Active"), true}},
        [&model] { return QVariant(model.defaultActiveFTP()); },
        [&model](const QVariant& tag) { model.setDefaultActiveFTP(tag.toBool()); });
    dataConnection->setObjectName(QStringLiteral("DefaultActiveFTP"));
    defaults->addRow(plainLabel(QStringLiteral("Default FTP data connection")), dataConnection);

    QFormLayout* maintenance = addSection(QStringLiteral("Connection Maintenance"));
    // A stored timeout outside this list, say 45, shows as blank and is kept until the user picks
    // another.
    BoundPicker* timeout =
        numberPicker(model, numberOptions({15, 30, 60, 120}, QStringLiteral(" seconds")),
                     &Model::connectSeconds, &Model::setConnectSeconds);
    timeout->setObjectName(QStringLiteral("ConnectSeconds"));
    maintenance->addRow(plainLabel(QStringLiteral("Connection timeout")), timeout);
    BoundSwitch* keepalive = settingSwitch(QStringLiteral("Keep connections alive"), model,
                                           &Model::keepalive, &Model::setKeepalive);
    keepalive->setObjectName(QStringLiteral("Keepalive"));
    maintenance->addRow(keepalive);
    // Has to come after protocols_ is filled, because it edits the options in place.
    showAvailability();
}

void ConnectionSettingsPane::showEvent(QShowEvent* event) {
    // Done ahead of the base class's handling, so the pane appears with current labels.
    showAvailability();
    SettingsForm::showEvent(event);
}

// Walks the protocols in the constructor's order and rewrites label and flag of the option at the
// same index. Both are set either way, so a protocol that becomes available loses its mark again.
// The current choice is not touched, even when its option gets disabled.
void ConnectionSettingsPane::showAvailability() {
    int index = 0;
    for (const TransferProtocol protocol : TransferProtocol::allCases()) {
        const bool available = supports_(protocol);
        protocols_->setItemText(index, available ? protocolText(protocol)
                                                 : protocolText(protocol) +
                                                       QStringLiteral(" (Unavailable)"));
        protocols_->setOptionEnabled(index++, available);
    }
}

} // namespace tervalane
