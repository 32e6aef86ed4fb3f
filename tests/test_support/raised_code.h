#pragma once

#include <exception>
#include <functional>
#include <string>

#include "engine/engine_error.h"

namespace nexora::testing {

// The engine code the call raised, 0 when it raised nothing.
inline TErrorCode RaisedCode(const std::function<void()> &call) {
  try {
    call();
  } catch (const ENEXORAEngineError &error) {
    return error.ErrorCode();
  }
  return NEXORA_NONE;
}

// The message of whatever the call raised, "(nothing raised)" when it raised nothing.
inline std::string MessageOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "(nothing raised)";
}

} // namespace nexora::testing
