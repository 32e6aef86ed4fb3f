/*
 * Open and Close wrap the derived class's DoConnect and DoDisconnect in their before and after
 * events, and do nothing when Connected already matches the request, so SetConnected can be called
 * repeatedly. A handler that raises stops the sequence there. The client list holds each
 * registered dataset once.
 */
#include "dataset/custom_connection.h"

#include <algorithm>

namespace nexora {

void TCustomConnection::SetConnected(bool value) {
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TCustomConnection::Open() {
  if (Connected()) {
    return;
  }
  if (BeforeConnect) {
    BeforeConnect(*this);
  }
  DoConnect();
  if (AfterConnect) {
    AfterConnect(*this);
  }
}

void TCustomConnection::Close() {
  if (!Connected()) {
    return;
  }
  if (BeforeDisconnect) {
    BeforeDisconnect(*this);
  }
  DoDisconnect();
  if (AfterDisconnect) {
    AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(TDatabaseUser &dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), &dataSet) == dataSets_.end()) {
    dataSets_.push_back(&dataSet);
  }
}

void TCustomConnection::UnRegisterClient(TDatabaseUser &dataSet) { std::erase(dataSets_, &dataSet); }

} // namespace nexora
