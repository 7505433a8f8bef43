#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kelvra::ctl {

// Who may open a device file, as far as it explains a refusal to this process.
struct DeviceAccess {
  std::string path;   // the file itself, links followed: /dev/ttyUSB0
  std::string owner;  // user and group names, or their numbers where the system has no name
  std::string group;
  mode_t mode = 0;
  bool acl = false;              // an access list grants more than the mode shows
  bool mine = false;             // this process's user owns it
  bool in_group = false;         // this process holds its group now
  bool listed_in_group = false;  // the group database lists the user, from the next login on
};

// What the system says of the file; nothing when it cannot be looked at.
std::optional<DeviceAccess> device_access(const std::string& path);

// The mode as ls shows it: crw-rw----, with + where an access list is set.
std::string mode_text(mode_t mode, bool acl);

// Why the file is not open to this process and what the user can do about it: "/dev/ttyUSB0
// belongs to root:dialout (mode crw-rw----, no ACL); you are not in dialout: join it ...".
std::string permission_text(const DeviceAccess& access);

}  // namespace kelvra::ctl
