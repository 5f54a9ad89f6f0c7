/*
 * Turns the connect sheet's state into the complete description of its form. connectFormRows reads
 * the model, appends a row per control and derives visibility, enabled state and locking from a
 * few shared conditions: SFTP or not, saved site or not, anonymous or not, and whether the sheet
 * is occupied. A new rule belongs in a row's shown or enabled flag, not around its add call,
 * because a skipped row would shift the ones after it. Nothing is written back to the model, so a
 * state change needs a fresh call.
 */
#include "ui/connect/ConnectFormRows.h"

#include "ui/connect/ConnectSheetModel.h"

#include <array>
#include <deque>
#include <filesystem>

namespace tervalane {

namespace {

using Kind = ConnectFormRow::Kind;
using Section = ConnectFormRow::Section;

// Linear search whose result doubles as an option index, so the cases must stand in the same order
// as the row's options. A value that isn't listed gives -1, the same as a row's default for no
// selection.
template <class Value, class Cases> int indexOf(const Cases& cases, Value value) {
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value)
            return static_cast<int>(i);
    return -1;
}

// The order pairs with the labels of the sign-in radio group: agent is found at index 3, where
// "SSH agent" stands. Reordering one list without the other would mark the wrong button.
const std::array<SiteSignInMethod, 4> signInMethods = {
    SiteSignInMethod::password, SiteSignInMethod::privateKey, SiteSignInMethod::interactive,
    SiteSignInMethod::agent};

std::string encodingText(FTPFilenameEncoding encoding) {
    switch (encoding.kind()) {
    case FTPFilenameEncoding::Case::automatic:
        return "Automatic (UTF-8)";
    case FTPFilenameEncoding::Case::utf8:
        return "UTF-8";
    case FTPFilenameEncoding::Case::latin1:
        return "ISO-8859-1";
    case FTPFilenameEncoding::Case::windows1252:
        return "Windows-1252";
    }
    // Reached only by a kind outside the cases above, whose option would then be blank. The switch
    // has no default, so a compiler can warn when a new kind lacks its text.
    return {};
}

} // namespace

std::vector<ConnectFormRow> connectFormRows(const ConnectSheetModel& sheet) {
    const bool sftp = sheet.mode() == TransferProtocol::sftp;
    const bool savedSite = sheet.saved().has_value();
    const bool anonymous = sheet.anonymous();
    // Anonymous sign-in switches off everything that hangs on this flag: the keyring progress, the
    // autofill note and the remember toggle.
    const bool passwordSignIn = sheet.usesPassword() && !anonymous;
    // The grid and the advanced options wait while the sheet prepares,
    // connects or chooses a key; the notices never do.
    const bool formEnabled = !sheet.preparingSavedSite() && !sheet.busy() && !sheet.keyPicker();
    const std::string defaultPort = std::to_string(sheet.mode().defaultPort());

    // A deque keeps the rows in place while later ones are added.
    std::deque<ConnectFormRow> rows;
    // Enabled is settled here from the section, so later rules may only narrow it with a further
    // condition, as lock and the password row do. A plain assignment would re-enable a control
    // while the sheet is busy.
    const auto add = [&](Kind kind, Section section, std::string name) -> ConnectFormRow& {
        ConnectFormRow& row = rows.emplace_back();
        row.kind = kind;
        row.section = section;
        row.objectName = std::move(name);
        row.enabled = section == Section::notices || formEnabled;
        return row;
    };
    // Combines with the flag set by add, so an unsaved site's server field is still disabled while
    // the sheet connects. Visibility is untouched.
    const auto lock = [&](ConnectFormRow& row) {
        row.locked = savedSite;
        row.enabled = row.enabled && !savedSite;
    };

    ConnectFormRow& protocol = add(Kind::picker, Section::grid, "connect.protocol");
    protocol.label = "Protocol:";
    protocol.accessibleName = "Protocol";
    // Unsupported protocols stay in the list with a suffix, since dropping one would shift the
    // options against the index looked up below.
    for (const TransferProtocol transport : TransferProtocol::allCases())
        protocol.options.push_back(std::string(transport.rawValue()) +
                                   (sheet.supports(transport) ? "" : " (Unavailable)"));
    protocol.selected = indexOf(TransferProtocol::allCases(), sheet.mode());
    lock(protocol);

    ConnectFormRow& host = add(Kind::textField, Section::grid, "connect.host");
    host.label = "Server:";
    host.placeholder = "files.example.com";
    host.accessibleName = "Server";
    host.input = ConnectInput::host;
    lock(host);

    ConnectFormRow& paste = add(Kind::button, Section::grid, "connect.pasteURL");
    paste.text = "Paste URL";
    // Places the button beside the server field, the row just before it. A row added between the
    // two would take that spot.
    paste.trailing = true;
    paste.shown = !savedSite;

    ConnectFormRow& port = add(Kind::textField, Section::grid, "connect.port");
    port.label = "Port:";
    port.placeholder = defaultPort;
    port.accessibleName = "Port";
    port.input = ConnectInput::port;
    lock(port);

    add(Kind::divider, Section::grid, "connect.signInDivider").shown = sftp;

    // The sign-in method and the key file stay editable for a saved site, while protocol, server,
    // port, authentication and username are locked.
    ConnectFormRow& method = add(Kind::radioGroup, Section::grid, "connect.signInMethod");
    method.label = "Sign in with:";
    method.accessibleName = "Sign in with";
    method.options = {"Password", "Private key", "Server prompts", "SSH agent"};
    method.selected = indexOf(signInMethods, sheet.signInMethod());
    method.shown = sftp;

    // Only the last path component is displayed, so /home/me/keys/work_ed25519 appears as
    // work_ed25519. The empty name is never shown, because both uses below test for the file
    // again.
    const std::string keyName =
        sheet.keyFile() ? std::filesystem::path(sheet.keyFile()->path()).filename().string() : "";
    ConnectFormRow& key = add(Kind::button, Section::grid, "connect.keyFile");
    key.label = "Private key:";
    key.text = sheet.keyFile() ? keyName : "Choose Private Key…";
    key.accessibleName = "Choose private key";
    key.accessibleDescription = sheet.keyFile() ? keyName : "No file selected";
    key.shown = sheet.needsPrivateKey();

    ConnectFormRow& authentication = add(Kind::picker, Section::grid, "connect.authentication");
    authentication.label = "Authentication:";
    authentication.accessibleName = "Authentication";
    authentication.options = {"Password", "Anonymous"};
    authentication.selected = anonymous ? 1 : 0;
    authentication.shown = !sftp;
    lock(authentication);

    ConnectFormRow& username = add(Kind::textField, Section::grid, "connect.username");
    username.label = "Username:";
    username.placeholder = "Username";
    username.accessibleName = "Username";
    username.input = ConnectInput::username;
    username.shown = !anonymous;
    lock(username);

    ConnectFormRow& anonymousName = add(Kind::note, Section::grid, "connect.anonymousUsername");
    anonymousName.label = "Username:";
    anonymousName.text = "anonymous";
    // Stands in for the hidden username field, so exactly one of the two rows is visible.
    anonymousName.shown = anonymous;

    // While the keyring is checked for a password sign-in, the progress row takes the place of the
    // password field, which the same flag hides.
    const bool checkingKeyring = sheet.preparingSavedSite() && passwordSignIn;
    ConnectFormRow& checking = add(Kind::progress, Section::grid, "connect.passwordProgress");
    checking.label = "Password:";
    checking.accessibleName = "Checking the keyring";
    checking.shown = checkingKeyring;

    // One secure field serves two secrets: with a private key it takes the optional passphrase,
    // otherwise the account's password. Only the wording changes; both use the same input case.
    const bool passphrase = sheet.needsPrivateKey();
    ConnectFormRow& password = add(Kind::secureField, Section::grid, "connect.password");
    password.label = passphrase ? "Key passphrase:" : "Password:";
    password.placeholder = passphrase ? "Optional passphrase" : "Password";
    password.accessibleName = passphrase ? "Key passphrase" : "Password";
    password.input = ConnectInput::password;
    password.shown = !checkingKeyring && (sheet.usesPassword() || passphrase);
    // If the field is shown for an anonymous sign-in, it can't be typed in. Combining with the old
    // value keeps it disabled while the sheet is busy too.
    password.enabled = password.enabled && !anonymous;

    ConnectFormRow& save = add(Kind::toggle, Section::grid, "connect.saveSite");
    save.text = "Save in Sites";
    save.checked = sheet.saveSite();
    save.shown = !savedSite;

    // No input is set because ConnectInput has no case for the name. Left blank, the field hints
    // at the server's name instead.
    ConnectFormRow& name = add(Kind::textField, Section::grid, "connect.siteName");
    name.label = "Name:";
    name.placeholder = sheet.host();
    name.accessibleName = "Site name";
    name.shown = !savedSite && sheet.saveSite();

    ConnectFormRow& filled = add(Kind::note, Section::grid, "connect.passwordFilled");
    filled.text = "Password filled from the keyring";
    filled.shown = sheet.saveSite() && passwordSignIn && sheet.autofilledAccount().has_value();

    ConnectFormRow& remember = add(Kind::toggle, Section::grid, "connect.remember");
    remember.text = "Remember password in the keyring";
    remember.checked = sheet.remember();
    // The password is kept together with the site, so the toggle goes away when the site isn't
    // being saved.
    remember.shown = sheet.saveSite() && passwordSignIn;

    ConnectFormRow& consent = add(Kind::toggle, Section::grid, "connect.plainConsent");
    consent.text = "Allow unencrypted FTP to this server";
    consent.checked = sheet.plainConsent();
    // Tests for plain FTP itself rather than for "not SFTP", so another FTP-based protocol gets
    // neither this toggle nor the warning below.
    consent.shown = sheet.mode() == TransferProtocol::ftp;

    ConnectFormRow& warning = add(Kind::note, Section::notices, "connect.plainWarning");
    warning.text = "FTP sends your password and files without encryption.";
    warning.shown = sheet.mode() == TransferProtocol::ftp;

    ConnectFormRow& unavailable = add(Kind::note, Section::notices, "connect.unavailable");
    unavailable.text = "This protocol is unavailable in this build.";
    unavailable.shown = !sheet.supports(sheet.mode());

    add(Kind::divider, Section::notices, "connect.advancedDivider");

    // The arrow belongs to the advanced group, so it waits with it.
    ConnectFormRow& advanced = add(Kind::disclosure, Section::advanced, "connect.advanced");
    advanced.text = "Advanced";
    advanced.checked = sheet.advanced();

    // Gates the rows below, which also split by protocol: encoding and data connection for
    // everything but SFTP, the fingerprint for SFTP alone, the starting directory for both.
    const bool open = sheet.advanced();
    ConnectFormRow& encoding = add(Kind::picker, Section::advanced, "connect.filenameEncoding");
    encoding.label = "Filename encoding";
    encoding.accessibleName = "Filename encoding";
    for (const FTPFilenameEncoding option : FTPFilenameEncoding::allCases())
        encoding.options.push_back(encodingText(option));
    encoding.selected = indexOf(FTPFilenameEncoding::allCases(), sheet.filenameEncoding());
    encoding.shown = open && !sftp;

    ConnectFormRow& data = add(Kind::picker, Section::advanced, "connect.dataConnection");
    data.label = "FTP data connection";
    data.accessibleName = "FTP data connection";
    data.options = {"Passive", "Active"};
    data.selected = sheet.activeFTP() ? 1 : 0;
    data.shown = open && !sftp;

    ConnectFormRow& active = add(Kind::note, Section::advanced, "connect.activeNote");
    active.text = "The server opens the data connection back to this computer.";
    active.shown = open && !sftp && sheet.activeFTP();

    ConnectFormRow& fingerprint = add(Kind::textField, Section::advanced, "connect.fingerprint");
    fingerprint.placeholder = "Expected SHA-256 fingerprint (optional)";
    fingerprint.accessibleName = "Expected server fingerprint";
    fingerprint.input = ConnectInput::fingerprint;
    fingerprint.shown = open && sftp;

    ConnectFormRow& directory =
        add(Kind::textField, Section::advanced, "connect.startingDirectory");
    directory.placeholder = "Starting directory (blank uses the login folder)";
    directory.accessibleName = "Starting directory";
    directory.accessibleDescription = "Leave blank to use the server’s login folder.";
    directory.input = ConnectInput::startingDirectory;
    directory.shown = open;

    // Moves the rows out instead of copying their strings. The references taken above then name
    // moved-from rows, so every change to a row has to come before this line.
    return {std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())};
}

} // namespace tervalane
