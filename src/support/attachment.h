#pragma once

namespace nexora {

// Something a higher layer keeps with an object of a lower layer, which frees it with
// itself: the lower layer knows it only as this.
class TAttachment {
public:
  virtual ~TAttachment() = default;
};

} // namespace nexora
