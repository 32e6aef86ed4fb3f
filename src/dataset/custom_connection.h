#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nexora {

class TCustomConnection;

// A dataset as its connection sees it: something to close when the connection goes away.
// The dataset registers itself while it uses the connection and unregisters when it stops.
class TDatabaseUser {
public:
  virtual ~TDatabaseUser() = default;
  // Closes the dataset because its connection disconnects. The dataset unregisters itself
  // (and gives back its use of the connection) on the way.
  virtual void CloseForDatabase() = 0;
};

using TConnectionEvent = std::function<void(TCustomConnection &sender)>;

// The framework's abstract connection component: a Connected state switched by Open and
// Close, events around both, and the datasets currently using the connection.
//
// Owns nothing but its list of dataset references; a registered dataset must unregister
// before it is destroyed. Derived classes supply the state and the work of connecting and
// disconnecting and may raise from either (EDatabaseError or the engine's errors); an
// event handler may raise too, which stops the operation there. Used by one thread at a
// time (the thread of the session the connection belongs to).
class TCustomConnection {
public:
  TCustomConnection() = default;
  virtual ~TCustomConnection() = default;
  TCustomConnection(const TCustomConnection &) = delete;
  TCustomConnection &operator=(const TCustomConnection &) = delete;

  // The component's name, put in front of the messages that name it.
  const std::string &Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool Connected() const { return GetConnected(); }
  // Open for true, Close for false.
  void SetConnected(bool value);
  // Nothing when connected; else BeforeConnect, the connection's work, AfterConnect.
  void Open();
  // Nothing when disconnected; else BeforeDisconnect, the connection's work, AfterDisconnect.
  void Close();

  // The datasets using the connection, in the order they registered.
  const std::vector<TDatabaseUser *> &DataSets() const { return dataSets_; }
  std::size_t DataSetCount() const { return dataSets_.size(); }
  // A dataset registered twice is listed once.
  void RegisterClient(TDatabaseUser &dataSet);
  // A dataset that is not registered is left alone.
  void UnRegisterClient(TDatabaseUser &dataSet);

  TConnectionEvent BeforeConnect;
  TConnectionEvent AfterConnect;
  TConnectionEvent BeforeDisconnect;
  TConnectionEvent AfterDisconnect;

protected:
  virtual bool GetConnected() const = 0;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;

private:
  std::string name_;
  std::vector<TDatabaseUser *> dataSets_;
};

} // namespace nexora
