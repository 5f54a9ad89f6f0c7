/*
 * Maps browser commands to their names and back through a single table, and works out the rows a
 * request acts on. Both lookups scan the same pairs, so the two directions cannot drift apart.
 */
#include "workspace/BrowserRequest.h"

#include <array>
#include <utility>

namespace tervalane {

namespace {

// A new command needs a row here and a larger size; without a row, rawValue returns an empty view.
constexpr std::array<std::pair<BrowserCommand, std::string_view>, 7> names{{
    {BrowserCommand::folder, "New Folder"},
    {BrowserCommand::rename, "Rename"},
    {BrowserCommand::move, "Move To"},
    {BrowserCommand::duplicate, "Duplicate"},
    {BrowserCommand::permissions, "Permissions"},
    {BrowserCommand::trash, "Move to Trash"},
    {BrowserCommand::remove, "Delete from Server"},
}};

} // namespace

std::string_view rawValue(BrowserCommand command) {
    for (const auto& [each, name] : names)
        if (each == command)
            return name;
    return {};
}

std::optional<BrowserCommand> browserCommandFromRawValue(std::string_view text) {
    for (const auto& [command, name] : names)
        if (name == text)
            return command;
    return std::nullopt;
}

std::vector<FileRow> BrowserRequest::items() const {
    // The list wins over the row: with rows A and B to delete and A as the row, the result is A
    // and B.
    if (!deletionItems.empty())
        return deletionItems;
    if (row)
        return {*row};
    return {};
}

std::vector<FileRow> BrowserRequest::directoriesToRemove() const {
    std::vector<FileRow> folders;
    for (const FileRow& item : items())
        if (item.kind() == EntryKind::directory)
            folders.push_back(item);
    return folders;
}

} // namespace tervalane
