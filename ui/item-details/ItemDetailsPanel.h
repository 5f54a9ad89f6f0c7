#pragma once

#include "ui/item-details/ItemDetailsContent.h"

#include <QWidget>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace tervalane {

// The inspector column's content: ItemDetailsContent drawn, redrawn only
// when it changes. Each button reads the workspace again when pressed and
// acts only while it is still shown and enabled for the same rows.
class ItemDetailsPanel final : public QWidget {
    Q_OBJECT

public:
    using Pane = WorkspaceModel::Pane;

    // canChangeRemoteFiles: whether file commands may run in the remote pane now.
    ItemDetailsPanel(WorkspaceModel& model, std::function<bool()> canChangeRemoteFiles,
                   QWidget* parent = nullptr);

    void update();
    const ItemDetailsContent& content() const { return content_; }

signals:
    void copyPathPressed(const FileRow& row, Pane pane);
    void previewPressed(const FileRow& row, Pane pane);
    void editWithPressed(const FileRow& row);
    void editPermissionsPressed(const std::vector<RemoteEntry>& entries);

private:
    ItemDetailsContent evaluate(std::vector<FileRow>& rows);
    void rebuild();
    void buildOne(QVBoxLayout& layout);
    void buildSeveral(QVBoxLayout& layout);
    // Runs an action for the rows drawn, when the button is still there.
    void
    press(const std::function<std::optional<ItemDetailsContent::Button>(const ItemDetailsContent&)>&
              button,
          const std::function<void(const std::vector<FileRow>&)>& action);

    WorkspaceModel& model_;
    std::function<bool()> canChangeRemoteFiles_;
    ItemDetailsContent content_;
    bool built_ = false;
};

} // namespace tervalane
