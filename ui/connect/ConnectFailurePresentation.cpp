/*
 * Ends a connect attempt and turns whatever stopped it into an alert and a field to focus.
 * finishAttempt() ignores an attempt that is no longer the model's, so a late result cannot clear
 * the busy state of a newer one. presentFailure() rethrows the stored exception to learn its type,
 * then passes the focus and text to setFailure().
 */
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectFailure.h"
#include "ui/connect/ConnectSheetModel.h"
#include "workspace/ConnectionAvailabilityError.h"
#include "workspace/WorkspaceModel.h"

#include <stdexcept>

namespace tervalane {

namespace {

// CURLE_LOGIN_DENIED, and the FTP reply "not logged in".
constexpr std::int64_t loginDenied = 67;
constexpr std::int64_t notLoggedIn = 530;

} // namespace

void ConnectSheetModel::finishAttempt(const Uuid& attempt) {
    if (attempt != attempt_)
        return;
    busy_ = false;
    // A review still on screen keeps its host marked until it closes.
    if (!presented_ && workspace_)
        workspace_->setReviewingSSHHost(std::nullopt);
    emit changed();
}

void ConnectSheetModel::presentFailure(std::exception_ptr error,
                                       const std::optional<Connection>& connection) {
    // The alert names what was tried: the connection, else the form as typed.
    const auto details = [&](const std::exception& failure) {
        if (connection)
            return ConnectionErrorDetails::forError(failure, connection->transport(),
                                                    connection->host(), connection->port());
        // Port text that yields no number is reported as 0.
        return ConnectionErrorDetails::forError(failure, mode_, host_,
                                                portNumber(port_).value_or(0));
    };
    // Empty when no password is used, so a key sign-in refused with code 67 moves the focus to no
    // field.
    const std::optional<ConnectInput> passwordField =
        usesPassword() ? std::optional(ConnectInput::password) : std::nullopt;
    std::optional<ConnectInput> focus = saved_ ? std::nullopt : std::optional(ConnectInput::host);
    // Handlers are tried in order, and ConnectFailure is itself a std::exception, so the general
    // handler has to stay below the specific ones.
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        switch (failure.kind()) {
        case TervalaneError::Case::cancelled:
            // No alert: ConnectFlow::connect() throws this kind when it gets no interactive
            // sign-in.
            return;
        case TervalaneError::Case::network:
            if (failure.transportCode() == loginDenied || failure.serverReply() == notLoggedIn)
                focus = passwordField;
            break;
        case TervalaneError::Case::invalidCredential:
            focus = passwordField;
            break;
        case TervalaneError::Case::unknownHostKey:
            focus = ConnectInput::fingerprint;
            // Opened before setFailure() below asks for the fingerprint field.
            setAdvanced(true);
            break;
        case TervalaneError::Case::invalidPort:
            // A saved site's port is not the form's to correct.
            focus = saved_ ? std::nullopt : std::optional(ConnectInput::port);
            break;
        default:
            break;
        }
        setFailure(focus, details(failure));
    } catch (const ConnectFailure& failure) {
        // ConnectFlow throws this kind only after checking usesPassword(), so the password field
        // applies.
        if (failure.kind() == ConnectFailure::Case::passwordChanged)
            setFailure(ConnectInput::password,
                       {"Saved Password Changed", failure.description(), std::nullopt});
        else
            setFailure(std::nullopt,
                       {"Server Fingerprints Don’t Match", failure.description(), std::nullopt});
    } catch (const StoreFailure& failure) {
        setFailure(focus,
                   {"Couldn’t Read the Saved Connection", failure.description(), std::nullopt});
    } catch (const ConnectionAvailabilityError& failure) {
        setFailure(focus, {"Connection Is Unavailable", failure.description(), std::nullopt});
    } catch (const std::exception& failure) {
        setFailure(focus, details(failure));
    } catch (...) {
        // details() needs a std::exception, so anything else thrown is replaced by one.
        setFailure(focus, details(std::runtime_error("unknown failure")));
    }
}

} // namespace tervalane
