#pragma once

#include "platform/PropertyList.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tervalane::platform {

// One user-defaults domain: a dictionary of typed property-list values stored
// as an XML property list "<identifier>.plist" in a folder (normally
// $XDG_CONFIG_HOME/Tervalane). The application and the kit share one
// instance per file through open().
//
// Reads see the file as it is now: a lookup notices when another writer
// (another instance, another process) replaced the file and reads it again.
// set() and remove() are staged in this instance and reach the file only with
// synchronize(), which merges them into what is on disk at that moment, so
// keys changed by others survive. A file that cannot be read as a dictionary
// reads as empty; the next synchronize() first moves it aside under a
// ".damaged-" name, so it is never overwritten blindly.
//
// Thread-safe.
class PreferenceDomain {
public:
    static constexpr const char* applicationIdentifier = "com.halvexsw.Tervalane";

    // The domain of this identifier in standardFolder(); every caller of the
    // process gets the same instance for the same file while one is alive.
    // Throws std::invalid_argument for an identifier that is not a plain name
    // of letters, digits, ".", "-" and "_".
    static std::shared_ptr<PreferenceDomain> open(const std::string& identifier);

    // $XDG_CONFIG_HOME/Tervalane, or ~/.config/Tervalane when the variable is
    // unset or not absolute.
    static std::string standardFolder();

    // A separate instance on <folder>/<identifier>.plist, as another process
    // would have. Throws std::invalid_argument like open().
    PreferenceDomain(std::string folder, std::string identifier);
    PreferenceDomain(const PreferenceDomain&) = delete;
    PreferenceDomain& operator=(const PreferenceDomain&) = delete;

    const std::string& identifier() const { return identifier_; }
    const std::string& path() const { return path_; }

    std::optional<PropertyListValue> value(const std::string& key);
    PropertyListDictionary values();

    // Each is the stored value when it is of that kind; any other kind, or no
    // value, reads as nothing. Conversions between kinds are the caller's.
    std::optional<std::string> text(const std::string& key);
    std::optional<std::int64_t> integer(const std::string& key);
    std::optional<double> real(const std::string& key);
    std::optional<bool> boolean(const std::string& key);
    std::optional<PropertyListDate> date(const std::string& key);
    std::optional<PropertyListData> data(const std::string& key);
    std::optional<PropertyListArray> array(const std::string& key);
    std::optional<PropertyListDictionary> dictionary(const std::string& key);

    // Staged until synchronize(). Throws PropertyListError (unwritable) for an
    // empty key, or a key or value that the file could not hold; nothing is
    // staged then.
    void set(const std::string& key, PropertyListValue value);
    void remove(const std::string& key);

    // Writes the staged changes under the domain's lock file: the file on
    // disk is read again, the changes are applied to it, and the result is
    // written to a temporary file, synced and renamed into place. Without
    // staged changes it only reads the file again. True when the file now
    // holds every staged change; on false the staged changes are dropped and
    // reads show the file as it is.
    bool synchronize();

    // A compare-and-swap of one key that holds the lock file across the
    // comparison, the write and the read-back, so a writer in another process
    // cannot slip in between: the key's value on disk must equal expected
    // (nothing = absent), then replacement (nothing = removal) is written and
    // the file read again. Staged changes of the key are dropped first.
    enum class Replacement { replaced, changed, failed };
    Replacement replace(const std::string& key, const std::optional<PropertyListValue>& expected,
                        std::optional<PropertyListValue> replacement);

    // Whether the file on disk could not be read as a dictionary when it was
    // last read.
    bool isDamaged();

    // Failure injection for tests. beforeReplace runs when the temporary file
    // is written and synced; returning false abandons the write as a crash
    // before the rename would. afterReplace runs when the new file is in
    // place and the lock file released. Neither may use this instance.
    struct WriteProbe {
        std::function<bool()> beforeReplace;
        std::function<void()> afterReplace;
    };
    void setWriteProbe(WriteProbe probe);

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long modified = 0, modifiedNanoseconds = 0, changed = 0, changedNanoseconds = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    const PropertyListValue* lookup(const std::string& key);
    // What was last read with the staged changes applied.
    PropertyListDictionary withStaged() const;
    void refresh(bool force);
    bool writeLocked();
    // writeLocked() once the lock file is held.
    bool writeFileLocked();

    std::mutex mutex_;
    std::string folder_;
    std::string identifier_;
    std::string path_;
    PropertyListDictionary stored_;
    std::optional<FileStamp> stamp_;
    bool damaged_ = false;
    std::map<std::string, std::optional<PropertyListValue>> staged_; // nothing = removal
    WriteProbe probe_;
};

} // namespace tervalane::platform
