#pragma once

#include "BegunCopy.h"
#include "platform/Bytes.h"
#include "store/RecordKinds.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tervalane::testing {

// Working as it is now, published: its snapshot captured and recorded as the
// latest completed publication.
inline RemoteEdit::PublicationSnapshot publishWorking(RemoteEdit& edit, const std::string& bytes) {
    writeBytes(edit.file("Working"), bytes);
    const RemoteEdit::PublicationSnapshot snapshot =
        edit.captureWorking(*CancellationToken::make());
    RemoteEdit::PublishedRevision revision;
    revision.snapshot = snapshot;
    revision.target = RemoteEntry("report.txt", EntryKind::file, snapshot.size, "20240102120000");
    auto revisions = edit.publishedRevisions.value_or(std::vector<RemoteEdit::PublishedRevision>{});
    revisions.push_back(revision);
    edit.publishedRevisions = revisions;
    edit.publicationSource = snapshot;
    edit.targetName = "report.txt";
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    edit.finished = true;
    edit.detail = "Published as report.txt";
    return snapshot;
}

// The record as the store holds it now.
inline RemoteEdit storedEdit(SiteStore& store, const Uuid& id) {
    const auto payload = store.record(recordKind::edit, id.text());
    if (!payload)
        throw std::runtime_error("no stored record " + id.text());
    return nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
}

inline bool isStored(SiteStore& store, const Uuid& id) {
    return store.record(recordKind::edit, id.text()).has_value();
}

// The text of what action throws; empty when it throws nothing.
template <typename Action> std::string thrownText(Action&& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return {};
}

// Thrown by an observer to stop an operation in process, right after a step.
struct StoppedAtStep {};

// Stops an operation right after the nth step of the kind.
inline RemoteEdit::LocalStepObserver stopAfter(RemoteEdit::LocalOperationStep step, int nth = 1) {
    return [step, nth, seen = 0](RemoteEdit::LocalOperationStep done, const std::string&) mutable {
        if (done == step && ++seen == nth)
            throw StoppedAtStep{};
    };
}

// The operation started by action, stopped right after its journal was
// saved; the record as then stored.
inline RemoteEdit
journalOnly(SiteStore& store, const Uuid& id,
            const std::function<void(const RemoteEdit::LocalStepObserver&)>& action) {
    try {
        action(stopAfter(RemoteEdit::LocalOperationStep::saved));
        throw std::runtime_error("the operation ran without saving its journal");
    } catch (const StoppedAtStep&) {
    }
    return storedEdit(store, id);
}

// Every path below folder, relative, sorted; folders end in "/".
inline std::vector<std::string> treeOf(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(std::filesystem::relative(entry.path(), folder).string() +
                        (entry.is_directory() ? "/" : ""));
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace tervalane::testing
