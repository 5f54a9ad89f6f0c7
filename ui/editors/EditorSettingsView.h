/*
 * Declares the settings pane and the state of a choice that spans several dialogs. At most one
 * Choice is held at a time, and the optional fields record which step is pending. The application
 * preferences themselves stay in the referenced model.
 */
#pragma once

#include "platform/Uuid.h"
#include "workspace/EditorPreferences.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <variant>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTableWidget;

namespace tervalane {

class EditorApplicationAccess;
class EditorExtensionSheet;
class EditorPickerDialog;
class EditorPreferencesModel;

// The Editors pane of Settings over the shared model: the default editor,
// rules by file extension, and recovery from settings that cannot be read.
// It keeps no copy of the settings; every change goes through the model.
class EditorSettingsView final : public QWidget {
    Q_OBJECT

public:
    // Keeps a reference to preferences, which must outlive the view.
    explicit EditorSettingsView(EditorPreferencesModel& preferences, QWidget* parent = nullptr);
    ~EditorSettingsView() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DefaultEditor {
        // The default shown when the choice began, empty if there was none; handed to the model
        // with the new one.
        std::optional<EditorApplication> replacing;
    };
    struct NewRule {
        QString fileExtension;
    };
    struct ChangeRule {
        // The full rule as it stood when the choice began.
        EditorRule rule;
    };
    using Purpose = std::variant<DefaultEditor, NewRule, ChangeRule>;
    struct Choice {
        // Fresh for each choice; callbacks compare it to tell whether theirs is still the pending
        // one.
        Uuid id;
        Purpose purpose;
        // Becomes null if the window is destroyed, in which case nothing is saved.
        QPointer<QWidget> window;
    };

    bool available() const;
    std::optional<EditorRule> currentRule() const;
    QWidget* usableWindow() const;
    void redraw();
    void defaultActivated(int index);
    void beginChoice(Purpose purpose);
    void present(const Uuid& id);
    void apply(const Uuid& id, std::shared_ptr<const EditorApplicationAccess> access);
    void addRule();
    void finishRuleDraft();
    void changeCurrent();
    void removeCurrent();
    void requestReset();
    void report(const EditorPreferencesFailure& failure);
    void cancelChoice();
    void endChoice(const Uuid& id);

    EditorPreferencesModel& preferences_;
    // The selected extension, not a row number; empty when nothing is selected.
    std::optional<QString> selected_;
    // Text typed in the extension sheet, kept when the sheet is cancelled.
    QString extensionInput_;
    // Set while the extension sheet is open and not yet accepted.
    std::optional<Uuid> draft_;
    QPointer<EditorExtensionSheet> sheet_;
    std::optional<Choice> choice_;
    QPointer<EditorPickerDialog> picker_;
    bool visible_ = false;
    // Text of the alert on screen; while set, no change can start.
    std::optional<QString> issue_;
    std::optional<Uuid> resetRevision_;

    QStackedLayout* sections_;
    QLabel* readFailure_;
    QWidget* form_;
    QComboBox* defaultEditor_;
    QLabel* checking_;
    QTableWidget* rules_;
    QLabel* noRules_;
    QPushButton* add_;
    QPushButton* change_;
    QPushButton* remove_;
};

} // namespace tervalane
