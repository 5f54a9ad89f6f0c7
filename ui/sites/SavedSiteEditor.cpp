/*
 * Turns the typed fields of the site editor into a saved site and stores it. Setters announce a
 * change only when a value differs; save() checks the fields at once and then starts write(),
 * which makes two store calls on a worker: one to write the site, one to read the list again. The
 * site is remembered as committed between the two, so that a retry after a failed reload does not
 * write it twice. Failures end up as an issue title and text for the view to show.
 */
#include "ui/sites/SavedSiteEditor.h"

#include "platform/Unicode.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <charconv>

namespace tervalane {

namespace {

const char* const saveFailedTitle = "Couldn’t Save Site";

// A decimal port as typed: blanks around it are dropped, a sign is allowed
// and anything else makes it unreadable.
std::optional<std::int64_t> readPort(std::string_view typed) {
    std::string_view text = unicode::trimmed(typed);
    // std::from_chars reads a minus sign but no plus sign, so the plus is removed by hand.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reading must use up the whole text: " +22 " gives 22, while "22a" stops at the letter and is
    // refused, as is a number too large for 64 bits. "-5" is read as a number and fails only at
    // the range check in profile().
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

// The texts are static because what() hands out a pointer into them, which has to stay valid after
// the call.
const std::string& SavedSiteEditor::ValidationFailure::description() const {
    static const std::string tooLong = "The site name is too long. Enter a shorter name.";
    static const std::string invalid =
        "Enter a site name without line breaks or control characters.";
    return kind_ == Case::nameTooLong ? tooLong : invalid;
}

SavedSiteEditor::SavedSiteEditor(WorkspaceModel& model, SiteEditorRequest request, DidSave didSave)
    : model_(&model), request_(std::move(request)), didSave_(std::move(didSave)),
      issueTitle_(saveFailedTitle) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A model with a transfer owner takes its defaults from that owner, any other from itself.
    const WorkspaceModel& owner = model.transferOwner() ? *model.transferOwner() : model;
    // A new site takes its protocol, port and data connection from the settings; the early return
    // leaves the other fields at their initial values.
    if (!request_.original) {
        mode_ = owner.preferredProtocol();
        port_ = std::to_string(mode_.defaultPort());
        activeFTP_ = owner.defaultActiveFTP();
        return;
    }
    const SavedSite& site = *request_.original;
    name_ = site.name;
    mode_ = site.mode;
    host_ = site.host;
    port_ = std::to_string(site.port);
    username_ = site.username;
    // A stored method that is missing or not recognised leaves the initial one, password, in
    // place.
    if (site.sshMethod)
        method_ = SiteSignInMethod::fromRawValue(*site.sshMethod).value_or(method_);
    anonymous_ = site.anonymousFTP.value_or(false);
    startingDirectory_ = site.startingDirectory.value_or("");
    activeFTP_ = site.activeFTP.value_or(false);
    encoding_ = site.filenameEncoding.value_or(FTPFilenameEncoding::automatic);
}

// An equal value emits nothing, so a view that writes a field back while handling changed() does
// not start a loop.
template <class T> void SavedSiteEditor::update(T& field, T value) {
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void SavedSiteEditor::setName(std::string text) {
    update(name_, std::move(text));
}

void SavedSiteEditor::setMode(TransferProtocol mode) {
    if (mode == mode_)
        return;
    // Runs before mode_ is replaced, because it needs the old protocol's default. With defaults of
    // 22 and 21, a port of "22" becomes "21" on the switch, while a typed "2222" stays.
    if (unicode::trimmed(port_) == std::to_string(mode_.defaultPort()))
        port_ = std::to_string(mode.defaultPort());
    mode_ = mode;
    emit changed();
}

void SavedSiteEditor::setHost(std::string text) {
    update(host_, std::move(text));
}
void SavedSiteEditor::setPort(std::string text) {
    update(port_, std::move(text));
}
void SavedSiteEditor::setUsername(std::string text) {
    update(username_, std::move(text));
}
void SavedSiteEditor::setMethod(SiteSignInMethod method) {
    update(method_, method);
}
void SavedSiteEditor::setAnonymous(bool anonymous) {
    update(anonymous_, anonymous);
}
void SavedSiteEditor::setStartingDirectory(std::string text) {
    update(startingDirectory_, std::move(text));
}
void SavedSiteEditor::setActiveFTP(bool active) {
    update(activeFTP_, active);
}
void SavedSiteEditor::setEncoding(FTPFilenameEncoding encoding) {
    update(encoding_, encoding);
}

void SavedSiteEditor::clearIssue() {
    update(issue_, std::optional<std::string>());
}

void SavedSiteEditor::setFocusedField(std::optional<Field> field) {
    update(focusedField_, field);
}

std::string SavedSiteEditor::title() const {
    return request_.original ? "Edit Site" : "New Site";
}

bool SavedSiteEditor::hasRequiredFields() const {
    if (unicode::trimmed(name_).empty() || unicode::trimmed(host_).empty())
        return false;
    // Anonymous sign-in needs no user name, but only for the FTP kinds: a tick left over from
    // before a switch to SFTP does not count.
    if (ftpKind() && anonymous_)
        return true;
    return !username_.empty();
}

bool SavedSiteEditor::canSave() const {
    if (saving_)
        return false;
    // A committed site can be saved again whatever the fields now hold, because only the reload is
    // left to do.
    return committedSite_ || hasRequiredFields();
}

std::string SavedSiteEditor::saveHelp() const {
    if (!request_.original)
        return "The profile is saved without connecting. Sign-in details and server identity are "
               "checked when you connect.";
    return "Saving updates the profile without connecting. Changing the server, account, or "
           "sign-in method discards the old saved password; enter it again when connecting.";
}

SavedSite SavedSiteEditor::profile() {
    // Moves the focus first, then throws. The auto parameter keeps the error's own type, so
    // callers can still catch ValidationFailure and TervalaneError apart. As it throws each time,
    // the code after a failed check does not run, and only the first problem is reported.
    const auto failAt = [this](Field field, auto error) {
        setFocusedField(field);
        throw error;
    };
    const std::string name(unicode::trimmed(name_));
    if (name.empty())
        failAt(Field::name, ValidationFailure(ValidationFailure::Case::invalidName));
    // The size counts bytes, not characters: 200 letters of two bytes each make 400 and are
    // refused.
    if (name.size() > 256)
        failAt(Field::name, ValidationFailure(ValidationFailure::Case::nameTooLong));
    if (!unicode::isPrintableText(name))
        failAt(Field::name, ValidationFailure(ValidationFailure::Case::invalidName));

    const std::optional<std::int64_t> port = readPort(port_);
    // The dereference is reached only when a number was read. Both ends are allowed: 1 and 65535
    // pass, 0 and 65536 do not.
    if (!port || *port < 1 || *port > 65535)
        failAt(Field::port, TervalaneError(TervalaneError::Case::invalidPort));

    std::string host;
    try {
        host = Connection::validatedHost(host_, false);
    } catch (const TervalaneError& error) {
        failAt(Field::host, error);
    }
    if (!startingDirectory_.empty()) {
        try {
            // Called only for the error it may throw; the site keeps the directory as typed.
            RemotePath::absolute(startingDirectory_);
        } catch (const TervalaneError& error) {
            failAt(Field::startingDirectory, error);
        }
    }

    const std::optional<SavedSite>& original = request_.original;
    const bool sftp = mode_ == TransferProtocol::sftp;
    // The stored fingerprint belongs to one server, so it survives only if the site was and stays
    // SFTP with the same host, ignoring case, and the same port. Changing "Example.com" to
    // "example.com" keeps it; changing port 22 to 2222 drops it.
    const bool keepsPin = sftp && original && original->mode == TransferProtocol::sftp &&
                          unicode::lowercased(host) == unicode::lowercased(original->host) &&
                          *port == original->port;
    SavedSite site;
    // An edited site keeps its identifier; a new one takes the identifier of the request, so
    // repeated attempts from one editor use the same one.
    site.id = original ? original->id : request_.id;
    site.name = name;
    site.originalID = original ? original->originalID : std::nullopt;
    if (sftp)
        site.sshMethod = std::string(method_.rawValue());
    else
        site.anonymousFTP = anonymous_;
    site.sshFingerprint = keepsPin ? original->sshFingerprint : std::nullopt;
    // Settings that matter only to FTP are reset for SFTP, so none are carried over when an edited
    // site changes its protocol.
    site.activeFTP = sftp ? false : activeFTP_;
    site.filenameEncoding = sftp ? FTPFilenameEncoding::automatic : encoding_;
    if (!startingDirectory_.empty())
        site.startingDirectory = startingDirectory_;
    site.mode = mode_;
    site.host = host;
    site.port = *port;
    // The fixed name goes into the site only; the typed user name stays in the editor and is there
    // again if anonymous is switched off.
    site.username = !sftp && anonymous_ ? "anonymous" : username_;
    return site;
}

void SavedSiteEditor::save() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canSave() || !model_)
        return;
    const bool mustWrite = !committedSite_;
    SavedSite site;
    // The committed copy is used as it was written, without another check of the fields.
    if (committedSite_) {
        site = *committedSite_;
    } else {
        try {
            site = profile();
        } catch (const std::exception& error) {
            fail(saveFailedTitle, error.what());
            return;
        }
    }
    // Set before the work starts, so that canSave() turns away a second request. The task is not
    // awaited: a QCoro task starts at once and goes on after its handle is dropped, which is why
    // write() takes the site by value.
    saving_ = true;
    emit changed();
    write(std::move(site), mustWrite);
}

QCoro::Task<> SavedSiteEditor::write(SavedSite site, bool mustWrite) {
    const QPointer<SavedSiteEditor> self(this);
    QPointer<WorkspaceModel> model = model_;
    if (mustWrite) {
        try {
            // The worker gets its own copies of the store handle, the site and the original, and
            // so does not touch the editor's fields from another thread.
            auto written = onWorker(this, model->storeCalls(),
                                    [store = model->store(), site, original = request_.original] {
                                        if (original)
                                            store->updateSite(site, *original);
                                        else
                                            store->createSite(site);
                                        return true;
                                    });
            co_await written;
        } catch (...) {
            // Nothing is committed at this point, so the next save checks the fields and writes
            // again.
            saving_ = false;
            fail(saveFailedTitle, failureText(std::current_exception()));
            co_return;
        }
        // Recorded before the reload starts. Without it, a retry after a failed reload would try
        // to create a new site a second time.
        committedSite_ = site;
        emit changed();
    }
    std::vector<SavedSite> sites;
    try {
        auto read = onWorker(this, model->storeCalls(),
                             [store = model->store()] { return store->sites(); });
        sites = co_await read;
    } catch (...) {
        // The site is already stored here, so the title says that it was saved and the text speaks
        // only of the list. The committed site stays set, and the next save goes straight to the
        // reload.
        saving_ = false;
        fail("Site Saved", "The profile was saved, but the Sites list couldn’t be refreshed. "
                           "Choose Reload Sites to try again, or close and reopen Sites.\n\n" +
                               failureText(std::current_exception()));
        co_return;
    }
    // The workspace may have been destroyed while the worker was reading.
    if (!model)
        co_return;
    // The list is updated before the callback, which can therefore already find the new site in
    // the model.
    model->setSites(std::move(sites));
    if (didSave_)
        didSave_(site);
    // The callback may have closed and deleted the editor, so its members are touched again only
    // after this check.
    if (!self)
        co_return;
    saving_ = false;
    emit changed();
}

// Title and message are both set before the single signal, so a view never shows one with the
// other's old value.
void SavedSiteEditor::fail(std::string title, std::string message) {
    issueTitle_ = std::move(title);
    issue_ = std::move(message);
    emit changed();
}

} // namespace tervalane
