#include "server/change_source.hpp"

namespace kelvra::server {

const char* ChangeSource::kind_text(Kind kind) {
  switch (kind) {
    case Kind::module:
      return "module";
    case Kind::socket_client:
      return "client";
    case Kind::mqtt:
      return "mqtt";
    case Kind::modbus:
      return "modbus";
    case Kind::web:
      return "web";
    case Kind::policy:
      return "policy";
    case Kind::ctl:
      return "kelvra-ctl";
  }
  return "module";
}

std::string ChangeSource::text() const {
  std::string text = kind_text(kind);
  if (pid) text += " (pid " + std::to_string(*pid) + ")";
  return text;
}

}  // namespace kelvra::server
