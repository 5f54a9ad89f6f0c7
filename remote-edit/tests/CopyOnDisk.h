#pragma once

#include "RecordTesting.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace tervalane::testing {

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Original and Working files of the record, holding bytes, in its edit
// folder, as opening leaves them.
inline void placeFiles(const RemoteEdit& edit, const std::string& bytes) {
    for (const char* place : {"Original", "Working"}) {
        std::filesystem::create_directories(edit.folder() + "/" + place);
        writeBytes(edit.file(place), bytes);
    }
    ::chmod(edit.file("Original").c_str(), 0400);
    ::chmod(edit.file("Working").c_str(), 0600);
}

// A new copy of a server file holding bytes, in a fresh edit folder.
inline RemoteEdit copyOnDisk(const std::string& bytes, const std::string& name = "report.txt") {
    const RemoteEdit shape = newCopy(name, Uuid::random());
    RemoteEdit edit(shape.id(), shape.endpoint(), shape.parent(),
                    RemoteEntry(name, EntryKind::file, static_cast<std::int64_t>(bytes.size()),
                                "20240101120000"));
    edit.uploadReplacement = false;
    edit.detail = "Working copy ready";
    placeFiles(edit, bytes);
    return edit;
}

// An editor's save: a new file renamed over Working, as most editors save.
inline void saveByRename(const RemoteEdit& edit, const std::string& bytes) {
    const std::string temporary = edit.folder() + "/Working/.report.txt.swp";
    writeBytes(temporary, bytes);
    std::filesystem::rename(temporary, edit.file("Working"));
}

} // namespace tervalane::testing
