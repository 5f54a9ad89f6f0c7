/*
 * Gives a workspace its editor preferences: one with a transfer owner shares the owner's model,
 * any other builds its own over the application's preference domain, and changes in the model are
 * passed on as workspace changes.
 */
#include "workspace/EditorPreferencesModel.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

void WorkspaceModel::shareEditorPreferences() {
    if (transferOwner_)
        editorPreferences_ = transferOwner_->editorPreferences_;
    else
        editorPreferences_ = std::make_shared<EditorPreferencesModel>(EditorPreferencesStore(
            std::make_shared<PreferenceDomainEditorDefaults>(platform::PreferenceDomain::open(
                platform::PreferenceDomain::applicationIdentifier))));
    connect(editorPreferences_.get(), &EditorPreferencesModel::changed, this,
            &WorkspaceModel::changed);
}

} // namespace tervalane
