#pragma once

#include "bridge/tvl_challenge.h"

#include <cstddef>
#include <cstdint>

namespace tervalane {

// The bridge's keyboard-interactive callback, run on the transfer thread for
// one round: context is the CancellationToken whose responder answers. The
// prompt texts are cleaned of control and format characters before anyone
// shows them; 1 when every answer buffer was filled, else 0. Declining (no
// answers, or the wrong number of them) cancels the token, so the operation
// ends as cancelled rather than as a refused sign-in.
std::int32_t answerChallengeRound(void* context, TVLPrompt* prompts, std::size_t count);

} // namespace tervalane
