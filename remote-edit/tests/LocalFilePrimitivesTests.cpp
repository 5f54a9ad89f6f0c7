/*
 * Runs the file primitives of RemoteEdit against real files, folders and links, both below a data
 * home that is reached through a link and in a temporary folder outside it. A table pairs each
 * action with the outcome it must have, and a thrown error is caught and compared by its
 * description. The rows share one tree and run in order, and the checks after the loop look at
 * what the moves left on disk.
 */
#include "LinkedDataHome.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/TervalaneError.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <variant>

namespace tervalane {
namespace {

namespace fs = std::filesystem;

// Replaces the whole content. The stream is a temporary, so the file is closed before the function
// returns and the next step sees all the bytes.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// without an exception.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a primitive did: returned normally, threw a TervalaneError, or threw
// unavailableCopy.
using Outcome = std::variant<std::monostate, TervalaneError, RemoteEditOpenFailure>;

// Other exceptions are not caught and fail the test directly.
Outcome outcomeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TervalaneError& error) {
        return error;
    } catch (const RemoteEditOpenFailure& failure) {
        return failure;
    }
    // The empty braces give the first alternative, monostate, which stands for a normal return.
    return {};
}

// Comparing descriptions needs no equality between the error types, and a mismatch prints in
// readable words. Two errors count as equal when their texts are.
std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<TervalaneError>(&outcome))
        return error->description();
    if (const auto* failure = std::get_if<RemoteEditOpenFailure>(&outcome))
        return failure->description();
    return "success";
}

TEST(LocalFilePrimitives, Cases) {
    // Inside the application-support folder, whose data home is itself a link.
    const std::string data = testing::LinkedDataHome::real();
    testing::TemporaryFolder temporary;
    // The path is resolved first because the temporary folder may itself be reached through a
    // link, and a link in the path would make directoryIdentity refuse the rows that should pass.
    const std::string outsideFolder = fs::canonical(temporary.path());
    const auto outside = [&](const std::string& relative) {
        return outsideFolder + "/" + relative;
    };
    const std::string here = data + "/primitives";
    fs::create_directories(here + "/folder/inner");
    fs::create_directory_symlink(here + "/folder", here + "/folder link");
    write(here + "/file", "file");
    write(here + "/taken", "taken");
    // The target is never created, so a check that followed the link would find nothing, although
    // the name is taken.
    fs::create_symlink(here + "/missing", here + "/dangling");
    fs::create_directories(outside("real/inner"));
    fs::create_directory_symlink(outside("real"), outside("link"));

    const Outcome success;
    const Outcome unavailable = RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    // The error number is part of the expectation, so a missing path and a path through a
    // non-folder are told apart.
    const auto localIO = [](int error) {
        return Outcome(TervalaneError::localIO(error));
    };
    // The returned action runs later, from the table, so it captures by value. A reference to the
    // path would point at a string that is gone by then.
    const auto exists = [](const std::string& path, bool expected) {
        return [=] {
            EXPECT_EQ(RemoteEdit::exists(path), expected) << path;
        };
    };
    // The expected identity is read with lstat when the row runs. The assert leaves only this
    // inner function, not the whole test.
    const auto identity = [](const std::string& path) {
        return [=] {
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0);
            EXPECT_EQ(RemoteEdit::directoryIdentity(path), FileIdentity::of(status)) << path;
        };
    };
    struct Case {
        const char* what;
        std::function<void()> action;
        Outcome expected;
    };
    // The order matters: the last row moves the file away that earlier rows use as a source or as
    // a path component.
    const Case cases[] = {
        {"a dangling link exists", exists(here + "/dangling", true), success},
        {"a missing path does not", exists(here + "/missing", false), success},
        {"a path below a file", exists(here + "/file/x", false), localIO(ENOTDIR)},
        // The data home is reached through a link above the resolved base.
        {"a folder's identity", identity(here + "/folder/inner"), success},
        {"the base spelled through its link",
         [] {
             // This spells the folder through the data home's own link. It is refused, although
             // folders below the resolved path are accepted.
             RemoteEdit::directoryIdentity(std::string(std::getenv("XDG_DATA_HOME")) +
                                           "/primitives/folder");
         },
         unavailable},
        {"a folder outside the base", identity(outside("real/inner")), success},
        {"a link in the path", [&] { RemoteEdit::directoryIdentity(here + "/folder link/inner"); },
         unavailable},
        {"a link as the folder", [&] { RemoteEdit::directoryIdentity(here + "/folder link"); },
         unavailable},
        {"a link outside the base", [&] { RemoteEdit::directoryIdentity(outside("link/inner")); },
         unavailable},
        {"a file's identity", [&] { RemoteEdit::directoryIdentity(here + "/file"); }, unavailable},
        {"a folder is synced", [&] { RemoteEdit::syncDirectory(here + "/folder"); }, success},
        {"a link to a folder is not", [&] { RemoteEdit::syncDirectory(here + "/folder link"); },
         localIO(ENOTDIR)},
        {"nor a missing folder", [&] { RemoteEdit::syncDirectory(here + "/missing"); },
         localIO(ENOENT)},
        {"a move onto a file", [&] { RemoteEdit::moveExclusive(here + "/file", here + "/taken"); },
         Outcome(TervalaneError(TervalaneError::Case::destinationExists))},
        {"a move onto a dangling link",
         [&] { RemoteEdit::moveExclusive(here + "/file", here + "/dangling"); },
         Outcome(TervalaneError(TervalaneError::Case::destinationExists))},
        {"a move of nothing",
         [&] { RemoteEdit::moveExclusive(here + "/missing", here + "/moved"); }, localIO(ENOENT)},
        {"a move into another folder",
         [&] { RemoteEdit::moveExclusive(here + "/file", here + "/folder/moved"); }, success},
    };
    for (const Case& test : cases) {
        // The exists and identity rows check their values inside the action, so success here means
        // only that nothing was thrown.
        const Outcome outcome = outcomeOf(test.action);
        EXPECT_EQ(describe(outcome), describe(test.expected)) << test.what;
    }
    // The refused moves left both files; the last one moved the file whole.
    EXPECT_EQ(read(here + "/taken"), "taken");
    // is_symlink looks at the link itself; fs::exists would follow it and report false even if the
    // link were intact.
    EXPECT_TRUE(fs::is_symlink(here + "/dangling"));
    EXPECT_FALSE(fs::exists(here + "/file"));
    EXPECT_EQ(read(here + "/folder/moved"), "file");
    // This tree is in the data home and not in the temporary folder, so it is removed by hand. The
    // links in it are removed as links.
    fs::remove_all(here);
}

} // namespace
} // namespace tervalane
