/*
 * Checks the text that names the volume behind a device number. The table tests pass written-out
 * mountinfo lines and a small UUID lookup to volumeTextFromMounts, so they need no mounts. The
 * remount test mounts a real overlay twice in a forked child with its own namespaces; the child
 * reports through a pipe in four lines, which the parent reads and checks. Names built from a
 * source, subvolume or upper folder are meant to outlast a remount, while those built from device
 * numbers hold only as long as the numbers do.
 */
#include "platform/VolumeText.h"
#include "testing/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tervalane::platform {
namespace {

// Takes the place of the udev lookup. An empty result means the source is not listed, and the name
// then uses the source path.
const auto knownUuids = [](const std::string& source) -> std::string {
    if (source == "/dev/nvme0n1p2")
        return "5c7e0a4d-8a0b-4f65-9bd1-0d7a3c2b1e90";
    return {};
};

TEST(VolumeText, MountLinesGiveLastingNames) {
    // In a mountinfo line the third field is the device as major:minor, matched against device,
    // and the fourth is the mounted root within the file system. After the lone hyphen come the
    // type, the source and the file system's options. For btrfs the name ends with the subvol=
    // option and not the fourth field: the bind mount's root is /@home/ann/shared, yet its text
    // ends in /@home.
    const struct {
        const char* what;
        dev_t device;
        std::string mountinfo;
        std::string text;
    } cases[] = {
        {"a btrfs subvolume: its file system's UUID and the subvolume", makedev(0, 33),
         "31 1 0:33 /@home /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 "
         "rw,ssd,space_cache=v2,subvolid=257,subvol=/@home\n",
         "btrfs:5c7e0a4d-8a0b-4f65-9bd1-0d7a3c2b1e90:/@home"},
        {"a bind mount inside it names the subvolume too", makedev(0, 33),
         "40 31 0:33 /@home/ann/shared /srv/shared rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
         "31 1 0:33 /@home /home rw,relatime shared:2 - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n",
         "btrfs:5c7e0a4d-8a0b-4f65-9bd1-0d7a3c2b1e90:/@home"},
        {"a source udev does not list keeps its path", makedev(0, 34),
         "32 1 0:34 /@ / rw - btrfs /dev/sdz1 rw,subvol=/@\n", "btrfs:/dev/sdz1:/@"},
        {"NFS: the server and its export", makedev(0, 52),
         "45 28 0:52 / /mnt/share rw,relatime shared:30 - nfs4 files.example:/export/home "
         "rw,vers=4.2,rsize=1048576,addr=192.0.2.7\n",
         "nfs4:files.example:/export/home:/"},
        {"an escaped name stays as mountinfo writes it", makedev(0, 53),
         "46 28 0:53 / /mnt/my\\040files rw - nfs files.example:/my\\040files rw\n",
         "nfs:files.example:/my\\040files:/"},
        {"SMB: the share", makedev(0, 54), "47 28 0:54 / /mnt/nas rw - cifs //nas/media rw\n",
         "cifs://nas/media:/"},
        {"FUSE over SSH: the remote folder", makedev(0, 55),
         "48 28 0:55 / /home/ann/remote rw,nosuid - fuse.sshfs ann@host.example:/srv rw\n",
         "fuse.sshfs:ann@host.example:/srv:/"},
        {"an overlay: its upper folder", makedev(0, 41),
         "69 47 0:41 / /merged rw - overlay ov "
         "rw,lowerdir=/layers/a:/layers/b,upperdir=/layers/up,workdir=/layers/work\n",
         "overlay:/layers/up:/"},
        {"a read-only overlay: its lower folders", makedev(0, 42),
         "70 47 0:42 / /merged ro - overlay ov ro,lowerdir=/layers/a:/layers/b\n",
         "overlay:/layers/a:/layers/b:/"},
        {"tmpfs has nothing lasting", makedev(0, 45),
         "26 24 0:45 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24680708k\n", "tmpfs:0:45"},
        {"nor has FUSE without a source", makedev(0, 50),
         "60 30 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n",
         "fuse.gvfsd-fuse:0:50"},
        {"a block device keeps its numbers", makedev(254, 0),
         "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n", "ext4:254:0"},
        {"a device no line names", makedev(0, 99),
         "26 24 0:45 / /dev/shm rw,relatime - tmpfs tmpfs rw\n", "device:0:99"},
    };
    for (const auto& example : cases)
        EXPECT_EQ(volumeTextFromMounts(example.device, example.mountinfo, knownUuids), example.text)
            << example.what;
}

TEST(VolumeText, LongNamesBecomeDigestsThatStillTellThemApart) {
    // Builds a single NFS line in which only the export varies.
    const auto text = [](const std::string& exportPath) {
        return volumeTextFromMounts(
            makedev(0, 60), "45 28 0:60 / /mnt rw - nfs files.example:" + exportPath + " rw\n",
            knownUuids);
    };
    // The two exports differ only in their last character, so merely cutting long names would make
    // them equal.
    const std::string first = text("/" + std::string(240, 'a'));
    const std::string second = text("/" + std::string(240, 'a') + "b");
    EXPECT_TRUE(first.starts_with("nfs:sha256:")) << first;
    // A SHA-256 digest is 32 bytes, written as 64 hex digits; the type stays readable in front.
    EXPECT_EQ(first.size(), std::string("nfs:sha256:").size() + 64);
    EXPECT_NE(first, second);
}

// Results gathered in the child. Memory is not shared after fork, so the values reach the parent
// as text.
struct Remounted {
    std::string first, second;           // volumeText of each mount
    std::string numbered;                // the first mount's older numbered text
    bool numberedWhileMounted = false;   // namesVolume(numbered, first device)
    bool numberedMatchesLasting = false; // sameVolume(numbered, first)
    bool numberedAfterRemount = false;   // namesVolume(numbered, second device)
    // Shows that the remount really got another device number; otherwise equal names before and
    // after would prove little.
    bool differentNumbers = false;
};

// Needs lower, upper, work and merged to exist under base. Overlay requires the work folder on the
// same file system as the upper one, which a common base provides. The source "layers" says
// nothing about the folders, so the lasting name has to come from the options.
void mountOverlay(const std::string& base) {
    const std::string options =
        "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
    if (::mount("layers", (base + "/merged").c_str(), "overlay", 0, options.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "mount overlay");
}

void writeTo(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// In a mount namespace of its own: an overlay mounted twice, with another
// file system taking its first device number in between.
Remounted remountInChild(const std::string& base) {
    // Read before unshare, because the maps below need the ids as seen outside, and an unmapped id
    // reads as a placeholder inside the new namespace.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    // The user namespace gives the child the right to mount without being root, and the mount
    // namespace keeps its mounts out of the rest of the system. A process with several threads may
    // not enter a new user namespace; a forked child has just one.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        throw std::system_error(errno, std::generic_category(), "unshare");
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied, so
    // this comes first. Each map line then makes one outside id appear as 0 inside.
    writeTo("/proc/self/setgroups", "deny");
    writeTo("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
    writeTo("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");

    Remounted result;
    const std::string merged = base + "/merged";
    struct stat status;
    mountOverlay(base);
    if (::stat(merged.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    const dev_t firstDevice = status.st_dev;
    result.first = volumeText(firstDevice);
    // Overlay has no block device behind it, so its major number is 0 and only the minor varies.
    result.numbered = "overlay:0:" + std::to_string(minor(firstDevice));
    result.numberedWhileMounted = namesVolume(result.numbered, firstDevice);
    // Must run while the first mount is still up: the numbered text can be tied to the lasting one
    // only as long as its numbers are in use.
    result.numberedMatchesLasting = sameVolume(result.numbered, result.first);
    // The order matters: unmounting frees the device number, the tmpfs takes it, and the second
    // overlay then has to get another.
    if (::umount(merged.c_str()) != 0 ||
        ::mount("spacer", (base + "/spacer").c_str(), "tmpfs", 0, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "remount");
    mountOverlay(base);
    if (::stat(merged.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    result.second = volumeText(status.st_dev);
    result.numberedAfterRemount = namesVolume(result.numbered, status.st_dev);
    result.differentNumbers = status.st_dev != firstDevice;
    return result;
}

TEST(VolumeText, AnOverlayKeepsItsNameAcrossARemount) {
    testing::TemporaryFolder folder;
    const std::string base = std::filesystem::canonical(folder.path());
    for (const char* name : {"lower", "upper", "work", "merged", "spacer"})
        std::filesystem::create_directory(base + "/" + name);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // unshare changes a process for good, so it happens in a child and the test runner keeps its
    // own namespaces.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        // An exception must not travel up into the test framework inside the child, so it becomes
        // a report starting with "failed".
        try {
            const Remounted seen = remountInChild(base);
            report = seen.first + "\n" + seen.second + "\n" + seen.numbered + "\n" +
                     std::to_string(seen.numberedWhileMounted) +
                     std::to_string(seen.numberedMatchesLasting) +
                     std::to_string(seen.numberedAfterRemount) +
                     std::to_string(seen.differentNumbers) + "\n";
        } catch (const std::exception& error) {
            report = std::string("failed: ") + error.what() + "\n";
        }
        // Leaving through _exit skips destructors and exit handlers, so the child does not delete
        // the temporary folder the parent still uses.
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // read returns 0 only once every write end is closed, which is why the parent closed its own
    // copy first. Reading before waitpid also keeps the child from blocking on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::istringstream lines(report);
    std::string first, second, numbered, flags;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, numbered);
    // One digit for each flag in the order the child joined them. In 1101 the older text names the
    // volume while mounted and matches the lasting name, no longer names it after the remount, and
    // the device numbers did change.
    std::getline(lines, flags);
    ASSERT_FALSE(first.starts_with("failed")) << first;
    EXPECT_EQ(first, "overlay:" + base + "/upper:/");
    EXPECT_EQ(second, first);
    // A grant stored with the older text keeps working until the numbers change.
    EXPECT_EQ(flags, "1101") << numbered;
}

} // namespace
} // namespace tervalane::platform
