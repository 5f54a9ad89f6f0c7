#pragma once

#include "transport/TransferProtocol.h"
#include "ui/settings/SettingsForm.h"

#include <functional>

namespace tervalane {

class BoundPicker;

// Whether the network library speaks a protocol.
using ProtocolSupport = std::function<bool(TransferProtocol)>;

// The Bandwidth pane: the totals across running transfers and the limit
// each new transfer takes.
QWidget* bandwidthSettingsPane(WorkspaceModel& model);
// The pickers of the totals: "Unlimited" (0), then five rates in KiB/s.
BoundPicker* ratePicker(WorkspaceModel& model, std::int64_t (WorkspaceModel::*read)() const,
                        void (WorkspaceModel::*write)(std::int64_t));

// The Connections pane. A protocol the network library lacks keeps its
// option, marked unavailable and disabled; the library is asked again each
// time the pane is shown.
class ConnectionSettingsPane final : public SettingsForm {
    Q_OBJECT

public:
    ConnectionSettingsPane(WorkspaceModel& model, ProtocolSupport supports,
                           QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showAvailability();

    ProtocolSupport supports_;
    BoundPicker* protocols_;
};

} // namespace tervalane
