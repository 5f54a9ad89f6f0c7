// Runs one local operation on a saved working copy and stops for good right
// after a chosen step, so a test can kill it there:
//   runner <workspace> <edit id> discard|clean|trash <step> <n>
// where step is renamed, saved, unlinked or trashed and n counts that step.
// Says "stopped" when it stops, "done" when the operation ended first.
#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transport/CancellationToken.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <unistd.h>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 6)
        return 2;
    const std::map<std::string, RemoteEdit::LocalOperationStep> steps = {
        {"renamed", RemoteEdit::LocalOperationStep::renamed},
        {"saved", RemoteEdit::LocalOperationStep::saved},
        {"unlinked", RemoteEdit::LocalOperationStep::unlinked},
        {"trashed", RemoteEdit::LocalOperationStep::trashed},
    };
    const std::string operation = argv[3];
    const auto step = steps.find(argv[4]);
    const int nth = std::atoi(argv[5]);
    if (step == steps.end() || nth < 1)
        return 2;
    try {
        SiteStore store(argv[1]);
        const auto payload = store.record(recordKind::edit, argv[2]);
        if (!payload)
            throw std::runtime_error("no such record");
        const RemoteEdit edit = nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
        const auto token = CancellationToken::make();
        const auto review = edit.localManagementReview(store, *token);
        int seen = 0;
        const RemoteEdit::LocalStepObserver stop = [&](RemoteEdit::LocalOperationStep done,
                                                       const std::string&) {
            if (done != step->second || ++seen != nth)
                return;
            std::puts("stopped");
            std::fflush(stdout);
            for (;;)
                ::pause();
        };
        if (operation == "discard")
            edit.discardChanges(review, store, *token, stop);
        else if (operation == "clean")
            edit.cleanOldPublications(review, store, *token, stop);
        else if (operation == "trash")
            edit.moveWorkingCopyToTrash(review, store, *token, RemoteEdit::nativeTrash, stop);
        else
            return 2;
        std::puts("done");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
