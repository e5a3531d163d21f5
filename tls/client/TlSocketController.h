// TSecureSocketController: the secure controller of a socket. After the handshake it keeps
// a background receive running on the transport, so that records from the server
// (application data, alerts, close notifications, tickets) are processed as they arrive.
#pragma once

#include "tls/client/TlSecureController.h"

namespace orv {

class TTlVio;

class TSecureSocketController : public TSecureController {
public:
  using TSecureController::TSecureController;

  // The transport the background receive runs on (not owned).
  void SetVio(TTlVio* vio) { FVio = vio; }
  // The handshake; then, with the options' NonBlockingStart, the background receive. A
  // failure closes the connection with it before it propagates.
  void StartTLS() override;

private:
  // Arms the next receive into the record buffer, behind what it already holds.
  void BeginReceive();
  // The receive callback (on the transport's receive thread); nothing leaves it.
  void OnReceive();

  TTlVio* FVio = nullptr;
};

}  // namespace orv
