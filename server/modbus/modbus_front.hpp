#pragma once

#include <modbus/modbus.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "server/event_loop.hpp"
#include "server/listeners.hpp"
#include "server/modbus/modbus_requests.hpp"
#include "server/server.hpp"

namespace kelvra::server {

struct ModbusSettings {
  std::optional<int> unit;  // nothing: every unit id is answered
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  bool verbose = false;
};

// Modbus TCP on the module, as a gateway serves a serial device: reads are answered from the
// hub's state at once, writes become typed commands in the server's queue and are answered when
// the module's reply confirms them. libmodbus builds and sends every answer; the connections are
// ours, each a socket the loop watches, each holding at most one request. A client is closed when
// its request is malformed, when it leaves an answer unread, or after `idle` without a request.
// When all places are taken, a new client takes that of the client that has waited longest
// without a request, one that never sent any first, so that connections that only hold a place
// cannot shut out a client at work. When that client connected or asked within the last second,
// the newcomer is closed instead: clients reconnecting in a crowd cannot take every place in turn.
class ModbusFront {
 public:
  static constexpr std::size_t kMostClients = 16;
  static constexpr int kClientSendBuffer = 4096;

  ModbusFront(EventLoop& loop, Server& server, ModbusSettings settings, std::ostream& log);
  ModbusFront(const ModbusFront&) = delete;
  ModbusFront& operator=(const ModbusFront&) = delete;
  ~ModbusFront();

  // Listens at `listener` from now on, whatever the module's link does: a client must hear that
  // the link is down.
  bool add_listener(std::unique_ptr<TcpListener> listener, std::string& failure);
  std::size_t client_count() const { return clients_.size(); }

 private:
  using ClientId = std::uint64_t;

  struct Client {
    posix::FileDescriptor socket;
    std::array<std::uint8_t, modbus::kMostRequestBytes> request{};
    std::size_t have = 0;
    std::size_t length = modbus::kHeaderBytes;  // of the request coming, once its header is in
    bool busy = false;                          // a write waits for the module
    modbus::Forward write;                      // while busy: what the module must confirm
    std::size_t replies_due = 0;
    std::optional<modbus::Exception> failed;  // the first that went wrong of the write's commands
    std::optional<EventLoop::TimerId> idle;
    bool served = false;                       // it has sent a whole request
    EventLoop::Clock::time_point quiet_since;  // its connection or its last whole request
  };
  struct ContextFree {
    void operator()(modbus_t* context) const { modbus_free(context); }
  };
  struct MappingFree {
    void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
  };

  void accept_clients(TcpListener& listener);
  bool make_room();
  void read_client(ClientId id);
  void serve(ClientId id);
  void forward(ClientId id, const modbus::Forward& write);
  void take_reply(ClientId id, const std::optional<Retorno_Modulo>& status);
  void fill_mapping();
  bool send_answer(Client& client, std::optional<modbus::Exception> failure);
  void arm_idle(ClientId id);
  void drop_client(ClientId id, const std::string& reason, bool always_log);
  void say(const std::string& message);

  EventLoop& loop_;
  Server& server_;
  ModbusSettings settings_;
  std::ostream& log_;
  std::unique_ptr<modbus_t, ContextFree> context_;
  std::unique_ptr<modbus_mapping_t, MappingFree> mapping_;
  std::vector<std::unique_ptr<TcpListener>> listeners_;
  std::map<ClientId, Client> clients_;
  ClientId next_client_ = 1;
};

}  // namespace kelvra::server
