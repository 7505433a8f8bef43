/*
 * Finds out why a device file is closed to this process and words the answer with a remedy.
 * device_access resolves the path, takes owner, group and mode from one stat call, then compares
 * them with the process's own ids and the user and group databases. permission_text picks its
 * advice from the filled DeviceAccess alone, asking the system nothing more. An id without a name
 * is shown as its number.
 */
#include "ctl/device_access.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace kelvra::ctl {

namespace {

constexpr const char* kUdevRuleHint = "install a udev rule for it ('kelvra-ctl udev-rule')";

struct UserEntry {
  std::string name;
  gid_t group = 0;  // the user's own group
};

// The strings in `entry` point into `buffer`, so the name is copied out before the buffer goes. An
// unknown uid and a failed lookup both give nothing.
std::optional<UserEntry> user_entry(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return UserEntry{found->pw_name, found->pw_gid};
}

std::string user_name(uid_t uid) {
  const std::optional<UserEntry> user = user_entry(uid);
  return user ? user->name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

bool process_holds(gid_t gid) {
  if (::getegid() == gid) return true;
  // A size of 0 asks only for the count; clamping keeps a failure's -1 from becoming a huge vector
  // size.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The groups the database gives the user, which a new login takes up.
bool database_lists(uid_t uid, gid_t gid) {
  const std::optional<UserEntry> user = user_entry(uid);
  if (!user) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // With too little room the call fails and leaves the needed number in `count`: for a user in 70
  // groups the vector grows from 64 to 70 and the second call fills it.
  if (::getgrouplist(user->name.c_str(), user->group, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user->name.c_str(), user->group, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

std::optional<DeviceAccess> device_access(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  DeviceAccess access;
  access.path = file.string();
  access.owner = user_name(info.st_uid);
  access.group = group_name(info.st_gid);
  access.mode = info.st_mode;
  // The kernel keeps an access list only while it grants more than the mode bits say.
  access.acl = ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
  access.mine = ::geteuid() == info.st_uid;
  access.in_group = process_holds(info.st_gid);
  access.listed_in_group = database_lists(::geteuid(), info.st_gid);
  return access;
}

std::string mode_text(mode_t mode, bool acl) {
  std::string text;
  switch (mode & S_IFMT) {
    case S_IFCHR:
      text += 'c';
      break;
    case S_IFBLK:
      text += 'b';
      break;
    case S_IFDIR:
      text += 'd';
      break;
    case S_IFIFO:
      text += 'p';
      break;
    case S_IFSOCK:
      text += 's';
      break;
    default:
      text += '-';
  }
  const char* letters = "rwxrwxrwx";
  // 0400 is the owner's read bit, and each shift moves one letter to the right: mode 0660 sets
  // bits 0, 1, 3 and 4, which gives rw-rw----.
  for (int bit = 0; bit < 9; ++bit) {
    text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
  }
  if (acl) text += '+';
  return text;
}

std::string permission_text(const DeviceAccess& access) {
  std::string text =
      access.path + " belongs to " + access.owner + ":" + access.group + " (mode " +
      mode_text(access.mode, access.acl) +
      (access.acl ? ", with an ACL that leaves you out: getfacl " + access.path + " shows it)"
                  : ", no ACL)");
  const mode_t read_write = S_IRUSR | S_IWUSR;
  // The owner comes first because the kernel judges an owner by the owner bits, whatever the group
  // bits grant.
  if (access.mine) {
    return text + "; it is yours, yet its mode does not let you read and write it";
  }
  // Shifted by 3, 0600 becomes 0060, the group's read and write bits. Both must be set: 0640
  // leaves 0040 and ends here, as joining the group would not give write access.
  if ((access.mode & (read_write >> 3)) != (read_write >> 3)) {
    return text + "; only " + access.owner + " may open it: " + kUdevRuleHint +
           " to let the user at the desktop open it";
  }
  // Asked before the database: a process that holds the group is normally listed there too, and
  // would be told to log in again for nothing.
  if (access.in_group) {
    return text + "; you are in " + access.group +
           ", yet the system refused: an ACL or a security module stands in the way";
  }
  if (access.listed_in_group) {
    return text + "; you joined " + access.group +
           ", but this login began before: log in again (or run 'newgrp " + access.group + "')";
  }
  return text + "; you are not in " + access.group + ": join it (sudo usermod -aG " + access.group +
         " $USER, then log in again), or " + kUdevRuleHint;
}

}  // namespace kelvra::ctl
