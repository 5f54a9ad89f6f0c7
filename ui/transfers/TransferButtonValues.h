#pragma once

#include <QString>
#include <optional>

namespace tervalane {

class WorkspaceModel;

// What the transfers toolbar button shows of a workspace's queue.
struct TransferButtonValues {
    // In the order tried: something runs or prepares, something needs
    // review, the queue is paused, none of those.
    enum class Icon { progress, review, paused, idle };

    Icon icon = Icon::idle;
    // The received share of the running transfers, 0…1; none when one of
    // them has no known size, or nothing runs.
    std::optional<double> fraction;
    // The queue summary, with the percentage done when there is a fraction.
    QString accessibilitySummary;
    QString toolTip;
};

// The running downloads of both kinds and the uploads in "Uploading".
std::optional<double> transferFraction(const WorkspaceModel& model);
TransferButtonValues transferButtonValues(const WorkspaceModel& model);

} // namespace tervalane
