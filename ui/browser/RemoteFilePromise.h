#pragma once

#include "transfer/FinderDownloadRequest.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <QMimeData>
#include <QPointer>
#include <optional>
#include <string>

namespace tervalane {

class WorkspaceModel;

// One server row dragged out of a pane, promised to another program: the
// item is downloaded only once that program names where it goes. It never
// carries file URLs, since no such file exists yet. Main thread only.
class RemoteFilePromise final : public QMimeData {
    Q_OBJECT

public:
    // The workspace's transfer owner takes the download when it is alive,
    // else the workspace itself; the workspace is the one that shows it.
    RemoteFilePromise(RemoteEntry item, RemotePath path, Connection connection,
                      WorkspaceModel& model);

    const RemoteEntry& item() const { return item_; }
    const RemotePath& path() const { return path_; }
    // inode/directory for a folder; for a file the type of its name's
    // extension, application/octet-stream when none is known.
    const QString& fileType() const { return fileType_; }
    WorkspaceModel* owner() const { return owner_.data(); }
    WorkspaceModel* presenter() const { return presenter_.data(); }

    // The receiving program asks for the item at destination: a new request
    // goes to the owner's file-manager downloads, whose end calls completion
    // exactly once, and the presenting window shows its transfers. Each call
    // is a download of its own.
    void write(std::string destination, FinderDownloadRequest::Completion completion);

    // On X11, names the item to the program it is dropped on, which may then
    // ask for it by direct save; called once the drag runs.
    void offerDirectSave();
    QStringList formats() const override;

protected:
    // The direct-save answer when asked for it; the first request downloads
    // the item, later ones of the same drag get the same answer.
    QVariant retrieveData(const QString& format, QMetaType type) const override;

private:
    char answerDirectSave();

    RemoteEntry item_;
    RemotePath path_;
    Connection connection_;
    // The models are owned by their windows; a drag outliving them writes
    // nothing.
    QPointer<WorkspaceModel> owner_;
    QPointer<WorkspaceModel> presenter_;
    QString fileType_;
    bool directSave_;
    std::optional<char> directSaveAnswer_;
};

} // namespace tervalane
