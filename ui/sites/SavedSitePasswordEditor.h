#pragma once

#include "platform/SecretText.h"
#include "platform/Uuid.h"
#include "store/SavedSite.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>
#include <string>

namespace tervalane {

class WorkspaceModel;

// The state of the saved-password sheet of one site: whether the keyring
// holds a password for it (never the password itself) and the new password
// typed twice, written through the store. The typed texts are wiped when
// they are replaced and emptied when the sheet goes. Main thread only.
class SavedSitePasswordEditor final : public QObject {
    Q_OBJECT

public:
    enum class Field { password, confirmation };

    // original: the site as the window showed it; every store call passes it.
    SavedSitePasswordEditor(WorkspaceModel& model, SavedSite original);

    const SavedSite& original() const { return original_; }

    const SecretText& password() const { return password_; }
    void setPassword(SecretText text);
    const SecretText& confirmation() const { return confirmation_; }
    void setConfirmation(SecretText text);
    bool savedPasswordExists() const { return savedPasswordExists_; }
    bool loading() const { return loading_; }
    bool lookupComplete() const { return lookupComplete_; }
    const Uuid& lookupAttempt() const { return lookupAttempt_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& issue() const { return issue_; }
    const std::string& issueTitle() const { return issueTitle_; }
    const std::optional<Field>& focusedField() const { return focusedField_; }
    void setFocusedField(std::optional<Field> field);

    // Texts of the sheet.
    std::string title() const;
    // User, "@", host, ":", port, " · " and the protocol.
    std::string siteLine() const;
    // Both fields hold text and differ byte for byte.
    bool mismatch() const;
    bool canSave() const;

    // The sheet is shown: the first lookup.
    void load();
    // "Try Again": a new lookup attempt; the one before is dropped.
    void retry();
    // "Save Password".
    void save();
    // The alert's "OK": clears the issue and, with the fields shown, goes
    // back to the first one.
    void acknowledgeIssue();
    // The sheet went: a running lookup is dropped, the typed texts emptied.
    void dismissed();

signals:
    void changed();
    // A save succeeded: the sheet closes.
    void finished();

private:
    QCoro::Task<> lookUp(Uuid attempt);
    QCoro::Task<> write(SecretText typed);
    void failLookup(std::string message);

    QPointer<WorkspaceModel> model_;
    SavedSite original_;

    SecretText password_;
    SecretText confirmation_;
    bool savedPasswordExists_ = false;
    bool loading_ = true;
    bool lookupComplete_ = false;
    Uuid lookupAttempt_ = Uuid::random();
    // The sheet is gone; no lookup result is taken any more.
    bool gone_ = false;
    bool saving_ = false;
    std::optional<std::string> issue_;
    std::string issueTitle_ = "Couldn’t Read Saved Password";
    std::optional<Field> focusedField_;
};

} // namespace tervalane
