#pragma once

#include <QFileDialog>
#include <string>
#include <vector>

namespace tervalane {

// Qt's own file dialog for the Upload command, taking files and folders in
// one choice: its Choose button accepts the selected folders too instead of
// opening them (a folder is opened by double-clicking it).
class UploadItemsDialog final : public QFileDialog {
    Q_OBJECT

public:
    explicit UploadItemsDialog(QWidget* parent);

    // The chosen items as the file system's bytes, once accepted.
    const std::vector<std::string>& chosen() const { return chosen_; }

    void accept() override;
    void done(int result) override;

private:
    std::vector<std::string> chosen_;
};

} // namespace tervalane
