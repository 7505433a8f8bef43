/*
 * Checks the hint given for a serial device that cannot be opened, the ls-style mode text, and the
 * reading of both from a real file. The text tests fill a DeviceAccess by hand, starting at one
 * base device and raising single flags, so they need no hardware or group membership. The last
 * test works on a scratch file reached through a link and gives it an access list where the file
 * system allows.
 */
#include "ctl/device_access.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "posix/scratch_folder.hpp"

namespace kelvra::ctl {
namespace {

struct PermissionCase {
  const char* name;
  DeviceAccess access;
  const char* says;
};

// The flags keep their defaults, which gives the case of a user outside the group. S_IFCHR
// supplies the leading `c` in the expected mode text.
DeviceAccess serial_device(mode_t mode) {
  DeviceAccess access;
  access.path = "/dev/ttyUSB0";
  access.owner = "root";
  access.group = "dialout";
  access.mode = S_IFCHR | mode;
  return access;
}

// Takes its argument by value, so the caller's device is untouched; the member pointer lets one
// helper raise whichever flag a case needs.
DeviceAccess with(DeviceAccess access, bool DeviceAccess::*flag) {
  access.*flag = true;
  return access;
}

TEST(DeviceAccess, ThePermissionHintNamesTheRealCause) {
  const std::string head = "/dev/ttyUSB0 belongs to root:dialout (mode crw-rw----, no ACL); ";
  const std::vector<PermissionCase> cases{
      {"not in the group", serial_device(0660),
       "you are not in dialout: join it (sudo usermod -aG dialout $USER, then log in again), or "
       "install a udev rule for it ('kelvra-ctl udev-rule')"},
      {"joined, not yet logged in again", with(serial_device(0660), &DeviceAccess::listed_in_group),
       "you joined dialout, but this login began before: log in again (or run 'newgrp dialout')"},
      {"in the group and still refused", with(serial_device(0660), &DeviceAccess::in_group),
       "you are in dialout, yet the system refused: an ACL or a security module stands in the "
       "way"},
  };
  for (const PermissionCase& c : cases) {
    EXPECT_EQ(permission_text(c.access), head + c.says) << c.name;
  }

  // The group may not open it either: joining would not help.
  EXPECT_EQ(permission_text(serial_device(0600)),
            "/dev/ttyUSB0 belongs to root:dialout (mode crw-------, no ACL); only root may open "
            "it: install a udev rule for it ('kelvra-ctl udev-rule') to let the user at the "
            "desktop open it");
  // An access list (a udev rule's uaccess gives one to the user at the desktop) that does not
  // take this user in.
  DeviceAccess listed = serial_device(0660);
  listed.acl = true;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check:
  // the result is 0 or npos, and the advice after the prefix is left open.
  EXPECT_EQ(permission_text(listed).rfind("/dev/ttyUSB0 belongs to root:dialout (mode crw-rw----+, "
                                          "with an ACL that leaves you out: getfacl /dev/ttyUSB0 "
                                          "shows it); you are not in dialout",
                                          0),
            0u)
      << permission_text(listed);
  EXPECT_NE(permission_text(with(serial_device(0000), &DeviceAccess::mine)).find("it is yours"),
            std::string::npos);
}

TEST(DeviceAccess, ModeAsLsShowsIt) {
  EXPECT_EQ(mode_text(S_IFCHR | 0660, false), "crw-rw----");
  EXPECT_EQ(mode_text(S_IFCHR | 0620, true), "crw--w----+");
  EXPECT_EQ(mode_text(S_IFREG | 0755, false), "-rwxr-xr-x");
  EXPECT_EQ(mode_text(S_IFDIR | 0700, false), "drwx------");
}

// An access list as the kernel stores it: version 2, then tag, permissions and id of each entry.
std::vector<std::uint8_t> access_list_granting(uid_t user) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  const std::uint32_t none = 0xFFFFFFFF;
  // Only the second entry is for a particular user, so it alone carries an id. Mode bits cannot
  // express such an entry, so the kernel has to keep the list itself.
  const Entry entries[] = {{0x01, 6, none},
                           {0x02, 6, static_cast<std::uint32_t>(user)},
                           {0x04, 6, none},
                           {0x10, 6, none},
                           {0x20, 0, none}};
  std::vector<std::uint8_t> bytes(4);
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const Entry& entry : entries) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&entry);
    // An Entry is 2 + 2 + 4 = 8 bytes without padding, so its raw bytes can be appended as they
    // are: 4 + 5 * 8 = 44 bytes in all.
    bytes.insert(bytes.end(), raw, raw + sizeof entry);
  }
  return bytes;
}

TEST(DeviceAccess, ReadsOwnerGroupModeAndAccessListOfTheFile) {
  const posix::ScratchFolder folder("kelvra-device-access");
  const std::filesystem::path file = folder.path() / "ttyUSB0";
  std::ofstream(file).put('x');
  const std::filesystem::path link = folder.path() / "by-id-link";
  std::filesystem::create_symlink(file, link);
  // Set explicitly because the umask would otherwise decide the mode of the new file.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  // Asked through the link, the answer must carry the path of the file behind it.
  const auto access = device_access(link.string());
  ASSERT_TRUE(access);
  EXPECT_EQ(access->path, std::filesystem::canonical(file).string());
  EXPECT_EQ(access->mode & 07777, 0640u);
  EXPECT_TRUE(access->mine);
  EXPECT_FALSE(access->acl);
  EXPECT_TRUE(access->in_group);  // its group is this process's own
  EXPECT_FALSE(device_access((folder.path() / "missing").string()));

  const std::vector<std::uint8_t> list = access_list_granting(1);
  // This comes last so that a file system without access lists skips only the final check.
  if (::setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
    GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
  }
  EXPECT_TRUE(device_access(file.string())->acl);
}

}  // namespace
}  // namespace kelvra::ctl
