#pragma once

namespace nexora {

// A session as the engine that owns it sees it: something to free, no more. The session
// layer implements it; the engine frees the sessions left when it is destroyed, before it
// stops.
class TEngineSession {
public:
  virtual ~TEngineSession() = default;
};

} // namespace nexora
